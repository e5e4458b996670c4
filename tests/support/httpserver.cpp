/*
 * Runs a loopback HTTP/1.1 server on a background thread for tests. The constructor binds an
 * ephemeral port and starts Serve, which accepts one client at a time, passes it to Handle and
 * closes it afterwards. Handle reads the head, records the parsed Request under the mutex and
 * looks up the Route by path. It then writes a response shaped by that route's fields: a plain
 * body, a declared length that differs from the body, an endless repeat, a stall or a paced
 * trickle. Routes and recorded requests are shared with the test thread through the mutex, and the
 * stopping flag ends every loop.
 */
#include "httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "platform/http.h"

namespace {

// Five statuses get their usual phrase; any other gets the word "Status", so the status line still
// has its three parts.
QByteArray Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a client that
// hung up into an error instead of SIGPIPE, so an early close ends the response rather than the
// process.
bool SendAll(int socket, const QByteArray &data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(socket, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Port 0 lets the kernel pick a free port, which getsockname then reads back into the caller's
// variable. Throws if the socket cannot be made, bound or put into listening.
int Listen(quint16 &port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 8) != 0) {
        ::close(s);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

}  // namespace

// Names compare without case; when a name repeats, the first match wins.
QByteArray HttpServer::Request::Header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Listen runs before the thread starts, so the port is known before serving begins; if it throws,
// no thread is started.
HttpServer::HttpServer()
{
    listener = Listen(port);
    thread = std::thread([this] { Serve(); });
}

// Needed because destroying a std::thread that is still joinable ends the program.
HttpServer::~HttpServer() { Stop(); }

QString HttpServer::BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

// The lock is needed because Handle reads routes on the server's thread; setting a path again
// overwrites its route.
void HttpServer::SetRoute(const QByteArray &path, const Route &route)
{
    std::lock_guard lock(mutex);
    routes[path] = route;
}

HttpServer::Route HttpServer::Ok(const QByteArray &body)
{
    Route route;
    route.body = body;
    return route;
}

HttpServer::Route HttpServer::Status(int status, const QByteArray &body)
{
    Route route;
    route.status = status;
    route.body = body;
    return route;
}

HttpServer::Route HttpServer::Redirect(const QByteArray &location, int status)
{
    Route route;
    route.status = status;
    route.headers.append({"Location", location});
    return route;
}

// With declaredLength above the body's size, the head promises more than is sent, e.g. 10 bytes
// under Content-Length 100, and then the connection closes.
HttpServer::Route HttpServer::Truncated(const QByteArray &body, qint64 declaredLength)
{
    Route route;
    route.body = body;
    route.declaredLength = declaredLength;
    return route;
}

// Like Truncated, but Handle then keeps the connection open and silent instead of closing it.
HttpServer::Route HttpServer::Stalled(const QByteArray &firstPart, qint64 declaredLength)
{
    Route route = Truncated(firstPart, declaredLength);
    route.stall = true;
    return route;
}

HttpServer::Route HttpServer::Endless(const QByteArray &chunk)
{
    Route route = Ok(chunk);
    route.endless = true;
    return route;
}

HttpServer::Route HttpServer::Trickle(const QByteArray &body, qsizetype bytes, int everyMs, qint64 declaredLength)
{
    Route route = Ok(body);
    route.trickleEveryMs = everyMs;
    route.trickleBytes = bytes;
    route.declaredLength = declaredLength;
    return route;
}

// Returns a copy taken under the lock, so the test can walk it while the server thread keeps
// appending.
QList<HttpServer::Request> HttpServer::Requests() const
{
    std::lock_guard lock(mutex);
    return requests;
}

// Matches the path exactly; the query takes no part.
QList<HttpServer::Request> HttpServer::RequestsFor(const QByteArray &path) const
{
    QList<Request> found;
    for (const Request &request : Requests())
        if (request.path == path)
            found.append(request);
    return found;
}

void HttpServer::ClearRequests()
{
    std::lock_guard lock(mutex);
    requests.clear();
}

// Returns at once when the thread is already joined, so the destructor's call after an explicit
// Stop does nothing. Serve sees the flag within its 20 ms poll.
void HttpServer::Stop()
{
    if (!thread.joinable())
        return;
    stopping = true;
    thread.join();
    ::close(listener);
    listener = -1;
}

QString HttpServer::UnreachableBaseUrl()
{
    // a port that was just free and is closed again refuses connections
    quint16 port = 0;
    ::close(Listen(port));
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Polls with a 20 ms timeout instead of blocking in accept, so the flag is noticed. Clients are
// served one after another, and a second one waits in the backlog while a stalled or endless
// response runs.
void HttpServer::Serve()
{
    while (!stopping) {
        pollfd wait{listener, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Handle(client);
        ::close(client);
    }
}

// Reads only up to the blank line that ends the head; any request body is left unread. Example:
// "GET /a?b=1 HTTP/1.1" gives method GET, path /a, query b=1, version HTTP/1.1.
void HttpServer::Handle(int client)
{
    QByteArray head;
    while (!head.contains("\r\n\r\n")) {
        pollfd wait{client, POLLIN, 0};
        if (stopping)
            return;
        if (::poll(&wait, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, n);
    }
    // Lines are split on LF and trimmed, which also drops their CR.
    head.truncate(head.indexOf("\r\n\r\n"));
    const QList<QByteArray> lines = head.split('\n');
    Request request;
    request.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = request.requestLine.split(' ');
    request.method = parts.value(0);
    const QByteArray target = parts.value(1);
    request.version = parts.value(2);
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one that starts with a colon, is skipped.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Unrouted paths fall back to a 404 with an empty body; the request is recorded in either
    // case.
    Route route = Status(404);
    {
        std::lock_guard lock(mutex);
        requests.append(request);
        route = routes.value(request.path, route);
    }
    // Runs outside the lock, so the callback can call SetRoute or Requests without deadlocking on
    // the mutex.
    if (route.onRequest)
        route.onRequest();
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + Reason(route.status) + "\r\n";
    // A trickle needs a positive interval, a non-empty body and a positive piece size; otherwise
    // the route takes the plain paths.
    const bool trickle = route.trickleEveryMs > 0 && !route.body.isEmpty() && route.trickleBytes > 0;
    // Content-Length goes out for plain responses, and for endless or trickled ones only when
    // declaredLength is set. It carries declaredLength if set, otherwise the body's size.
    if ((!route.endless && !trickle) || route.declaredLength >= 0)
        response += "Content-Length: " +
                    QByteArray::number(route.declaredLength < 0 ? route.body.size() : route.declaredLength) + "\r\n";
    response += "Connection: close\r\n";
    for (const auto &[key, value] : route.headers)
        response += key + ": " + value + "\r\n";
    response += "\r\n";
    if (trickle) {
        if (!SendAll(client, response))
            return;
        Trickle(client, route);
        return;
    }
    response += route.body;
    if (!SendAll(client, response))
        return;
    // Repeats until a send fails or the server stops; with an empty body nothing more is sent.
    if (route.endless && !route.body.isEmpty()) {
        while (!stopping && SendAll(client, route.body)) {
        }
        return;
    }
    if (!route.stall)
        return;
    // silent until the client hangs up
    while (!stopping) {
        pollfd wait{client, POLLIN, 0};
        if (::poll(&wait, 1, 20) > 0) {
            char buffer[256];
            if (::recv(client, buffer, sizeof buffer, 0) <= 0)
                return;
        }
    }
}

// Builds each piece by wrapping around the body. With a 5-byte body and trickleBytes 3, the pieces
// are bytes 0–2, then 3–4 plus 0, then 1–3. Between pieces it waits trickleEveryMs in 10 ms polls,
// returning on stop, once trickleForMs has passed since entry, or when the client hangs up.
void HttpServer::Trickle(int client, const Route &route)
{
    const auto start = std::chrono::steady_clock::now();
    qsizetype at = 0;
    for (;;) {
        QByteArray piece;
        while (piece.size() < route.trickleBytes) {
            const qsizetype take = std::min(route.trickleBytes - piece.size(), route.body.size() - at);
            piece += route.body.mid(at, take);
            at = (at + take) % route.body.size();
        }
        if (!SendAll(client, piece))
            return;
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(route.trickleEveryMs);
        while (std::chrono::steady_clock::now() < next) {
            if (stopping)
                return;
            if (route.trickleForMs >= 0 &&
                std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(route.trickleForMs))
                return;
            // a client that hung up reads as the end of its stream
            pollfd wait{client, POLLIN, 0};
            if (::poll(&wait, 1, 10) > 0) {
                char buffer[256];
                // MSG_DONTWAIT keeps a spurious wake-up from blocking. EAGAIN and EINTR mean there
                // is nothing to read yet, and any bytes the client sends are dropped.
                const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    return;
            }
        }
    }
}

// The destructor sets StallBytesPerSecond and StallSeconds, not whatever limit was in force
// before, so nested guards do not restore each other.
ShortStallLimit::ShortStallLimit() { SetHTTPStallLimit(1000, 1); }

ShortStallLimit::~ShortStallLimit() { SetHTTPStallLimit(StallBytesPerSecond, StallSeconds); }

// As with the stall guard, the destructor sets TextTimeLimitMs rather than the earlier value.
ShortTextTimeLimit::ShortTextTimeLimit(long ms) { SetHTTPTextTimeLimit(ms); }

ShortTextTimeLimit::~ShortTextTimeLimit() { SetHTTPTextTimeLimit(TextTimeLimitMs); }

// Ignores SIGXFSZ so an oversized write returns EFBIG rather than ending the process, then lowers
// only the soft limit; the hard limit keeps its saved value.
FileSizeCap::FileSizeCap(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &saved);
    handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved;
    capped.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &capped);
}

// Restores the limit before the handler, so no write meets the cap once the default action is
// back.
FileSizeCap::~FileSizeCap()
{
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
}
