#include "platform/http.h"

#include <QFile>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

long stallBytesPerSecond = StallBytesPerSecond;
long stallSeconds = StallSeconds;

struct TCurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct TListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Where the body goes: memory or an open file. A response other than 200
// writes nothing, so an error page never lands in the target.
struct TSink {
    CURL *curl = nullptr;
    QByteArray *memory = nullptr;
    QFile *file = nullptr;
    bool writeFailed = false;
};

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<TSink *>(user);
    const size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return CURL_WRITEFUNC_ERROR;
    if (sink->memory) {
        sink->memory->append(data, qsizetype(length));
        return length;
    }
    if (sink->file->write(data, qint64(length)) != qint64(length)) {
        sink->writeFailed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

void Perform(const QString &url, const QStringList &headers, TSink &sink)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw EHTTPClient("Unable to create an HTTP client");
    CURL *c = curl.get();
    sink.curl = c;

    std::unique_ptr<curl_slist, TListDeleter> list;
    // curl's own Accept line is dropped: the request carries our headers only
    QStringList lines = headers;
    lines << QStringLiteral("Accept:");
    for (const QString &line : lines)
        list.reset(curl_slist_append(list.release(), line.toUtf8().constData()));

    char error[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // the address comes from the server: never a local file or another protocol
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
    // a stalled server would otherwise block the window for good
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, stallBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (sink.writeFailed)
        throw EHTTPClient(QStringLiteral("Unable to write file: %1").arg(sink.file->errorString()).toStdString());
    if (status != 0 && status != 200)
        throw EHTTPClient(QStringLiteral("Unexpected response status code: %1").arg(status).toStdString());
    // a body cut short is handed on as it came; the caller's checks judge it
    if (result == CURLE_OK || result == CURLE_PARTIAL_FILE)
        return;
    QString message = QString::fromUtf8(curl_easy_strerror(result));
    if (error[0])
        message += QStringLiteral(": ") + QString::fromUtf8(error);
    throw EHTTPClient(message.toStdString());
}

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
    Perform(url, headers, sink);
    return body;
}

void THTTPClient::Get(const QString &url, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EHTTPClient(QStringLiteral("Unable to create file \"%1\": %2").arg(fileName, file.errorString()).toStdString());
    TSink sink;
    sink.file = &file;
    Perform(url, headers, sink);
}

void SetHTTPStallLimit(long bytesPerSecond, long seconds)
{
    stallBytesPerSecond = bytesPerSecond;
    stallSeconds = seconds;
}
