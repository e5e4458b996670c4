#pragma once
// The saber link: a blocking serial port with the few calls the window uses.
// It never raises; failures are kept in LastError/LastErrorDesc.
#include <QByteArray>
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
    void SendString(const QByteArray &data);
    void SendByte(uint8_t value);

    // True at once while bytes of an earlier read are kept, else when the open
    // port has data within the time-out.
    bool CanReadEx(int timeoutMs);
    // The bytes before the terminator, kept bytes first. When the port stays
    // silent for the time-out first, or bytes keep coming without the
    // terminator for LongestLineWaitMs beyond it: empty, with every byte so far kept.
    QByteArray RecvTerminated(int timeoutMs, char terminator);
    static constexpr int LongestLineWaitMs = 250;

    int LastError() const;
    QString LastErrorDesc() const;

private:
    void Apply();
    void Record(int code, const QString &desc);
    bool ReadSome(int timeoutMs);
    bool FlushQueued();
    void WriteRaw(const char *data, qsizetype size);

    // how long one write waits for a full link to take data before giving up
    static constexpr int StallMs = 1000;
    bool HungUp() const;

    std::unique_ptr<QSerialPort> port;
    QString device;
    QByteArray kept;
    int baud = 115200;
    int bits = 8;
    char parity = 'N';
    int stopBits = 0;
    bool softFlow = false;
    bool hardFlow = false;
    int lastError = 0;
    QString lastErrorDesc;
};
