#pragma once
// A scripted saber board on a pseudo-terminal, running in its own thread.
// The tool opens the terminal's device path like a real board's port; the
// board records every line written to it with the time it arrived.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class FakeBoard {
public:
    using Clock = std::chrono::steady_clock;
    struct Received {
        QByteArray line;  // without its LF
        Clock::time_point at;
    };
    // Called on the board's thread for each line; returns the bytes to answer with.
    using Responder = std::function<QByteArray(const QByteArray &line)>;

    FakeBoard();
    ~FakeBoard();
    FakeBoard(const FakeBoard &) = delete;
    FakeBoard &operator=(const FakeBoard &) = delete;

    QString SlavePath() const { return slavePath; }
    // Makes folder/name a link to the terminal, as a device entry.
    QString LinkInto(const QString &folder, const QString &name) const;

    void SetResponder(Responder responder);
    // A fixed answer to one exact line (later calls replace it).
    void Answer(const QByteArray &line, const QByteArray &reply);
    // Bytes sent unasked.
    void Send(const QByteArray &bytes);
    // The board is unplugged: its terminal is closed and every device entry
    // made by LinkInto is removed. Call it from another thread than the
    // board's own (a responder can post it to the test's thread).
    void HangUp();
    bool HungUp() const { return master < 0; }

    // Sends make(0), make(1), ... from a thread of its own for forMs, every
    // gapMs, or as fast as the terminal takes them with 0, then `last` once.
    // With lines given, no more than make(lines - 1). Returns at once; one
    // stream at a time.
    void StartStream(std::function<QByteArray(qint64 index)> make, int forMs, int gapMs = 0, QByteArray last = {},
                     qint64 lines = -1);
    // Sends the bytes from the stream's thread and returns at once, for more
    // than the terminal holds while this thread is the one reading it;
    // Streaming() stays true until all are written. One stream at a time.
    void SendAside(QByteArray bytes);
    // Waits for the stream to end (it is cut short by HangUp); how many lines it sent.
    qint64 EndStream();
    bool Streaming() const { return streaming; }
    // Lines the stream has sent so far.
    qint64 Streamed() const { return streamed; }
    // Stops the stream at once; how many lines it sent.
    qint64 CutStream()
    {
        StopStream();
        return streamed;
    }

    std::vector<Received> Lines() const;
    qsizetype LineCount() const;
    QList<QByteArray> LineTexts() const;
    int Count(const QByteArray &line) const;
    bool Has(const QByteArray &line) const { return Count(line) > 0; }
    QByteArray Raw() const;
    // Once the exact line `after` has arrived, the next `count` bytes are file
    // data, as after a sound file's write request: kept apart (Data()) and not
    // split into lines. Calls queue up, one stream each.
    void ExpectData(const QByteArray &after, qsizetype count);
    QByteArray Data() const;
    // Once the exact line `after` has arrived, the board reads nothing more
    // for `ms` milliseconds, as a board busy writing its flash; the tool's
    // writes then meet a full link. Calls queue up, one pause each.
    void PauseAfter(const QByteArray &after, int ms);
    // Fills the terminal to the brim from a second opening of its device end,
    // so the tool's link takes not one byte, until the board reads again.
    // Call it while the board is paused and has read all the tool wrote, from
    // any thread, a responder's included. The filler is not the tool's: the
    // board skips it, and it is in neither Raw() nor the lines. Takes some
    // 100 ms. Returns the filler's size; 0 when the device end does not open.
    qsizetype FillLink();
    // As PauseAfter, and the board fills the link (FillLink) from its own
    // thread before it answers `after`; the `ms` count from the fill's end.
    void FillLinkAfter(const QByteArray &after, int ms);
    // bytes of the armed stream not yet arrived
    qsizetype DataPending() const;
    // True once every byte written to the board so far has been read, and
    // the lines among them recorded and answered: a board thread the
    // scheduler has not run yet is not idle, nor is a paused board with bytes
    // waiting. Call it from the thread that hangs the board up.
    bool Idle() const;
    void ClearRecord();

private:
    void Run();
    void CloseTerminal();
    void Write(const QByteArray &bytes);
    // The bytes read, less the filler among them; under `lock`.
    QByteArray WithoutFiller(const char *bytes, qsizetype count);
    void StopStream();
    // Readies the stream's thread to start; false without a terminal.
    bool BeginStream();
    // false when the stream was told to stop before the bytes were all taken
    bool StreamWrite(const QByteArray &bytes);

    int master = -1;
    int slave = -1;  // held open so the terminal lives while the tool closes and reopens it
    QString slavePath;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<bool> handling{false};  // from a read until its lines are recorded and answered
    mutable std::mutex lock;
    std::vector<Received> received;
    QByteArray raw;
    QByteArray partial;
    std::deque<std::pair<QByteArray, qsizetype>> expected;
    qsizetype dataLeft = 0;
    QByteArray data;
    struct Pause {
        QByteArray after;
        int ms;
        bool fill;
    };
    std::deque<Pause> pauses;
    qsizetype fillerLeft = 0;  // filler written and not yet read
    Clock::time_point pausedUntil{};
    Responder responder;
    std::map<QByteArray, QByteArray> answers;
    std::mutex writeLock;
    mutable std::vector<QString> links;
    std::thread streamer;
    std::atomic<bool> streamStop{false};
    std::atomic<bool> streaming{false};
    std::atomic<qint64> streamed{0};
};

// A board that behaves like a real one for the commands the tool sends: it
// identifies itself, keeps eight banks of colours and the sound choices, and
// lists its files.
class SimulatedBoard {
public:
    QByteArray Version = "1.9.16";
    QByteArray SerialNo = "123456";
    int LiveBank = 0;
    QByteArray Colours[8][3];  // c, f, w as colour CSV forms
    QList<QByteArray> Files = {"on.raw", "off.raw", "hum.raw", "swing.raw", "clash.raw"};
    std::map<QByteArray, QByteArray> Sounds = {{"sON", "on.raw"},     {"sOFF", "off.raw"},    {"sHUM", "hum.raw"},
                                               {"sSW", "swing.raw"},  {"sCL", "clash.raw"},   {"sSMA", ""},
                                               {"sSMB", ""}};
    SimulatedBoard();
    QByteArray Respond(const QByteArray &line);

private:
    std::mutex lock;
};
