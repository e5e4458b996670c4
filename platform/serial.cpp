#include "platform/serial.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <utility>

TBlockSerial::TBlockSerial() : port(std::make_unique<QSerialPort>())
{
    // An unplugged device stays readable for ever with nothing to read, so
    // an open port would wake the event loop without pause; it is closed
    // instead, and the link then behaves as a port that is not open.
    QObject::connect(port.get(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError error) {
        // a failed read is the device going away only when the line has hung up
        if (error != QSerialPort::ResourceError && !(error == QSerialPort::ReadError && HungUp()))
            return;
        Record(static_cast<int>(error), port->errorString());
        port->close();
        hungUp = true;
    });
    // Qt reads a port whenever events run; a board faster than the window is
    // held back by the link's own flow instead of piling up here.
    port->setReadBufferSize(ReadChunk);
}

bool TBlockSerial::HungUp() const
{
    if (!port->isOpen())
        return false;
    pollfd p{static_cast<int>(port->handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

TBlockSerial::~TBlockSerial() { CloseSocket(); }

void TBlockSerial::Config(int baudRate, int dataBits, char parityLetter, int stop, bool soft, bool hard)
{
    baud = baudRate;
    bits = dataBits;
    parity = parityLetter;
    stopBits = stop;
    softFlow = soft;
    hardFlow = hard;
    if (port->isOpen())
        Apply();
}

void TBlockSerial::Apply()
{
    port->setBaudRate(baud);
    port->setDataBits(static_cast<QSerialPort::DataBits>(bits));
    switch (parity) {
    case 'E': port->setParity(QSerialPort::EvenParity); break;
    case 'O': port->setParity(QSerialPort::OddParity); break;
    default: port->setParity(QSerialPort::NoParity); break;
    }
    port->setStopBits(stopBits == 2 ? QSerialPort::TwoStop
                      : stopBits == 1 ? QSerialPort::OneAndHalfStop
                                      : QSerialPort::OneStop);
    port->setFlowControl(hardFlow ? QSerialPort::HardwareControl
                         : softFlow ? QSerialPort::SoftwareControl
                                    : QSerialPort::NoFlowControl);
}

void TBlockSerial::Record(int code, const QString &desc)
{
    lastError = code;
    lastErrorDesc = desc;
}

void TBlockSerial::Connect(const QString &path)
{
    CloseSocket();
    device = path;
    Record(0, {});
    hungUp = false;
    port->setPortName(path);
    if (!port->open(QIODevice::ReadWrite)) {
        Record(static_cast<int>(port->error()), port->errorString());
        return;
    }
    Apply();
}

QString TBlockSerial::Device() const { return device; }

bool TBlockSerial::IsOpen() const { return port->isOpen(); }

void TBlockSerial::CloseSocket()
{
    if (port->isOpen())
        port->close();
}

bool TBlockSerial::CanWrite(int timeoutMs)
{
    if (!port->isOpen())
        return false;
    pollfd p{static_cast<int>(port->handle()), POLLOUT, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    return n > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

bool TBlockSerial::WriteStalled() const { return lastError == static_cast<int>(QSerialPort::TimeoutError); }

void TBlockSerial::SetWriteStallLimit(int ms) { writeStallLimitMs = ms > 0 ? ms : WriteStallLimitMs; }

void TBlockSerial::WriteLost(const QString &desc)
{
    // through the one path a hang-up seen by a read takes, which closes the port
    emit port->errorOccurred(QSerialPort::ResourceError);
    Record(static_cast<int>(QSerialPort::ResourceError), desc);
}

void TBlockSerial::CloseAsHungUp(const QString &desc)
{
    if (port->isOpen())
        WriteLost(desc);
}

bool TBlockSerial::FlushQueued()
{
    // Bytes queued in Qt's own buffer go first, so raw writes keep their order.
    while (port->bytesToWrite() > 0) {
        // each wait ends as soon as some bytes went out
        if (!port->waitForBytesWritten(writeStallLimitMs)) {
            Record(static_cast<int>(port->error()), port->errorString());
            return false;
        }
    }
    return true;
}

bool TBlockSerial::WriteRaw(const char *data, qsizetype size)
{
    if (!port->isOpen()) {
        Record(static_cast<int>(QSerialPort::NotOpenError), QStringLiteral("Port not open"));
        return false;
    }
    if (port->bytesToWrite() > 0 && !FlushQueued())
        return false;
    // Straight to the descriptor: one system call per write while the link
    // takes data. A full link is a slow board (a flash busy writing), not a
    // failure: it is waited on for as long as bytes still go out now and then.
    const int fd = static_cast<int>(port->handle());
    QElapsedTimer full;
    bool waiting = false;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n > 0) {
            data += n;
            size -= n;
            waiting = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            WriteLost(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (!waiting) {
            full.start();
            waiting = true;
        }
        const qint64 left = writeStallLimitMs - full.elapsed();
        if (left <= 0) {
            Record(static_cast<int>(QSerialPort::TimeoutError),
                   QStringLiteral("No byte taken for %1 ms").arg(writeStallLimitMs));
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            WriteLost(QStringLiteral("The device is gone"));
            return false;
        }
    }
    return true;
}

bool TBlockSerial::SendString(const QByteArray &data) { return WriteRaw(data.constData(), data.size()); }

bool TBlockSerial::SendByte(uint8_t value)
{
    const char byte = static_cast<char>(value);
    return WriteRaw(&byte, 1);
}

bool TBlockSerial::ReadSome(int timeoutMs)
{
    if (!port->isOpen())
        return false;
    if (port->bytesAvailable() == 0 && !port->waitForReadyRead(timeoutMs))
        return false;
    const QByteArray got = port->read(ReadChunk);
    kept += got;
    return !got.isEmpty();
}

bool TBlockSerial::CanReadEx(int timeoutMs)
{
    if (!kept.isEmpty())
        return true;
    return ReadSome(timeoutMs);
}

void TBlockSerial::SkipKept(char terminator)
{
    const qsizetype at = kept.indexOf(terminator);
    if (at < 0) {
        skippedSoFar += kept.size();
        kept.clear();
        return;
    }
    skipped += skippedSoFar + at;
    skippedSoFar = 0;
    skipping = false;
    kept.remove(0, at + 1);
}

QByteArray TBlockSerial::RecvTerminated(int timeoutMs, char terminator, QDeadlineTimer until)
{
    if (!port->isOpen())
        return {};
    // A board that keeps sending without ever ending its line would hold the
    // window for as long as it sends; past this the read gives up like a
    // silent one. The bytes stay kept, so a slow long line is still read whole.
    QElapsedTimer waited;
    waited.start();
    qsizetype searched = 0;
    for (;;) {
        if (skipping)
            SkipKept(terminator);
        if (!skipping) {
            const qsizetype at = kept.indexOf(terminator, searched);
            if (at >= 0 && at <= LongestLine) {
                QByteArray line = kept.left(at);
                kept.remove(0, at + 1);
                return line;
            }
            // No saber line is this long, and cutting it would make its tail
            // look like a line of its own: the rest is dropped up to its end.
            if (kept.size() > LongestLine) {
                QByteArray line = kept.left(LongestLine);
                kept.remove(0, LongestLine);
                skipping = true;
                return line;
            }
            searched = kept.size();
        }
        if (waited.elapsed() >= timeoutMs + LongestLineWaitMs || until.hasExpired())
            return {};
        const qint64 left = until.remainingTime();
        if (!ReadSome(left < 0 ? timeoutMs : static_cast<int>(std::min<qint64>(timeoutMs, left))))
            return {};
    }
}

qsizetype TBlockSerial::BufferedBytes() const { return kept.size() + (port->isOpen() ? port->bytesAvailable() : 0); }

qint64 TBlockSerial::TakeSkipped() { return std::exchange(skipped, 0); }

bool TBlockSerial::TakeHangUp() { return std::exchange(hungUp, false); }

int TBlockSerial::LastError() const { return lastError; }

QString TBlockSerial::LastErrorDesc() const { return lastErrorDesc; }
