#include "platform/http.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "platform/systemerror.h"

namespace {

long stallBytesPerSecond = StallBytesPerSecond;
long stallSeconds = StallSeconds;
long textTimeLimitMs = TextTimeLimitMs;

struct TCurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct TListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

[[noreturn]] void Fail(const QString &message) { throw EHTTPClient(message); }

// Where the body goes: memory or an open file, never past `limit` bytes. A
// response other than 200 writes nothing, so an error page never lands in
// the target.
struct TSink {
    CURL *curl = nullptr;
    QByteArray *memory = nullptr;
    int file = -1;
    qint64 limit = 0;
    qint64 received = 0;
    bool tooLarge = false;
    bool overrunEnds = false;  // a body past the limit ends the transfer, not as a failure
    int writeError = 0;      // errno of a failed write
    bool outOfMemory = false;
};

// Writes all of it; false with errno set when the file takes no more.
bool WriteAll(int file, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(file, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Called from inside libcurl, C code: nothing may be thrown out of here.
size_t WriteBody(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *sink = static_cast<TSink *>(user);
    try {
        const size_t length = size * count;
        long status = 0;
        curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            return CURL_WRITEFUNC_ERROR;
        // what still fits under the limit is kept, the rest ends the transfer
        const qint64 room = sink->limit - sink->received;
        const size_t kept = qint64(length) > room ? size_t(room) : length;
        sink->received += qint64(kept);
        if (sink->memory) {
            sink->memory->append(data, qsizetype(kept));
        } else if (!WriteAll(sink->file, data, kept)) {
            sink->writeError = errno;
            return CURL_WRITEFUNC_ERROR;
        }
        if (kept < length) {
            sink->tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return length;
    } catch (...) {
        sink->outOfMemory = true;
        return CURL_WRITEFUNC_ERROR;
    }
}

// Every option is checked: a libcurl that lacks one (the protocol
// restriction among them) must not run the request without it.
template <typename T>
void SetOption(CURL *c, CURLoption option, const char *name, T value)
{
    const CURLcode result = curl_easy_setopt(c, option, value);
    if (result != CURLE_OK)
        Fail(QStringLiteral("Unable to set HTTP option %1: %2")
                 .arg(QString::fromLatin1(name), QString::fromUtf8(curl_easy_strerror(result))));
}

void Perform(const QString &url, const QStringList &headers, TSink &sink)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        Fail(QStringLiteral("Unable to create an HTTP client"));
    CURL *c = curl.get();
    sink.curl = c;

    std::unique_ptr<curl_slist, TListDeleter> list;
    // curl's own Accept line is dropped: the request carries our headers only
    QStringList lines = headers;
    lines << QStringLiteral("Accept:");
    for (const QString &line : lines) {
        curl_slist *longer = curl_slist_append(list.get(), line.toUtf8().constData());
        if (!longer)
            Fail(QStringLiteral("Unable to add a request header"));
        list.release();
        list.reset(longer);
    }

    char error[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    SetOption(c, CURLOPT_ERRORBUFFER, "ERRORBUFFER", error);
    SetOption(c, CURLOPT_URL, "URL", address.constData());
    SetOption(c, CURLOPT_HTTPHEADER, "HTTPHEADER", list.get());
    SetOption(c, CURLOPT_HTTP_VERSION, "HTTP_VERSION", long(CURL_HTTP_VERSION_1_1));
    // the address comes from the server: never a local file or another protocol
    SetOption(c, CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR", "http,https");
    SetOption(c, CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", "http,https");
    SetOption(c, CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 0L);
    SetOption(c, CURLOPT_PROXY, "PROXY", "");
    SetOption(c, CURLOPT_CONNECTTIMEOUT_MS, "CONNECTTIMEOUT_MS", 3000L);
    // a stalled server would otherwise block the window for good
    SetOption(c, CURLOPT_LOW_SPEED_LIMIT, "LOW_SPEED_LIMIT", stallBytesPerSecond);
    SetOption(c, CURLOPT_LOW_SPEED_TIME, "LOW_SPEED_TIME", stallSeconds);
    // a trickle above the stall rate would otherwise take its time to the cap
    if (sink.memory)
        SetOption(c, CURLOPT_TIMEOUT_MS, "TIMEOUT_MS", textTimeLimitMs);
    SetOption(c, CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER", 1L);
    SetOption(c, CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST", 2L);
    SetOption(c, CURLOPT_NOSIGNAL, "NOSIGNAL", 1L);
    SetOption(c, CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", WriteBody);
    SetOption(c, CURLOPT_WRITEDATA, "WRITEDATA", &sink);

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (sink.writeError)
        Fail(QStringLiteral("Unable to write file: %1").arg(SystemError(sink.writeError)));
    if (sink.outOfMemory)
        Fail(QStringLiteral("Out of memory for the response body"));
    if (sink.tooLarge && !sink.overrunEnds)
        Fail(QStringLiteral("Response body larger than %1 bytes").arg(sink.limit));
    // the transfer was stopped on purpose; the caller's size check reports it
    if (sink.tooLarge)
        return;
    if (status != 0 && status != 200)
        Fail(QStringLiteral("Unexpected response status code: %1").arg(status));
    // a body cut short is handed on as it came; the caller's checks judge it
    if (result == CURLE_OK || result == CURLE_PARTIAL_FILE)
        return;
    QString message = QString::fromUtf8(curl_easy_strerror(result));
    if (error[0])
        message += QStringLiteral(": ") + QString::fromUtf8(error);
    Fail(message);
}

// Closes the descriptor when it goes out of scope.
struct THandle {
    int fd = -1;
    ~THandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

void THTTPClient::AddHeader(const QString &name, const QString &value)
{
    headers << name + QStringLiteral(": ") + value;
}

QByteArray THTTPClient::Get(const QString &url)
{
    QByteArray body;
    TSink sink;
    sink.memory = &body;
    sink.limit = MaxTextBytes;
    Perform(url, headers, sink);
    return body;
}

void THTTPClient::Get(const QString &url, const QString &fileName, qint64 maxBytes)
{
    THandle file;
    file.fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     0666);
    if (file.fd < 0)
        Fail(QStringLiteral("Unable to create file \"%1\": %2").arg(fileName, SystemError(errno)));
    TSink sink;
    sink.file = file.fd;
    // one byte past the announced size is enough to show the size is wrong
    const qint64 announced = std::max<qint64>(maxBytes, 0);
    sink.limit = announced < std::numeric_limits<qint64>::max() ? announced + 1 : announced;
    sink.overrunEnds = true;
    Perform(url, headers, sink);
    // a full disk can show itself only when the file is closed
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        Fail(QStringLiteral("Unable to write file: %1").arg(SystemError(errno)));
}

void SetHTTPStallLimit(long bytesPerSecond, long seconds)
{
    stallBytesPerSecond = bytesPerSecond;
    stallSeconds = seconds;
}

void SetHTTPTextTimeLimit(long ms) { textTimeLimitMs = ms; }
