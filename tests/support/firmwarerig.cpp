/*
 * Builds the firmware-update tests' fixtures. These are a fake HEX image, the release text with
 * its size and hashes served from the rig's HTTP server, and a stub updater script. The stub is
 * written at the updater's path and records what it saw into the rig's folder. The board responder
 * reads a shared BoardState. For its lifetime, FirmwareRig points the release server and TEMP at
 * its own server and folder, and the destructor resets both. Mark takes the dialog and log counts
 * and clears the board's record, so Boxes and Log show only what came after it.
 */
#include "firmwarerig.h"

#include <QAction>
#include <QFile>
#include <QPair>
#include <QTest>

#include "platform/paths.h"

const QByteArray ReleasePath = "/files/firmware/release.php";
const QByteArray HexPath = "/files/firmware/ulvarind-1.9.20.hex";

QString Question(const QString &name) { return QStringLiteral("Do you wish to Update Firmware to \r") + name + QStringLiteral(" ?"); }

// Each of the 3000 lines is ":10", a four-digit hex address that grows by 16 per line ("0000",
// "0010", ...), then "00", then a value computed from i. The image is therefore the same on every
// call, and so are its hashes.
QByteArray Firmware()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += ":10" + QByteArray::number(i * 16, 16).rightJustified(4, '0') + "00" +
                 QByteArray::number((i * 7919) & 0xffff, 16).toUpper() + "\n";
    return bytes;
}

QByteArray Hex(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(data, algorithm).toHex().toUpper();
}

QByteArray Release(const QByteArray &v, const QByteArray &url, const QByteArray &size, const QByteArray &sha1,
                   const QByteArray &sha256)
{
    QByteArray text = "[master]\n";
    // Keys go out in this fixed order. A value of "-" drops its key, so a test can offer release
    // text that lacks, say, its sha256 line.
    const QPair<QByteArray, QByteArray> keys[] = {{"v", v}, {"url", url}, {"size", size}, {"sha1", sha1}, {"sha256", sha256}};
    for (const auto &[key, value] : keys)
        if (value != "-")
            text += key + '=' + value + '\n';
    return text;
}

bool IsBox(const ScriptedDialogs::Call &call, const QString &caption, const QString &text, int buttons)
{
    // Only confirmation message boxes match, and only when the caption, the text and the button
    // set all equal the ones given.
    return call.kind == QLatin1String("message") && call.caption == caption && call.text == text &&
           call.buttons == buttons && call.type == TMsgDlgType::mtConfirmation;
}

QString UpdaterPath() { return ExecutableFolder() + QStringLiteral("firmware\\upload.cmd"); }

void InstallUpdater(const QByteArray &script, bool executable)
{
    QDir().mkpath(ExecutableFolder());
    QFile file(UpdaterPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    // The owner may read and write. Without `executable`, the stub exists but has no right to be
    // run.
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        mode |= QFile::ExeOwner;
    QVERIFY(file.setPermissions(mode));
}

void StubUpdater::Install(int status, const QString &sleep, const QString &terminal, bool executable)
{
    // The three-argument arg fills %1 with the record folder, %2 with the terminal path and %3
    // with the sleep. The later arg(status) then fills %4, the lowest placeholder left. The stub
    // counts how many of its parent's descriptors link to the terminal. Times are written in
    // nanoseconds, and StartedMs and EndedMs divide them down to milliseconds.
    InstallUpdater(QStringLiteral("#!/bin/sh\n"
                                  "date +%s%N > '%1/start'\n"
                                  "echo \"$#\" > '%1/args'\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1/args'; done\n"
                                  "[ -n \"$1\" ] && cat \"$1\" > '%1/hex'\n"
                                  // reads its input to the end, as a script waiting for an answer would
                                  "readlink /proc/self/fd/0 > '%1/stdin'\n"
                                  "timeout 5 cat > /dev/null; echo $? > '%1/read'\n"
                                  "n=0\n"
                                  "for f in /proc/$PPID/fd/*; do [ \"$(readlink \"$f\")\" = '%2' ] && n=$((n+1)); done\n"
                                  "echo $n > '%1/open'\n"
                                  "sleep %3\n"
                                  "date +%s%N > '%1/end'\n"
                                  "exit %4\n")
                       .arg(record, terminal, sleep)
                       .arg(status)
                       .toUtf8(),
                   executable);
}

QStringList StubUpdater::Args() const
{
    // The args file ends in a newline, so splitting it leaves an empty last entry, which is
    // dropped.
    QStringList lines = QString::fromUtf8(Read(QStringLiteral("args"))).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray StubUpdater::Read(const QString &name) const
{
    QFile file(record + QLatin1Char('/') + name);
    // A record file that is missing reads as empty. TerminalOpenCount then gives 0, and StartedMs
    // gives 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

// The board's answer to "W?", "C?" or "F?": one line per bank.
QByteArray AllBanks(char query)
{
    QByteArray lines;
    // `query | 0x20` lower-cases the letter, so "W?" gives "w0=1,0,0,0" through "w7=71,7,0,0".
    // Only F puts 255 in the last field.
    for (int bank = 0; bank < 8; ++bank)
        lines += char(query | 0x20) + QByteArray::number(bank) + "=" + QByteArray::number(bank * 10 + 1) + "," +
                 QByteArray::number(bank) + ",0," + (query == 'F' ? "255" : "0") + "\n";
    return lines;
}

}  // namespace

QStringList Captured(bool swing, const QByteArray &waitingReply)
{
    QByteArray all = "B=3\n" + waitingReply + AllBanks('W') + AllBanks('C') + AllBanks('F');
    QStringList lines = QString::fromLatin1(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With no waiting reply there are 25 lines: "B=3" plus the w, c and f banks. A cut at 25 keeps
    // them all, while 17 keeps "B=3", w0..w7 and c0..c7. Each line of waitingReply pushes the cut
    // that many lines earlier in the banks.
    return lines.mid(0, swing ? 25 : 17);
}

QByteArray Respond(const BoardState &state, const QByteArray &line)
{
    // Any line not listed here gets no answer. With answersCapture cleared, "B?" and the
    // whole-bank queries also go unanswered.
    if (line == "V?")
        return "V=" + state.version + "\n";
    if (line == "S?")
        return "S=4711\n";
    if (line == "B?")
        return state.answersCapture ? "B=3\n" : QByteArray();
    // Only bank 3 answers single-bank colour queries, which matches the "B=3" reported above.
    if (line == "c3?" || line == "f3?" || line == "w3?")
        return line.left(2) + "=10,20,30,40\n";
    if (state.answersCapture && (line == "W?" || line == "C?" || line == "F?"))
        return AllBanks(line.at(0));
    return {};
}

FirmwareRig::FirmwareRig()
{
    SetReleaseServer(server.BaseUrl());
    QDir().mkpath(Temp());
    // Temp() is created before TEMP names it, so the folder already exists for anything that
    // writes there.
    qputenv("TEMP", Temp().toUtf8());
}

FirmwareRig::~FirmwareRig()
{
    server.Stop();
    SetReleaseServer({});
    qunsetenv("TEMP");
}

void FirmwareRig::Offer(const QByteArray &v, const QByteArray &firmware)
{
    // The release text names HexUrl along with the given firmware's real size, SHA-1 and SHA-256.
    // As a result, the offered file always matches its own description, while v is passed on as
    // given.
    server.SetRoute(ReleasePath, HttpServer::Ok(Release(v, HexUrl(), QByteArray::number(firmware.size()),
                                                        Hex(firmware, QCryptographicHash::Sha1),
                                                        Hex(firmware, QCryptographicHash::Sha256))));
    server.SetRoute(HexPath, HttpServer::Ok(firmware));
}

bool FirmwareRig::StartOnBoard()
{
    FakeBoard &board = h.AttachBoard();
    // The responder holds a pointer to the rig's state, so a test can flip answersCapture after
    // the start. The board's thread reads the flag, which is why it is atomic.
    BoardState *s = &state;
    board.SetResponder([s](const QByteArray &line) { return Respond(*s, line); });
    h.Start().miAutoPreview->setChecked(false);
    if (!h.WaitIdentified() || !h.Settle())
        return false;
    // Marking after the window settles keeps the identification's boxes, log lines and board lines
    // out of Boxes, Log and the board's record.
    Mark();
    return true;
}

TForm1 &FirmwareRig::StartWithoutBoard()
{
    TForm1 &form = h.Start();
    // These are the same counts Mark takes, but no board record is cleared, since this start has
    // no board.
    boxesBefore = h.dialogs.Calls.size();
    logBefore = h.LogLines().size();
    return form;
}

void FirmwareRig::Mark()
{
    boxesBefore = h.dialogs.Calls.size();
    logBefore = h.LogLines().size();
    h.Board().ClearRecord();
}

QString HexFile(const QString &folder, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/ulvarind 1.9.20.hex");
    QFile file(path);
    // A failure to open the file is not reported, and the path is returned either way.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}
