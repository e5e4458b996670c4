#pragma once
// A blocking HTTP GET over libcurl, for the release information and the
// downloads it names. One client per request.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/exception.h"

// A failed request; the message names the cause.
class EHTTPClient : public Exception {
public:
    using Exception::Exception;
};

// The one request header the tool adds, on every request.
inline const QString ToolUserAgent = QStringLiteral("Mozilla/5.0 (compatible; fpweb)");

// Release information is a few lines of text: a body above this is refused,
// so a hostile or broken server cannot fill the memory.
inline constexpr qint64 MaxTextBytes = 1024 * 1024;

class THTTPClient {
public:
    THTTPClient() = default;
    THTTPClient(const THTTPClient &) = delete;
    THTTPClient &operator=(const THTTPClient &) = delete;

    // Adds a request header; the only headers sent besides Host.
    void AddHeader(const QString &name, const QString &value);

    // The body of a 200 response. Any other status, a connection failure, a
    // stalled transfer or a body above MaxTextBytes raises EHTTPClient; a body
    // the server cut short is returned as far as it came.
    QByteArray Get(const QString &url);
    // The same into a file, created first (an existing one is emptied; a
    // symbolic link is not followed); on an error the file keeps what had been
    // written. A body that passes maxBytes is stopped one byte past it: the
    // file holds its first maxBytes + 1 bytes and nothing is raised, so the
    // caller's size check sees the body was too long.
    void Get(const QString &url, const QString &fileName, qint64 maxBytes);

private:
    QStringList headers;
};

// A transfer that moves fewer than `bytesPerSecond` for `seconds` is aborted
// as stalled. Tests shorten the production limit.
// A request blocks the window, so a server that trickles must not hold it
// long: an installer of some MB at under 1 KiB/s would take hours, and a
// working connection hardly stays below that for half a minute.
inline constexpr long StallBytesPerSecond = 1024;
inline constexpr long StallSeconds = 30;
void SetHTTPStallLimit(long bytesPerSecond, long seconds);
// Release information (into memory, at most MaxTextBytes) is a few lines of
// text: all of it, the connection included, must come within this time.
inline constexpr long TextTimeLimitMs = 60000;
// Tests shorten the production limit.
void SetHTTPTextTimeLimit(long ms);
