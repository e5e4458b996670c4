#pragma once
// A real HTTP/1.1 server on 127.0.0.1 (an ephemeral port) in its own thread,
// for the tool's blocking requests: scripted routes, every request recorded.
// One connection at a time, each closed after its response.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>

class HttpServer {
public:
    struct Route {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;  // sent after Content-Length
        QByteArray body;
        // Content-Length announced; -1: the body's size. A larger value with
        // the connection closed after the body is a body cut short.
        qint64 declaredLength = -1;
        // After the body the connection stays open and silent until the client
        // gives up or the server stops (with declaredLength larger than the body).
        bool stall = false;
        // After the body, the body again and again until the client hangs up
        // or the server stops; no Content-Length unless declaredLength is set.
        bool endless = false;
        // With trickleEveryMs above 0: after the head, trickleBytes of the
        // body (from its start again once it is all sent) every trickleEveryMs,
        // until the client hangs up, the server stops, or trickleForMs passed
        // (-1: no end); no Content-Length unless declaredLength is set.
        int trickleEveryMs = 0;
        qsizetype trickleBytes = 1;
        qint64 trickleForMs = -1;
        // Runs on the server's thread when the request has been read, before
        // the response goes out.
        std::function<void()> onRequest;
    };
    struct Request {
        QByteArray requestLine;  // "GET /path?query HTTP/1.1"
        QByteArray method, path, query, version;
        QList<QPair<QByteArray, QByteArray>> headers;  // in the order sent
        QByteArray Header(const QByteArray &name) const;  // empty when absent
    };

    HttpServer();
    ~HttpServer();

    quint16 Port() const { return port; }
    // "http://127.0.0.1:<port>"
    QString BaseUrl() const;
    QString Url(const QString &path) const { return BaseUrl() + path; }

    // Unknown paths answer 404 with an empty body.
    void SetRoute(const QByteArray &path, const Route &route);
    static Route Ok(const QByteArray &body);
    static Route Status(int status, const QByteArray &body = {});
    static Route Redirect(const QByteArray &location, int status = 302);
    static Route Truncated(const QByteArray &body, qint64 declaredLength);
    static Route Stalled(const QByteArray &firstPart, qint64 declaredLength);
    static Route Endless(const QByteArray &chunk);
    static Route Trickle(const QByteArray &body, qsizetype bytes, int everyMs, qint64 declaredLength = -1);

    QList<Request> Requests() const;
    QList<Request> RequestsFor(const QByteArray &path) const;
    void ClearRequests();

    void Stop();

    // An address on 127.0.0.1 where nothing listens.
    static QString UnreachableBaseUrl();

private:
    void Serve();
    void Handle(int client);
    void Trickle(int client, const Route &route);

    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    QMap<QByteArray, Route> routes;
    QList<Request> requests;
    std::thread thread;
};

// While it lives, a transfer under 1000 bytes/s for 1 s counts as stalled, so
// a stall test need not wait the production minute.
struct ShortStallLimit {
    ShortStallLimit();
    ~ShortStallLimit();
};

// While it lives, release information must come within `ms`, so a test of a
// trickling server need not wait the production minute.
struct ShortTextTimeLimit {
    explicit ShortTextTimeLimit(long ms);
    ~ShortTextTimeLimit();
};

// While it lives, no file of this process grows past `bytes`: a write beyond
// fails with EFBIG (SIGXFSZ ignored), as a download meets a full disk.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes);
    ~FileSizeCap();
    FileSizeCap(const FileSizeCap &) = delete;
    FileSizeCap &operator=(const FileSizeCap &) = delete;

private:
    rlimit saved{};
    void (*handler)(int) = nullptr;
};
