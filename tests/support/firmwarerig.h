#pragma once
// The firmware update's test rig: a window on the fake board (or without
// one), a release server on 127.0.0.1, a temporary folder, and a stub updater
// at the updater's real path that records what it was given.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

#include "formharness.h"
#include "httpserver.h"

extern const QByteArray ReleasePath;
extern const QByteArray HexPath;

QString Question(const QString &name);

// A HEX file's text, 3000 lines.
QByteArray Firmware();

QByteArray Hex(const QByteArray &data, QCryptographicHash::Algorithm algorithm);

// Firmware release information with the keys given; "-" leaves a key out.
QByteArray Release(const QByteArray &v, const QByteArray &url, const QByteArray &size, const QByteArray &sha1,
                   const QByteArray &sha256);

bool IsBox(const ScriptedDialogs::Call &call, const QString &caption, const QString &text, int buttons);

QString UpdaterPath();

// Writes a stand-in for the external updater at its real path, with or
// without the right to run it; a failure fails the running test.
void InstallUpdater(const QByteArray &script, bool executable = true);

// The external updater's stand-in at its real path: records its arguments,
// a copy of the HEX file, how many of the tool's open files are the board's
// terminal, and when it started and ended; sleeps, then exits with a status.
class StubUpdater {
public:
    explicit StubUpdater(const QString &folder) : record(folder + QStringLiteral("/updater")) { QDir().mkpath(record); }

    void Install(int status = 0, const QString &sleep = QStringLiteral("0.3"), const QString &terminal = {},
                 bool executable = true);

    bool Ran() const { return QFile::exists(record + QStringLiteral("/args")); }
    // the number of arguments first, then each of them
    QStringList Args() const;
    QByteArray HexSeen() const { return Read(QStringLiteral("hex")); }
    // what its standard input was, and how reading it to the end ended (0: at its end, 124: timed out)
    QByteArray InputSeen() const { return Read(QStringLiteral("stdin")).trimmed(); }
    QByteArray InputRead() const { return Read(QStringLiteral("read")).trimmed(); }
    int TerminalOpenCount() const { return Read(QStringLiteral("open")).trimmed().toInt(); }
    qint64 StartedMs() const { return Read(QStringLiteral("start")).trimmed().toLongLong() / 1000000; }
    qint64 EndedMs() const { return Read(QStringLiteral("end")).trimmed().toLongLong() / 1000000; }

private:
    QByteArray Read(const QString &name) const;
    QString record;
};

// The board of these tests: identifies as `version`, says it is on bank 3,
// answers the colour queries of that bank and, for "W?", "C?" and "F?", one
// line per bank.
struct BoardState {
    QByteArray version = "1.9.16";
    std::atomic<bool> answersCapture{true};
};

// What a capture keeps of the board's answers, in their order of arrival.
QStringList Captured(bool swing, const QByteArray &waitingReply = {});

QByteArray Respond(const BoardState &state, const QByteArray &line);

// A window on the fake board (or without one), a release server, a
// temporary folder and a stub updater of its own.
struct FirmwareRig {
    FormHarness h;
    HttpServer server;
    StubUpdater updater{h.Folder()};
    BoardState state;
    qsizetype boxesBefore = 0;
    qsizetype logBefore = 0;

    FirmwareRig();
    ~FirmwareRig();

    QString Temp() const { return h.Folder() + QStringLiteral("/temp"); }
    QString Target(const QString &v) const { return Temp() + QStringLiteral("/\\ulvarind.") + v + QStringLiteral(".hex"); }
    QByteArray HexUrl() const { return server.Url(QString::fromLatin1(HexPath)).toLatin1(); }
    void Offer(const QByteArray &v, const QByteArray &firmware = Firmware());

    // Starts the window identified on the board and settled; the records start after it.
    bool StartOnBoard();
    // Starts the window without a saber (the harness answers Yes to going on).
    TForm1 &StartWithoutBoard();
    void Mark();
    QList<ScriptedDialogs::Call> Boxes() const { return h.dialogs.Calls.mid(boxesBefore); }
    QStringList Log() const { return h.LogSince(logBefore); }
    QString Terminal() { return h.Board().SlavePath(); }
    QStringList TempFiles() const { return QDir(Temp()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

// "ulvarind 1.9.20.hex" in the folder, holding `bytes`.
QString HexFile(const QString &folder, const QByteArray &bytes);
