#pragma once
// The saber link: a blocking serial port with the few calls the window uses.
// It never raises; failures are kept in LastError/LastErrorDesc.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <cstdint>
#include <memory>

class QSerialPort;

class TBlockSerial {
public:
    TBlockSerial();
    ~TBlockSerial();  // closes the port if still open
    TBlockSerial(const TBlockSerial &) = delete;
    TBlockSerial &operator=(const TBlockSerial &) = delete;

    // parity 'N', 'E', 'O'; stopBits 0 one, 1 one and a half, 2 two
    void Config(int baud, int bits, char parity, int stopBits, bool softFlow, bool hardFlow);
    void Connect(const QString &device);
    QString Device() const;
    bool IsOpen() const;
    void CloseSocket();

    bool CanWrite(int timeoutMs);
    // A full link is waited on, never cut: true once every byte is taken.
    // False when the write really failed (the port closed, the device gone,
    // or no byte taken for WriteStallLimitMs); the bytes before that went out
    // and the reason is recorded. A device that is gone closes the port.
    bool SendString(const QByteArray &data);
    bool SendByte(uint8_t value);
    static constexpr int WriteStallLimitMs = 30000;
    // Tests shorten the stall limit; 0 or less puts WriteStallLimitMs back.
    void SetWriteStallLimit(int ms);
    int WriteStallLimit() const { return writeStallLimitMs; }
    // After a write that returned false: true when it gave up at the stall
    // limit, false when the port or the device failed.
    bool WriteStalled() const;

    // True at once while bytes of an earlier read are kept, else when the open
    // port has data within the time-out.
    bool CanReadEx(int timeoutMs);
    // The bytes before the terminator, kept bytes first. When the port stays
    // silent for the time-out first, or bytes keep coming without the
    // terminator for LongestLineWaitMs beyond it, or `until` has passed: empty,
    // with every byte so far kept. A line longer than LongestLine comes as its
    // first LongestLine bytes; the rest of it, up to its terminator, is skipped.
    QByteArray RecvTerminated(int timeoutMs, char terminator,
                              QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever));
    static constexpr int LongestLineWaitMs = 250;
    static constexpr qsizetype LongestLine = 64 * 1024;
    // The bytes skipped of an overlong line since the last call, counted once
    // its terminator has been read; 0 when none. They belong before the line
    // the same read returned.
    qint64 TakeSkipped();
    // Bytes taken from the port and not yet returned, Qt's own buffer included.
    qsizetype BufferedBytes() const;
    // True once after the link has closed its port because the device went away.
    bool TakeHangUp();
    // Closes the port as a device gone away does, for a board that can no
    // longer be trusted to be in step; TakeHangUp then reports it.
    void CloseAsHungUp(const QString &desc);

    int LastError() const;
    QString LastErrorDesc() const;

private:
    void Apply();
    void Record(int code, const QString &desc);
    bool ReadSome(int timeoutMs);
    void SkipKept(char terminator);
    bool FlushQueued();
    bool WriteRaw(const char *data, qsizetype size);
    void WriteLost(const QString &desc);

    bool HungUp() const;

    std::unique_ptr<QSerialPort> port;
    QString device;
    QByteArray kept;
    // most bytes taken from the port in one read, and held by Qt between reads
    static constexpr qsizetype ReadChunk = 64 * 1024;
    bool skipping = false;
    qint64 skippedSoFar = 0;  // of the line being skipped
    qint64 skipped = 0;       // of lines whose end has been read, not yet taken
    bool hungUp = false;
    int baud = 115200;
    int bits = 8;
    char parity = 'N';
    int stopBits = 0;
    bool softFlow = false;
    bool hardFlow = false;
    int writeStallLimitMs = WriteStallLimitMs;
    int lastError = 0;
    QString lastErrorDesc;
};
