// Firmware update: the file command, the online check against a release
// server on 127.0.0.1, the verified download into the temporary folder, and
// the updater run with the link closed, the pauses and the reopening, on a
// fake board and a stub updater that records what it was given.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <unistd.h>

#include "formharness.h"
#include "httpserver.h"
#include "platform/paths.h"

namespace {

// Paths the local release server answers on; Offer and the tests route the release information and
// the HEX download to them, and HexUrl turns HexPath into the full address that the release text
// names.
const QByteArray ReleasePath = "/files/firmware/release.php";
const QByteArray HexPath = "/files/firmware/ulvarind-1.9.20.hex";
// The User-Agent header a download must carry, compared against the header of the one recorded HEX
// request.
const QString Agent = QStringLiteral("Mozilla/5.0 (compatible; fpweb)");
// Notice text of a failed online check started from the menu; the silent check shows no notice.
const QString CheckFailed = QStringLiteral("Update Check Failed, see debug log");
// Box text for a download that fails its size or digest checks, shared by both rejection tests.
const QString Unverified = QStringLiteral("Downloaded file is incomplete/unverified.\rUpdate Aborted, please retry");

// The confirmation text shown before any update, from a file or from the release server; name is
// the part of the path or address after its last slash or backslash, e.g. "ulvarind-1.9.20.hex".
QString Question(const QString &name) { return QStringLiteral("Do you wish to Update Firmware to \r") + name + QStringLiteral(" ?"); }

// Builds 3000 lines of deterministic hex-record text: ":10", a four-digit address stepping by 16,
// "00" and a value, at least 33 000 bytes in all. For i = 1 the line is ":100010001EEF" because
// 7919 is 0x1EEF. Every call yields the same bytes, so a size or digest computed from one call
// matches a body served from another.
QByteArray Firmware()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += ":10" + QByteArray::number(i * 16, 16).rightJustified(4, '0') + "00" +
                 QByteArray::number((i * 7919) & 0xffff, 16).toUpper() + "\n";
    return bytes;
}

// Digest as upper-case hex, the form the release text must carry; the lower-case row of the
// unverified test shows the same digits in lower case are refused.
QByteArray Hex(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(data, algorithm).toHex().toUpper();
}

// Firmware release information with the keys given; "-" leaves a key out.
QByteArray Release(const QByteArray &v, const QByteArray &url, const QByteArray &size, const QByteArray &sha1,
                   const QByteArray &sha256)
{
    // Example: Release("1.9.20", "u", "10", "A", "-") gives
    // "[master]\nv=1.9.20\nurl=u\nsize=10\nsha1=A\n"; the keys always come in this fixed order.
    QByteArray text = "[master]\n";
    const QPair<QByteArray, QByteArray> keys[] = {{"v", v}, {"url", url}, {"size", size}, {"sha1", sha1}, {"sha256", sha256}};
    for (const auto &[key, value] : keys)
        if (value != "-")
            text += key + '=' + value + '\n';
    return text;
}

// Matches one recorded dialog call against a confirmation-type message box with exactly this
// caption, text and button set; open-dialog and error calls have other kinds and never match.
bool IsBox(const ScriptedDialogs::Call &call, const QString &caption, const QString &text, int buttons)
{
    return call.kind == QLatin1String("message") && call.caption == caption && call.text == text &&
           call.buttons == buttons && call.type == TMsgDlgType::mtConfirmation;
}

// Wall-clock milliseconds, for timings compared against the stub updater's start and end stamps.
qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A board time as wall-clock milliseconds, the clock the stub updater writes.
qint64 WallMs(FakeBoard::Clock::time_point at)
{
    // The offset between the two clocks' epochs is measured at call time, so a board timestamp
    // converted here lands on the same millisecond scale as the stub's `date +%s%N` divided by a
    // million.
    const auto offset = std::chrono::system_clock::now().time_since_epoch() - FakeBoard::Clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch() + offset).count();
}

QString UpdaterPath() { return ExecutableFolder() + QStringLiteral("firmware\\upload.cmd"); }

// The external updater's stand-in at its real path: records its arguments,
// a copy of the HEX file, how many of the tool's open files are the board's
// terminal, and when it started and ended; sleeps, then exits with a status.
class StubUpdater {
public:
    // Each stub writes its records into an "updater" folder under the rig's own folder, so a test
    // never reads another test's records.
    explicit StubUpdater(const QString &folder) : record(folder + QStringLiteral("/updater")) { QDir().mkpath(record); }

    // status is the script's exit code, sleep its pause in seconds as sleep(1) reads it, terminal
    // the device path whose open descriptors it counts; executable false leaves the execute bit
    // off so the start fails. A QVERIFY failure only returns from Install, which is why callers
    // check QTest::currentTestFailed() afterwards.
    void Install(int status = 0, const QString &sleep = QStringLiteral("0.3"), const QString &terminal = {},
                 bool executable = true)
    {
        // The script goes to the real updater path, so its folder has to exist first.
        QDir().mkpath(ExecutableFolder());
        QFile script(UpdaterPath());
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The three-string arg fills %1 with the record folder, %2 with the terminal and %3 with
        // the sleep; the second arg then fills %4, the lowest placeholder left, with the status.
        // "%s" and "%N" carry no digit and pass through to the shell untouched.
        script.write(QStringLiteral("#!/bin/sh\n"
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
                         .toUtf8());
        script.close();
        // setPermissions replaces the whole mode: only the owner may read and write, plus execute
        // unless the row asks for a failing start.
        QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            mode |= QFile::ExeOwner;
        QVERIFY(script.setPermissions(mode));
    }

    // The args file is written right after the start stamp, so its presence means the script
    // actually began running.
    bool Ran() const { return QFile::exists(record + QStringLiteral("/args")); }
    // the number of arguments first, then each of them
    QStringList Args() const
    {
        // Example: run with the one path "/x", the file holds "1\n/x\n" and this returns {"1",
        // "/x"}; the empty piece after the final newline is dropped.
        QStringList lines = QString::fromUtf8(Read(QStringLiteral("args"))).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // A byte copy of the file named by the first argument, taken while the script ran, so later
    // changes to that file do not show here.
    QByteArray HexSeen() const { return Read(QStringLiteral("hex")); }
    // what its standard input was, and how reading it to the end ended (0: at its end, 124: timed out)
    QByteArray InputSeen() const { return Read(QStringLiteral("stdin")).trimmed(); }
    QByteArray InputRead() const { return Read(QStringLiteral("read")).trimmed(); }
    int TerminalOpenCount() const { return Read(QStringLiteral("open")).trimmed().toInt(); }
    // `date +%s%N` writes nanoseconds since the epoch; dividing by a million gives milliseconds
    // comparable with NowMs and WallMs.
    qint64 StartedMs() const { return Read(QStringLiteral("start")).trimmed().toLongLong() / 1000000; }
    qint64 EndedMs() const { return Read(QStringLiteral("end")).trimmed().toLongLong() / 1000000; }

private:
    // Returns an empty array when the record was never written, e.g. when the script did not
    // start, so the accessors give 0 or empty instead of failing.
    QByteArray Read(const QString &name) const
    {
        QFile file(record + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Folder of the record files, fixed at construction.
    QString record;
};

// The board of these tests: identifies as `version`, says it is on bank 3,
// answers the colour queries of that bank and, for "W?", "C?" and "F?", one
// line per bank.
struct BoardState {
    // What the board answers to "V?"; the suffix test replaces it before the window starts.
    QByteArray version = "1.9.16";
    // Cleared by a test to make the board ignore "B?", "W?", "C?" and "F?", so a capture gets no
    // replies and times out; atomic since the responder reads it while the test writes it.
    std::atomic<bool> answersCapture{true};
};

// The board's answer to "W?", "C?" or "F?": one line per bank.
QByteArray AllBanks(char query)
{
    // Example: AllBanks('F') gives eight lines from "f0=1,0,0,255" to "f7=71,7,0,255"; query |
    // 0x20 turns the upper-case letter into its lower-case form, and only 'F' ends its lines with
    // 255.
    QByteArray lines;
    for (int bank = 0; bank < 8; ++bank)
        lines += char(query | 0x20) + QByteArray::number(bank) + "=" + QByteArray::number(bank * 10 + 1) + "," +
                 QByteArray::number(bank) + ",0," + (query == 'F' ? "255" : "0") + "\n";
    return lines;
}

// What a capture keeps of the board's answers, in their order of arrival.
QStringList Captured(bool swing, const QByteArray &waitingReply = {})
{
    // The order is the arrival order: the bank reply, a reply to a command already waiting, then
    // the W, C and F lines.
    QByteArray all = "B=3\n" + waitingReply + AllBanks('W') + AllBanks('C') + AllBanks('F');
    QStringList lines = QString::fromLatin1(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Keeps the count the capture stops at. Without a waiting reply, swing keeps all 25 lines and
    // no swing keeps 17 (bank line, eight W, eight C); with "S=4711\n" added, the same counts drop
    // the last F line or the last C line.
    return lines.mid(0, swing ? 25 : 17);
}

// Returns the reply text for one received line, or empty for no reply; lines not listed here, such
// as "SAVE" or "LIST?", get nothing.
QByteArray Respond(const BoardState &state, const QByteArray &line)
{
    if (line == "V?")
        return "V=" + state.version + "\n";
    if (line == "S?")
        return "S=4711\n";
    if (line == "B?")
        return state.answersCapture ? "B=3\n" : QByteArray();
    // Only bank 3's lower-case colour queries are answered, e.g. "c3?" gets "c3=10,20,30,40".
    if (line == "c3?" || line == "f3?" || line == "w3?")
        return line.left(2) + "=10,20,30,40\n";
    if (state.answersCapture && (line == "W?" || line == "C?" || line == "F?"))
        return AllBanks(line.at(0));
    return {};
}

// A window on the fake board (or without one), a release server, a
// temporary folder and a stub updater of its own.
struct FirmwareRig {
    // Declared first so it is built before updater, whose initializer reads its folder; members
    // are built in declaration order.
    FormHarness h;
    HttpServer server;
    StubUpdater updater{h.Folder()};
    BoardState state;
    // Counts of dialog calls and log lines taken by Mark or StartWithoutBoard; Boxes and Log
    // return only what came after them.
    qsizetype boxesBefore = 0;
    qsizetype logBefore = 0;

    FirmwareRig()
    {
        // Points the window's online check at the local server before any window is started.
        SetReleaseServer(server.BaseUrl());
        QDir().mkpath(Temp());
        // The temporary folder follows TEMP, as the first environment test shows, so each download
        // lands under this rig's own folder where Target looks for it.
        qputenv("TEMP", Temp().toUtf8());
    }
    ~FirmwareRig()
    {
        // Stops the server and resets the release address and TEMP, so a later test in the same
        // process inherits neither.
        server.Stop();
        SetReleaseServer({});
        qunsetenv("TEMP");
    }

    QString Temp() const { return h.Folder() + QStringLiteral("/temp"); }
    QString Target(const QString &v) const { return Temp() + QStringLiteral("/\\ulvarind.") + v + QStringLiteral(".hex"); }
    QByteArray HexUrl() const { return server.Url(QString::fromLatin1(HexPath)).toLatin1(); }
    // Serves release information for v that matches firmware exactly, with its byte count and
    // upper-case SHA-1 and SHA-256, and serves firmware itself at the HEX path.
    void Offer(const QByteArray &v, const QByteArray &firmware = Firmware())
    {
        server.SetRoute(ReleasePath, HttpServer::Ok(Release(v, HexUrl(), QByteArray::number(firmware.size()),
                                                            Hex(firmware, QCryptographicHash::Sha1),
                                                            Hex(firmware, QCryptographicHash::Sha256))));
        server.SetRoute(HexPath, HttpServer::Ok(firmware));
    }

    // Starts the window identified on the board and settled; the records start after it.
    bool StartOnBoard()
    {
        // The responder reads state through a pointer, so changes a test makes to rig.state
        // afterwards still change the replies.
        FakeBoard &board = h.AttachBoard();
        BoardState *s = &state;
        board.SetResponder([s](const QByteArray &line) { return Respond(*s, line); });
        h.Start().miAutoPreview->setChecked(false);
        // Returns false rather than failing, so callers wrap the call in QVERIFY.
        if (!h.WaitIdentified() || !h.Settle())
            return false;
        // Records start after identification, so startup dialogs, log lines and board traffic
        // never count against a test.
        Mark();
        return true;
    }
    // Starts the window without a saber (the harness answers Yes to going on).
    TForm1 &StartWithoutBoard()
    {
        // The harness answers Yes to going on without a saber, so the window starts with no link
        // at all.
        TForm1 &form = h.Start();
        boxesBefore = h.dialogs.Calls.size();
        logBefore = h.LogLines().size();
        return form;
    }
    void Mark()
    {
        boxesBefore = h.dialogs.Calls.size();
        logBefore = h.LogLines().size();
        // Clears the board's received lines too, so LineTexts holds only what the test itself
        // caused.
        h.Board().ClearRecord();
    }
    QList<ScriptedDialogs::Call> Boxes() const { return h.dialogs.Calls.mid(boxesBefore); }
    QStringList Log() const { return h.LogSince(logBefore); }
    // The pseudo-terminal path of the fake board, passed to the stub so it can count descriptors
    // open on it.
    QString Terminal() { return h.Board().SlavePath(); }
    // Lists folders too, so a directory left behind also fails an empty-list comparison.
    QStringList TempFiles() const { return QDir(Temp()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

// The name has a space, so a question built from it reads "ulvarind 1.9.20.hex"; the path is
// returned even if writing failed.
QString HexFile(const QString &folder, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/ulvarind 1.9.20.hex");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

}  // namespace

// Each slot is a Qt Test case; an x_data slot fills the rows that x reads with QFETCH, and
// initTestCase runs once before all of them.
class TestFirmware : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void temporary_folder_follows_the_environment_data();
    void temporary_folder_follows_the_environment();
    void menu_items_stay_hidden_and_check_on_connect_only_flips_its_mark();
    void firmware_commands_wait_for_a_long_operation();
    void file_command_cancelled_or_declined_changes_nothing_data();
    void file_command_cancelled_or_declined_changes_nothing();
    void update_captures_closes_runs_updater_and_replays_data();
    void update_captures_closes_runs_updater_and_replays();
    void capture_that_times_out_runs_no_updater_data();
    void capture_that_times_out_runs_no_updater();
    void update_without_link_runs_updater_at_once();
    void updater_that_cannot_start_from_file_command_data();
    void updater_that_cannot_start_from_file_command();
    void update_after_a_failed_start_replays_none_of_its_lines();

    void online_check_without_link_data();
    void online_check_without_link();
    void failed_online_checks_download_nothing_data();
    void failed_online_checks_download_nothing();
    void current_firmware_is_found_by_suffix_data();
    void current_firmware_is_found_by_suffix();
    void question_names_the_file_also_when_silent_data();
    void question_names_the_file_also_when_silent();
    void verified_download_goes_to_updater_then_is_deleted();
    void unverified_downloads_are_deleted_and_never_flashed_data();
    void unverified_downloads_are_deleted_and_never_flashed();
    void download_errors_keep_the_file_data();
    void download_errors_keep_the_file();
    void updater_that_cannot_start_from_online_check();

    void download_past_its_size_is_rejected_and_never_flashed_data();
    void download_past_its_size_is_rejected_and_never_flashed();
    void updater_input_is_the_null_device();
    void updater_start_failure_gives_the_system_error_number_data();
    void updater_start_failure_gives_the_system_error_number();
    void firmware_file_someone_else_can_reach_data();
    void firmware_file_someone_else_can_reach();
};

void TestFirmware::initTestCase()
{
    // Windows are closed test by test; without this the last one closing would quit the
    // application in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // the pauses checked here are the update's own, not the poll tick's
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestFirmware::temporary_folder_follows_the_environment_data()
{
    // Each row lists TEMP, TMP and TMPDIR in that order of preference.
    QTest::addColumn<QStringList>("values");  // TEMP, TMP, TMPDIR; "-" unset
    QTest::addColumn<QString>("folder");

    QTest::newRow("TEMP first") << QStringList{"/a", "/b", "/c"} << "/a/";
    // A trailing slash is added only when missing: "/b/" stays "/b/" while "/a" becomes "/a/".
    QTest::newRow("TMP next") << QStringList{"-", "/b/", "/c"} << "/b/";
    // An empty value is skipped like an unset one, so TMPDIR wins here.
    QTest::newRow("empty counts as unset") << QStringList{"", "", "/c"} << "/c/";
    // With none of the three set, "/tmp/" is the fallback.
    QTest::newRow("none") << QStringList{"-", "-", "-"} << "/tmp/";
}

void TestFirmware::temporary_folder_follows_the_environment()
{
    QFETCH(QStringList, values);
    QFETCH(QString, folder);
    const char *names[] = {"TEMP", "TMP", "TMPDIR"};
    // The three variables are saved here and put back after the call, set or unset as they were.
    QByteArray saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        had[i] = qEnvironmentVariableIsSet(names[i]);
        saved[i] = qgetenv(names[i]);
        if (values[i] == QLatin1String("-"))
            qunsetenv(names[i]);
        else
            qputenv(names[i], values[i].toUtf8());
    }
    // Read before restoring but compared only after it: QCOMPARE returns at a mismatch, which
    // would otherwise leave this row's values in the environment for later tests.
    const QString found = TempFolder();
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            qputenv(names[i], saved[i]);
        else
            qunsetenv(names[i]);
    }
    QCOMPARE(found, folder);
}

void TestFirmware::menu_items_stay_hidden_and_check_on_connect_only_flips_its_mark()
{
    // Check on connect toggles only its check mark: it stays hidden and writes nothing to the
    // settings store.
    FirmwareRig rig;
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    QVERIFY(form.miCheckOnConnect->isCheckable());
    QVERIFY(!form.miCheckOnConnect->isChecked());

    // Reads the store file, or "none" when there is none, so the comparison holds whether or not
    // the store exists.
    auto stored = [&rig] {
        QFile store(rig.h.StoreFile());
        return store.open(QIODevice::ReadOnly) ? store.readAll() : QByteArray("none");
    };
    const QByteArray before = stored();
    form.miCheckOnConnectClick(form.miCheckOnConnect);
    QVERIFY(form.miCheckOnConnect->isChecked());
    QVERIFY(!form.miCheckOnConnect->isVisible());
    form.miCheckOnConnectClick(form.miCheckOnConnect);
    QVERIFY(!form.miCheckOnConnect->isChecked());
    QCOMPARE(stored(), before);

    // checked but hidden, the serial-number reply starts no check
    form.miCheckOnConnectClick(form.miCheckOnConnect);
    rig.Offer("1.9.20");
    // A serial-number reply is where a check on connect would start; with the item checked, the
    // label is the only visible effect.
    rig.h.Board().Send("S=99\n");
    QVERIFY(rig.h.Settle());
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No. 99"));
    // No request reached the release server and no box opened.
    QVERIFY(rig.server.Requests().isEmpty());
    QVERIFY(rig.Boxes().isEmpty());

    // the handler that stands for a button runs the file command
    rig.h.dialogs.Files = {std::nullopt};
    // A null sender is accepted; the one open-dialog call shows it ran the file command, cancelled
    // by the scripted nullopt.
    form.btnFirmwareClick(nullptr);
    QCOMPARE(rig.h.dialogs.CallsOf("open").size(), 1);
    // nothing shows the three items
    for (QAction *item : {form.miCheckOnConnect, form.miCheckFirmwareNow, form.miLoadFirmware})
        QVERIFY(!item->isVisible());
}

void TestFirmware::firmware_commands_wait_for_a_long_operation()
{
    FirmwareRig rig;
    rig.updater.Install();
    rig.Offer("1.9.20");
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.h.dialogs.DefaultAnswer = mrYes;
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "x")};

    // a capture or a settings load runs and lets events run
    FormProbe::LongOperationRunning(form) = true;
    form.miLoadFirmware->trigger();
    form.btnFirmwareClick(nullptr);
    form.miCheckFirmwareNow->trigger();
    form.CheckFirmwareNow(nullptr, true);
    FormProbe::LongOperationRunning(form) = false;

    // None of the four calls opened a box, logged, asked the server, ran the updater, sent to the
    // board or closed the link.
    QVERIFY(rig.Boxes().isEmpty());
    QCOMPARE(rig.Log(), QStringList());
    QVERIFY(rig.server.Requests().isEmpty());
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
}

void TestFirmware::file_command_cancelled_or_declined_changes_nothing_data()
{
    // false: the file dialog is cancelled; true: a file is chosen and the question is answered No.
    QTest::addColumn<bool>("chosen");
    QTest::newRow("dialog cancelled") << false;
    QTest::newRow("question answered No") << true;
}

void TestFirmware::file_command_cancelled_or_declined_changes_nothing()
{
    QFETCH(bool, chosen);
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    // A buffer set beforehand and checked unchanged at the end, so neither path clears it.
    FormProbe::SettingsBuffer(form) = QStringList{"c0=1,2,3,4"};
    TBlockSerial *link = FormProbe::SerialPort(form);
    // the upload switches multiple selection on in the shared dialog
    rig.h.dialogs.FileLists = {std::nullopt};
    // Cancelled through its nullopt; Mark afterwards leaves this dialog call and its log lines out
    // of the records.
    form.btnUploadClick(form.btnUpload);
    rig.Mark();
    // The backslash in the path makes the question name only the part after it,
    // "ulvarind-1.9.20.hex".
    const QString path = QStringLiteral("/some/where\\ulvarind-1.9.20.hex");
    rig.h.dialogs.Files = {chosen ? std::optional<QString>(path) : std::nullopt};
    rig.h.dialogs.Answers = {mrNo};

    form.miLoadFirmware->trigger();

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    // Cancelled: just the open dialog; chosen: the open dialog and the question.
    QCOMPARE(boxes.size(), chosen ? 2 : 1);
    QCOMPARE(boxes[0].kind, QStringLiteral("open"));
    QCOMPARE(boxes[0].caption, QStringLiteral("Select an Ulvarind Firmware HEX File"));
    // The recorded text joins filter and starting folder: the HEX filter, then the "firmware"
    // folder beside the executable.
    QCOMPARE(boxes[0].text, QStringLiteral("Firmware HEX File|*.hex|") + ExecutableFolder() + QStringLiteral("firmware"));
    const TFileDialogSetup setup = rig.h.dialogs.FileSetups.last();
    QCOMPARE(setup.FileName, QString());
    // Exactly these options, so the multiple selection left by the upload is off again, and no
    // file name is carried over.
    QCOMPARE(setup.Options, ofFileMustExist | ofEnableSizing | ofDontAddToRecent);
    if (chosen)
        QVERIFY(IsBox(boxes[1], QStringLiteral("Update"), Question(QStringLiteral("ulvarind-1.9.20.hex")), mbYes | mbNo));
    // The starting folder is logged in both rows, and nothing else.
    QCOMPARE(rig.Log(), QStringList{ExecutableFolder() + QStringLiteral("firmware")});
    // Link object, poll timer and buffer are untouched, and the board got no line.
    QCOMPARE(FormProbe::SerialPort(form), link);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::SettingsBuffer(form), QStringList{"c0=1,2,3,4"});
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmware::update_captures_closes_runs_updater_and_replays_data()
{
    // The two rows differ only in the swing tab's visibility, which sets how many captured lines
    // the update waits for.
    QTest::addColumn<bool>("swing");
    QTest::newRow("swing page hidden: 17 lines") << false;
    QTest::newRow("swing page shown: 25 lines") << true;
}

void TestFirmware::update_captures_closes_runs_updater_and_replays()
{
    QFETCH(bool, swing);
    FirmwareRig rig;
    QVERIFY(rig.StartOnBoard());
    // Exit status 1 after a 0.4 s run; the terminal path lets the stub count descriptors open on
    // the board's terminal.
    rig.updater.Install(1, QStringLiteral("0.4"), rig.Terminal());
    // Install's QVERIFY only returns from Install, so its failure is checked here.
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = rig.h.Form();
    form.pageControl->SetTabVisible(form.TabSwing, swing);
    const QByteArray firmware = Firmware();
    const QString hex = HexFile(rig.h.Folder(), firmware);
    rig.h.dialogs.Files = {hex};
    rig.h.dialogs.Answers = {mrYes};
    // a command already waiting goes out first, from the capture's first pass
    FormProbe::CommandQueue(form) << QStringLiteral("S?");
    // firmware commands started while the update lets events run do nothing
    qsizetype opened = -1;
    // -1 marks that the single-shot callback never ran, so a missing run fails the comparisons
    // below.
    qsizetype requests = -1;
    // Starts true so the check below fails unless the callback saw polling stopped with commands
    // still queued.
    bool pollingInCapture = true;
    // A zero-delay timer fires only when events are processed, here from inside the update that
    // trigger() starts below.
    QTimer::singleShot(0, &form, [&] {
        // also while three commands wait in the queue
        pollingInCapture = form.TimerRX->isActive() || FormProbe::CommandQueue(form).isEmpty();
        form.miLoadFirmwareClick(form.miLoadFirmware);
        form.miCheckFirmwareNowClick(form.miCheckFirmwareNow);
        form.CheckFirmwareNow(nullptr, true);
        // Counts taken inside the callback: still one open dialog and no release request mean the
        // nested commands did nothing.
        opened = rig.h.dialogs.CallsOf("open").size();
        requests = rig.server.Requests().size();
    });

    // Returns after the updater has run; the reopened link's "V?" is waited for below.
    form.miLoadFirmware->trigger();

    QCOMPARE(opened, 1);
    QCOMPARE(requests, 0);
    QVERIFY(!pollingInCapture);
    // Exit status 1 is not treated as a failed start: no error box appears.
    QVERIFY(rig.h.dialogs.CallsOf("error").isEmpty());
    // captured reply lines only, kept across the updater run and the reopening
    const QStringList captured = Captured(swing, "S=4711\n");
    QCOMPARE(FormProbe::SettingsBuffer(form), captured);
    // the updater got the one path, while the tool had the terminal closed
    QCOMPARE(rig.updater.Args(), (QStringList{"1", hex}));
    QCOMPARE(rig.updater.HexSeen(), firmware);
    QCOMPARE(rig.updater.TerminalOpenCount(), 1);

    // "V?" is the reopened link's first line; waiting for it makes the wire record complete up to
    // the reopening.
    QVERIFY(rig.h.WaitFor([&] { return rig.h.Board().Has("V?"); }));
    std::vector<FakeBoard::Received> wire = rig.h.Board().Lines();
    QList<QByteArray> texts = rig.h.Board().LineTexts();
    // The queued "S?" goes out right after "B?", then the three bank queries; "V?" is the first
    // line after the reopening.
    QCOMPARE(texts.mid(0, 6), (QList<QByteArray>{"B?", "S?", "W?", "C?", "F?", "V?"}));
    // wire[4] is the "F?" send time and wire[5] the "V?" send time, both converted to wall-clock
    // milliseconds to compare with the stub's stamps.
    QVERIFY2(rig.updater.StartedMs() - WallMs(wire[4].at) >= 500, "two pauses of 250 ms before the updater");
    QVERIFY2(WallMs(wire[5].at) - rig.updater.EndedMs() >= 1500, "1500 ms after the updater");

    const QStringList log = rig.Log();
    // The expected line count, e.g. 25 with the swing page shown and 17 without it.
    const QString expected = QString::number(captured.size());
    // First the dialog's starting folder, then the first capture command as sent.
    QCOMPARE(log.mid(0, 2), (QStringList{ExecutableFolder() + QStringLiteral("firmware"), QStringLiteral(">> B?")}));
    QStringList progress;
    // Progress lines look like "#<count>/<expected> : <pass>".
    for (const QString &line : log) {
        if (line.startsWith(QLatin1Char('#')))
            progress << line;
    }
    // At least one progress line per captured line.
    QVERIFY(progress.size() >= captured.size());
    for (qsizetype pass = 0; pass < progress.size(); ++pass) {
        const QStringList parts = progress[pass].split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 3);
        // Every line names the same expected count, and the pass number counts up from 1 with no
        // gaps.
        QVERIFY2(parts[0].endsWith(QLatin1Char('/') + expected) && parts[2] == QString::number(pass + 1),
                 qPrintable(progress[pass]));
    }
    // The last line's count equals the expected one, e.g. "#25" before the slash for 25 lines.
    QCOMPARE(progress.last().section(QLatin1Char('/'), 0, 0), QLatin1Char('#') + expected);
    // The log line of the reopening; lines before it belong to the capture and the updater run.
    const qsizetype reopened = log.indexOf(QStringLiteral("Opening ") + rig.h.Devices() + QStringLiteral("/cu.usbmodemTEST"));
    QVERIFY(reopened > 0);
    // the captured lines were only read, never dispatched
    for (const QString &line : log.mid(0, reopened))
        QVERIFY2(!line.startsWith(QLatin1String("switching to live bank")) && !line.startsWith(QLatin1String("Saving data")),
                 qPrintable(line));

    // identified again: the lines go back as they were captured, then "SAVE"
    QVERIFY(rig.h.WaitFor([&] { return rig.h.Board().Has("SAVE"); }, 8000));
    QVERIFY(rig.h.Settle());
    texts = rig.h.Board().LineTexts();
    QList<QByteArray> replay;
    for (const QString &line : captured)
        replay << line.toLatin1();
    // After the captured lines, "SAVE", then the window's own "S?", "B?" and "LIST?".
    replay << "SAVE" << "S?" << "B?" << "LIST?";
    // Index 6 skips the six lines already checked above.
    QCOMPARE(texts.mid(6, replay.size()), replay);
    // Sent once, so the replay is not repeated.
    QCOMPARE(texts.count("SAVE"), 1);
    // The buffer is empty once replayed.
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(form.TimerRX->isActive());
}

void TestFirmware::capture_that_times_out_runs_no_updater_data()
{
    QTest::addColumn<bool>("disconnected");
    QTest::newRow("board silent") << false;
    // the link object stays with its port closed: nothing goes out or comes in
    QTest::newRow("port disconnected") << true;
}

void TestFirmware::capture_that_times_out_runs_no_updater()
{
    QFETCH(bool, disconnected);
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    if (disconnected)
        form.btnDisconnectClick(form.btnDisconnect);
    else
        rig.state.answersCapture = false;
    // Taken after the disconnect, so the comparison below shows the failed update left the link as
    // it was.
    TBlockSerial *link = FormProbe::SerialPort(form);
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "x")};
    rig.h.dialogs.Answers = {mrYes};

    form.miLoadFirmware->trigger();

    const QStringList log = rig.Log();
    QVERIFY(log.size() >= 3);
    // The count stayed 0 of 25 when the capture gave up, and the log ends with the time-out and
    // abort lines.
    QCOMPARE(log.mid(log.size() - 3), (QStringList{QStringLiteral("#0/25 : 4096"),
                                                  QStringLiteral("Saving data from saber timed out."),
                                                  QStringLiteral("Firmware update aborted")}));
    // Logged as sent in both rows, even with the port closed.
    QVERIFY(log.contains(QStringLiteral(">> W?")));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    // The open dialog, the question and this time-out notice.
    QCOMPARE(boxes.size(), 3);
    QVERIFY(IsBox(boxes[2], QStringLiteral("Save Saber Settings"),
                  QStringLiteral("Saving data from saber timed out,\r\rFirmware update aborted."), mbOK));
    QVERIFY(!rig.updater.Ran());
    QCOMPARE(FormProbe::SerialPort(form), link);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    // The silent board saw "B?" and the three bank queries once; the closed port let nothing out.
    QCOMPARE(rig.h.Board().LineTexts(),
             disconnected ? QList<QByteArray>() : (QList<QByteArray>{"B?", "W?", "C?", "F?"}));
}

void TestFirmware::update_without_link_runs_updater_at_once()
{
    FirmwareRig rig;
    // Exits 0 after 0.1 s.
    rig.updater.Install(0, QStringLiteral("0.1"));
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = rig.StartWithoutBoard();
    // No link at all, unlike the closed port of the capture time-out test.
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    const QString hex = HexFile(rig.h.Folder(), "firmware bytes");
    rig.h.dialogs.Files = {hex};
    // The first Yes answers the update question, the second the reopening's question whether to go
    // on without a saber.
    rig.h.dialogs.Answers = {mrYes, mrYes};
    const qsizetype boxes = rig.h.dialogs.Calls.size();
    const qsizetype lines = rig.h.LogLines().size();
    QElapsedTimer run;
    run.start();
    // Wall-clock start, compared with the stub's start stamp.
    const qint64 before = NowMs();

    form.DoFirmware(form.miLoadFirmware);

    // Under 450 ms from the call to the updater's start, while an update with a link waits two 250
    // ms pauses before it.
    QVERIFY2(rig.updater.StartedMs() - before < 450, "no capture, close or pauses without a link");
    // Even without a link the call lasts at least 1500 ms: the pause after the updater still runs.
    QVERIFY(run.elapsed() >= 1500);
    QCOMPARE(rig.updater.Args(), (QStringList{"1", hex}));
    QCOMPARE(rig.updater.HexSeen(), QByteArray("firmware bytes"));
    QCOMPARE(rig.h.LogSince(lines), QStringList{ExecutableFolder() + QStringLiteral("firmware")});
    // the reopening scans again and asks whether to go on without a saber
    const QList<ScriptedDialogs::Call> calls = rig.h.dialogs.Calls.mid(boxes);
    // The open dialog, the question and the no-ports notice from the reopening scan.
    QCOMPARE(calls.size(), 3);
    QVERIFY(IsBox(calls[1], QStringLiteral("Update"), Question(QStringLiteral("ulvarind 1.9.20.hex")), mbYes | mbNo));
    QVERIFY(calls[2].text.startsWith(QStringLiteral("No USB Sabers Ports Detected.")));
    QVERIFY(!rig.h.dialogs.EndedWith);
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
}

void TestFirmware::updater_that_cannot_start_from_file_command_data()
{
    QTest::addColumn<QString>("kind");
    // "missing" installs no script at all.
    QTest::newRow("missing") << "missing";
    QTest::newRow("not executable") << "not executable";
    QTest::newRow("exit 127") << "exit 127";
}

void TestFirmware::updater_that_cannot_start_from_file_command()
{
    QFETCH(QString, kind);
    FirmwareRig rig;
    // No execute bit makes the start fail; "exit 127" runs the script and returns 127, reported
    // like a failed start.
    if (kind == QLatin1String("not executable"))
        rig.updater.Install(0, QStringLiteral("0"), {}, false);
    else if (kind == QLatin1String("exit 127"))
        rig.updater.Install(127, QStringLiteral("0"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "x")};
    rig.h.dialogs.Answers = {mrYes};

    form.miLoadFirmware->trigger();
    // Leaves time for a delayed reopening to show, so its absence below means something.
    QTest::qWait(300);

    const QList<ScriptedDialogs::Call> errors = rig.h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    // The error text quotes the updater path.
    QVERIFY2(errors[0].text.contains(QStringLiteral("Failed to execute \"") + UpdaterPath() + QLatin1Char('"')),
             qPrintable(errors[0].text));
    // no pause and no reopening after a failed start: the link stays closed
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    // No reopening: the board never got "V?".
    QVERIFY(!rig.h.Board().Has("V?"));
    // kept for the next identification, once the user connects again
    QCOMPARE(FormProbe::SettingsBuffer(form), Captured(true));
}

void TestFirmware::update_after_a_failed_start_replays_none_of_its_lines()
{
    FirmwareRig rig;
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QString hex = HexFile(rig.h.Folder(), "x");
    // Two files and two Yes answers, one set per update.
    rig.h.dialogs.Files = {hex, hex};
    rig.h.dialogs.Answers = {mrYes, mrYes};
    // no updater yet: the first update captures, closes the link and fails to start it
    form.miLoadFirmware->trigger();
    QCOMPARE(rig.h.dialogs.CallsOf("error").size(), 1);
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    // The buffer still holds the first capture's lines.
    const QStringList stale = FormProbe::SettingsBuffer(form);
    QVERIFY(!stale.isEmpty());

    // the second update, started without a link, empties the buffer first:
    // the flashed board gets none of the first update's lines back
    rig.updater.Install(0, QStringLiteral("0.1"));
    if (QTest::currentTestFailed())
        return;
    // The record starts again for the second update.
    rig.h.Board().ClearRecord();
    form.miLoadFirmware->trigger();

    // The second update ran the updater with the same file.
    QCOMPARE(rig.updater.Args(), (QStringList{"1", hex}));
    QVERIFY(rig.h.WaitIdentified());
    QVERIFY(rig.h.Settle());
    const QList<QByteArray> wire = rig.h.Board().LineTexts();
    // a replay would come straight after the identification, ended by "SAVE"
    QCOMPARE(wire.mid(0, 2), (QList<QByteArray>{"V?", "S?"}));
    QVERIFY(!wire.contains("SAVE"));
    // the colour lines; the live bank's "B=3" the window sends itself when it selects the bank
    QCOMPARE(stale.first(), QStringLiteral("B=3"));
    // Every other stale line must be absent from the wire.
    for (const QString &line : stale.mid(1))
        QVERIFY2(!wire.contains(line.toLatin1()), qPrintable(line));
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    // No second error box.
    QCOMPARE(rig.h.dialogs.CallsOf("error").size(), 1);
}

void TestFirmware::online_check_without_link_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("from the menu") << false;
    QTest::newRow("silent") << true;
}

void TestFirmware::online_check_without_link()
{
    QFETCH(bool, silent);
    FirmwareRig rig;
    rig.Offer("1.9.20");
    TForm1 &form = rig.StartWithoutBoard();
    // Counts taken after startup, so only this check's boxes and log lines are compared.
    const qsizetype boxes = rig.h.dialogs.Calls.size();
    const qsizetype lines = rig.h.LogLines().size();
    rig.h.dialogs.DefaultAnswer = mrYes;

    if (silent)
        form.CheckFirmwareNow(nullptr, true);
    else
        form.miCheckFirmwareNow->trigger();

    const QList<ScriptedDialogs::Call> calls = rig.h.dialogs.Calls.mid(boxes);
    // The menu check shows one notice; the silent check shows nothing.
    QCOMPARE(calls.size(), silent ? 0 : 1);
    if (!silent)
        QVERIFY(IsBox(calls[0], QStringLiteral("Update Check"), QStringLiteral("No saber connected"), mbOK));
    QCOMPARE(rig.h.LogSince(lines), QStringList());
    // No request either way: without a link the server is never asked.
    QVERIFY(rig.server.Requests().isEmpty());
}

void TestFirmware::failed_online_checks_download_nothing_data()
{
    QTest::addColumn<QString>("answer");   // "status:<n>", "unreachable" or the release text
    QTest::addColumn<QString>("logged");   // the one log line, "" none; "*" ends a prefix

    // A prefix: the rest of the message comes from the network library.
    QTest::newRow("unreachable") << "unreachable" << "Web exception raised: Couldn't connect to server*";
    QTest::newRow("not found") << "status:404" << "Web exception raised: Unexpected response status code: 404";
    // An empty body logs nothing but still fails the check.
    QTest::newRow("empty body") << "" << "";
    // Each malformed release text is refused with the version it read, empty when no "v" was found
    // under "[master]".
    const QString refusedEmpty = QStringLiteral("Refused version text from the server: \"\"");
    // Only the "[master]" section is read, so a "v" under another section counts as missing.
    QTest::newRow("no master section") << "[macos]\nv=1.9.20\nurl=URL\n" << refusedEmpty;
    QTest::newRow("no v") << "[master]\nurl=URL\n" << refusedEmpty;
    QTest::newRow("empty v") << "[master]\nv=\nurl=URL\n" << refusedEmpty;
    QTest::newRow("slash in v") << "[master]\nv=../../x\nurl=URL\n"
                                << "Refused version text from the server: \"../../x\"";
    QTest::newRow("backslash in v") << "[master]\nv=1\\2\nurl=URL\n"
                                    << "Refused version text from the server: \"1\\2\"";
    QTest::newRow("dot dot in v") << "[master]\nv=1..2\nurl=URL\n" << "Refused version text from the server: \"1..2\"";
    // The literal splits the escape so \x01 ends before the next character; the log shows the
    // control character escaped as \x01.
    QTest::newRow("control character in v") << "[master]\nv=1.9\x01\x32\nurl=URL\n"
                                            << "Refused version text from the server: \"1.9\\x012\"";
}

void TestFirmware::failed_online_checks_download_nothing()
{
    QFETCH(QString, answer);
    QFETCH(QString, logged);
    FirmwareRig rig;
    rig.updater.Install();
    if (answer == QLatin1String("unreachable"))
        SetReleaseServer(HttpServer::UnreachableBaseUrl());
    else if (answer.startsWith(QLatin1String("status:")))
        rig.server.SetRoute(ReleasePath, HttpServer::Status(answer.mid(7).toInt(), "<html>no</html>"));
    else
        rig.server.SetRoute(ReleasePath, HttpServer::Ok(QString(answer)
                                                            .replace(QStringLiteral("URL"), QString::fromLatin1(rig.HexUrl()))
                                                            .toUtf8()));
    // The HEX route is served in every row, so the empty request list below shows the check
    // stopped before downloading.
    rig.server.SetRoute(HexPath, HttpServer::Ok(Firmware()));
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.h.dialogs.DefaultAnswer = mrYes;

    // from the menu, then silently: the same check, only the notice differs
    form.miCheckFirmwareNow->trigger();
    form.CheckFirmwareNow(nullptr, true);

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    // Only the menu check shows the failure box; the silent check adds none.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("Update Check"), CheckFailed, mbOK));
    const QStringList log = rig.Log();
    // Two checks ran, so a logged message appears twice, once per check.
    QCOMPARE(log.size(), logged.isEmpty() ? 0 : 2);
    for (const QString &line : log)
        QVERIFY2(logged.endsWith(QLatin1Char('*')) ? line.startsWith(logged.chopped(1)) : line == logged, qPrintable(line));
    QVERIFY(rig.server.RequestsFor(HexPath).isEmpty());
    // No temporary file, no updater run and no board traffic.
    QCOMPARE(rig.TempFiles(), QStringList());
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmware::current_firmware_is_found_by_suffix_data()
{
    QTest::addColumn<QByteArray>("board");  // the board's version text
    QTest::addColumn<QByteArray>("v");
    QTest::addColumn<bool>("current");

    QTest::newRow("same version") << QByteArray("1.9.20") << QByteArray("1.9.20") << true;
    // "9.20" is the end of "1.9.20", so the board counts as current.
    QTest::newRow("the label's end") << QByteArray("1.9.20") << QByteArray("9.20") << true;
    QTest::newRow("older board") << QByteArray("1.9.16") << QByteArray("1.9.20") << false;
    // The comparison is case-sensitive.
    QTest::newRow("letter case differs") << QByteArray("1.9.20b") << QByteArray("1.9.20B") << false;
    // "1.9.200" is longer than the board's label, so it cannot be its end.
    QTest::newRow("longer than the end") << QByteArray("1.9.20") << QByteArray("1.9.200") << false;
    // in the label, but not at its end
    QTest::newRow("inside the label") << QByteArray("1.9.20") << QByteArray("1.9.2") << false;
}

void TestFirmware::current_firmware_is_found_by_suffix()
{
    QFETCH(QByteArray, board);
    QFETCH(QByteArray, v);
    QFETCH(bool, current);
    FirmwareRig rig;
    rig.state.version = board;
    rig.Offer(v);
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    // The board's version shows in the build label before the check compares against it.
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: V=") + QString::fromLatin1(board));
    // Two No answers, one per check when both ask.
    rig.h.dialogs.Answers = {mrNo, mrNo};

    // Menu check first, then the silent one.
    form.CheckFirmwareNow(nullptr, false);
    form.CheckFirmwareNow(nullptr, true);

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    if (current) {
        // the silent check says nothing
        QCOMPARE(boxes.size(), 1);
        QVERIFY(IsBox(boxes[0], QStringLiteral("Update Check"),
                      QStringLiteral("You have the current Firmware\rv.") + QString::fromLatin1(v), mbOK));
    } else {
        // the question is asked in both modes
        QCOMPARE(boxes.size(), 2);
        for (const ScriptedDialogs::Call &box : boxes)
            QVERIFY(IsBox(box, QStringLiteral("Update"), Question(QStringLiteral("ulvarind-1.9.20.hex")), mbYes | mbNo));
    }
    QCOMPARE(rig.Log(), QStringList());
    // Answered No or found current: no download and no temporary file.
    QVERIFY(rig.server.RequestsFor(HexPath).isEmpty());
    QCOMPARE(rig.TempFiles(), QStringList());
}

void TestFirmware::question_names_the_file_also_when_silent_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("after the last slash") << QByteArray("http://h/a/b/fw-2.hex") << "fw-2.hex";
    QTest::newRow("after a backslash") << QByteArray("http://h/a/b\\c\\fw 3.hex") << "fw 3.hex";
    // An address ending in a slash gives an empty name, and the question still opens.
    QTest::newRow("no file part") << QByteArray("http://h/") << "";
}

void TestFirmware::question_names_the_file_also_when_silent()
{
    QFETCH(QByteArray, url);
    QFETCH(QString, name);
    FirmwareRig rig;
    // Size "10" and digests "A" and "B" never matter: both questions are answered No before any
    // download.
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", url, "10", "A", "B")));
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.h.dialogs.Answers = {mrNo, mrNo};

    form.CheckFirmwareNow(nullptr, false);
    form.CheckFirmwareNow(nullptr, true);

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    for (const ScriptedDialogs::Call &box : boxes)
        QVERIFY(IsBox(box, QStringLiteral("Update"), Question(name), mbYes | mbNo));
    // Both checks fetched the release text and nothing else.
    QCOMPARE(rig.server.RequestsFor(ReleasePath).size(), 2);
    QCOMPARE(rig.server.Requests().size(), 2);
    QCOMPARE(rig.TempFiles(), QStringList());
    QCOMPARE(rig.Log(), QStringList());
}

void TestFirmware::verified_download_goes_to_updater_then_is_deleted()
{
    FirmwareRig rig;
    // Exits 0 after 0.2 s, with no terminal to count.
    rig.updater.Install(0, QStringLiteral("0.2"), {});
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    rig.Offer("1.9.20", firmware);
    const QString target = rig.Target(QStringLiteral("1.9.20"));
    // a leftover of an earlier attempt is replaced
    {
        // Closed at the end of the scope, before the update; its content must not reach the
        // updater.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old download");
    }
    rig.h.dialogs.Answers = {mrYes};

    // Runs check, question, download, verification, capture, close and updater in one call.
    form.miCheckFirmwareNow->trigger();

    // the name in the temporary folder begins with a backslash
    QCOMPARE(QFileInfo(target).fileName(), QStringLiteral("\\ulvarind.1.9.20.hex"));
    // The updater got the download's own path.
    QCOMPARE(rig.updater.Args(), (QStringList{"1", target}));
    QCOMPARE(rig.updater.HexSeen(), firmware);
    // The captured lines still wait for the reidentification at this point.
    QCOMPARE(FormProbe::SettingsBuffer(form), Captured(true));
    // deleted once the updater has ended and the link has been reopened
    QCOMPARE(rig.TempFiles(), QStringList());
    // The target path, the success line, the byte count and the updater start, in that order.
    QCOMPARE(rig.Log().mid(0, 4), (QStringList{target, QStringLiteral("Download successful"),
                                               QStringLiteral("Downloaded File Size: %1").arg(firmware.size()),
                                               QStringLiteral("Running Updater")}));
    // The download address itself is not logged.
    QVERIFY(!rig.Log().contains(QStringLiteral("fetching url: ") + QString::fromLatin1(rig.HexUrl())));
    QVERIFY(form.Memo1->isHidden());
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(IsBox(boxes[0], QStringLiteral("Update"), Question(QStringLiteral("ulvarind-1.9.20.hex")), mbYes | mbNo));
    const QList<HttpServer::Request> downloads = rig.server.RequestsFor(HexPath);
    QCOMPARE(downloads.size(), 1);
    // A plain GET of the HEX path over HTTP/1.1.
    QCOMPARE(downloads[0].requestLine, "GET " + HexPath + " HTTP/1.1");
    QCOMPARE(QString::fromLatin1(downloads[0].Header("User-Agent")), Agent);
    // The reopened link identifies the board again.
    QVERIFY(rig.h.WaitIdentified());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
}

void TestFirmware::unverified_downloads_are_deleted_and_never_flashed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("checks");  // log lines after the size line

    const QString sha1 = QStringLiteral("SHA1 file check invalid");
    const QString sha256 = QStringLiteral("SHA256 file check invalid");
    // A size one byte off with matching digests logs no extra line: only failed digests are
    // logged.
    QTest::newRow("size differs") << "size" << QStringList();
    QTest::newRow("SHA-1 differs") << "sha1" << QStringList{sha1};
    QTest::newRow("SHA-256 differs") << "sha256" << QStringList{sha256};
    // Lower-case digests fail both checks, since they are compared with the upper-case form.
    QTest::newRow("lower-case digests") << "lower" << QStringList{sha1, sha256};
    // Missing digests fail too, so a file without them is not accepted.
    QTest::newRow("no digests") << "nodigests" << QStringList{sha1, sha256};
    // Nothing to compare and an empty body: the size line reads 0 and both digest checks fail.
    QTest::newRow("empty file, no size, no digests") << "empty" << QStringList{sha1, sha256};
    // The server announces the full length but sends 1000 bytes; the download is still reported
    // successful, then fails both digests.
    QTest::newRow("body cut short") << "short" << QStringList{sha1, sha256};
}

void TestFirmware::unverified_downloads_are_deleted_and_never_flashed()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, checks);
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    QByteArray firmware = Firmware();
    QByteArray size = QByteArray::number(firmware.size());
    QByteArray sha1 = Hex(firmware, QCryptographicHash::Sha1);
    QByteArray sha256 = Hex(firmware, QCryptographicHash::Sha256);
    HttpServer::Route route = HttpServer::Ok(firmware);
    // The byte count the log is expected to report, changed below by rows whose body differs.
    qint64 observed = firmware.size();
    if (kind == QLatin1String("size")) {
        size = QByteArray::number(firmware.size() + 1);
    } else if (kind == QLatin1String("sha1")) {
        sha1 = Hex("other", QCryptographicHash::Sha1);
    } else if (kind == QLatin1String("sha256")) {
        sha256 = Hex("other", QCryptographicHash::Sha256);
    } else if (kind == QLatin1String("lower")) {
        sha1 = sha1.toLower();
        sha256 = sha256.toLower();
    } else if (kind == QLatin1String("nodigests")) {
        // "-" leaves these keys out of the release text.
        sha1 = sha256 = "-";
    } else if (kind == QLatin1String("empty")) {
        route = HttpServer::Ok("");
        size = sha1 = sha256 = "-";
        observed = 0;
    } else if (kind == QLatin1String("short")) {
        // Announces the full length, sends only the first 1000 bytes.
        route = HttpServer::Truncated(firmware.left(1000), firmware.size());
        observed = 1000;
    }
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", rig.HexUrl(), size, sha1, sha256)));
    rig.server.SetRoute(HexPath, route);
    TBlockSerial *link = FormProbe::SerialPort(form);
    // A buffer that must survive, showing the update never reached its capture.
    FormProbe::SettingsBuffer(form) = QStringList{"c0=1,2,3,4"};
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    const QString target = rig.Target(QStringLiteral("1.9.20"));
    // Expected log: path, success line, size, then the row's failed checks.
    QCOMPARE(rig.Log(), (QStringList{target, QStringLiteral("Download successful"),
                                     QStringLiteral("Downloaded File Size: %1").arg(observed)}
                         << checks));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    // The question, then the Unverified notice.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"), Unverified, mbOK));
    QVERIFY(!rig.updater.Ran());
    // The rejected file is deleted.
    QCOMPARE(rig.TempFiles(), QStringList());
    // the update never started: link, poll timer and buffer as they were
    QCOMPARE(FormProbe::SerialPort(form), link);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::SettingsBuffer(form), QStringList{"c0=1,2,3,4"});
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmware::download_errors_keep_the_file_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");  // "*" ends a prefix
    QTest::addColumn<bool>("kept");        // the temporary file stays

    // A status other than 200 fails the download.
    QTest::newRow("not found") << "404" << "Unexpected response status code: 404" << true;
    // Redirects are not followed: "/elsewhere.hex" is never requested.
    QTest::newRow("redirect") << "redirect" << "Unexpected response status code: 302" << true;
    QTest::newRow("stall") << "stall" << "Timeout was reached: Operation too slow*" << true;
    QTest::newRow("local file address") << "file" << "Unsupported protocol*" << true;
    // Only here does no temporary file remain, since none could be created.
    QTest::newRow("temporary folder missing") << "nofolder" << "Unable to create file*" << false;
}

void TestFirmware::download_errors_keep_the_file()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, kept);
    const ShortStallLimit stall;
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    // The download address, replaced by a local file address in the "file" row.
    QByteArray url = rig.HexUrl();
    HttpServer::Route route = HttpServer::Ok(firmware);
    if (kind == QLatin1String("404"))
        route = HttpServer::Status(404, "<html>an error page</html>");
    else if (kind == QLatin1String("redirect"))
        route = HttpServer::Redirect(rig.server.Url(QStringLiteral("/elsewhere.hex")).toLatin1());
    else if (kind == QLatin1String("stall"))
        route = HttpServer::Stalled(firmware.left(5000), firmware.size());
    else if (kind == QLatin1String("file"))
        url = "file:///etc/hostname";
    else if (kind == QLatin1String("nofolder"))
        QVERIFY(QDir(rig.Temp()).removeRecursively());
    // Served in every row, so the empty request list below shows the redirect was not followed.
    rig.server.SetRoute("/elsewhere.hex", HttpServer::Ok(firmware));
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", url, QByteArray::number(firmware.size()),
                                                            Hex(firmware, QCryptographicHash::Sha1),
                                                            Hex(firmware, QCryptographicHash::Sha256))));
    rig.server.SetRoute(HexPath, route);
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    const QStringList log = rig.Log();
    QCOMPARE(log.size(), 1);
    const QString prefix = QStringLiteral("Web exception raised: ");
    // One log line: the network failure, prefixed like the release check's failures.
    QVERIFY(log[0].startsWith(prefix));
    const QString said = log[0].mid(prefix.size());
    QVERIFY2(message.endsWith(QLatin1Char('*')) ? said.startsWith(message.chopped(1)) : said == message, qPrintable(said));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"),
                  QStringLiteral("Downloaded file failed.\r") + said + QStringLiteral("\rUpdate Aborted, please retry"), mbOK));
    // The file stays after a failed download, except when it could not be created.
    QCOMPARE(QFileInfo::exists(rig.Target(QStringLiteral("1.9.20"))), kept);
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.server.RequestsFor("/elsewhere.hex").isEmpty());
    // The link is still open and polled: the download fails before the capture starts.
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QVERIFY(form.TimerRX->isActive());
}

void TestFirmware::updater_that_cannot_start_from_online_check()
{
    FirmwareRig rig;
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    // No updater installed, so the start fails after download and capture.
    rig.Offer("1.9.20");
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();
    QTest::qWait(300);

    const QString target = rig.Target(QStringLiteral("1.9.20"));
    // The failure as logged and shown: path in quotes and error code 2 for the missing file.
    const QString failure = QStringLiteral("Failed to execute \"") + UpdaterPath() + QStringLiteral("\", error code: 2");
    const QStringList log = rig.Log();
    QVERIFY(log.size() >= 2);
    QCOMPARE(log.mid(0, 4), (QStringList{target, QStringLiteral("Download successful"),
                                         QStringLiteral("Downloaded File Size: %1").arg(Firmware().size()),
                                         QStringLiteral("Running Updater")}));
    // This start failure goes the way of download failures: logged as a web exception and shown in
    // the Update box, with no error dialog.
    QCOMPARE(log.last(), QStringLiteral("Web exception raised: ") + failure);
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"),
                  QStringLiteral("Downloaded file failed.\r") + failure + QStringLiteral("\rUpdate Aborted, please retry"),
                  mbOK));
    QVERIFY(rig.h.dialogs.CallsOf("error").isEmpty());
    // The downloaded file is kept when the updater cannot start.
    QVERIFY(QFileInfo::exists(target));
    // The link stays closed and the captured lines stay in the buffer.
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QVERIFY(!rig.h.Board().Has("V?"));
    QCOMPARE(FormProbe::SettingsBuffer(form), Captured(true));
}

namespace {

// Returns empty for a missing or unreadable file, which the last test uses to tell that nothing
// was written.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

void TestFirmware::download_past_its_size_is_rejected_and_never_flashed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");  // announced; -1 leaves "size" out
    QTest::addColumn<QStringList>("checks");  // log lines after the size line
    const QStringList both{QStringLiteral("SHA1 file check invalid"), QStringLiteral("SHA256 file check invalid")};
    // The server repeats the firmware without end; 20000 is announced, so 20001 bytes are kept.
    QTest::newRow("endless") << "endless" << qint64(20000) << both;
    // the whole file came, so only its size gives it away
    QTest::newRow("one byte more than announced") << "longer" << qint64(Firmware().size() - 1) << QStringList();
    // Without a size, max(-1, 0) + 1 gives 1: the transfer stops at the first byte and both
    // digests fail.
    QTest::newRow("no size: any byte is too many") << "full" << qint64(-1) << both;
}

void TestFirmware::download_past_its_size_is_rejected_and_never_flashed()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QStringList, checks);
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    rig.server.SetRoute(ReleasePath, HttpServer::Ok(Release("1.9.20", rig.HexUrl(),
                                                            size < 0 ? QByteArray("-") : QByteArray::number(size),
                                                            Hex(firmware, QCryptographicHash::Sha1),
                                                            Hex(firmware, QCryptographicHash::Sha256))));
    // The endless route repeats the firmware; the other rows send it once.
    rig.server.SetRoute(HexPath, kind == QLatin1String("endless") ? HttpServer::Endless(firmware) : HttpServer::Ok(firmware));
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    // the transfer stops one byte past the announced size; the size check rejects it
    const qint64 kept = std::max<qint64>(size, 0) + 1;
    QCOMPARE(rig.Log(), (QStringList{rig.Target(QStringLiteral("1.9.20")), QStringLiteral("Download successful"),
                                     QStringLiteral("Downloaded File Size: %1").arg(kept)}
                         << checks));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"), Unverified, mbOK));
    QCOMPARE(rig.TempFiles(), QStringList());
    QVERIFY(!rig.updater.Ran());
    // Rejected before any capture: the link is still open and the board got nothing.
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmware::updater_input_is_the_null_device()
{
    FirmwareRig rig;
    // Exits at once, so only reading its input could take time.
    rig.updater.Install(0, QStringLiteral("0"));
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = rig.StartWithoutBoard();
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "firmware bytes")};
    // Yes to the update, then Yes to going on without a saber after the reopening.
    rig.h.dialogs.Answers = {mrYes, mrYes};

    form.miLoadFirmware->trigger();

    // its reading ended at once, at the end of the null device, not after the 5 s time-out
    QCOMPARE(rig.updater.InputSeen(), QByteArray("/dev/null"));
    QCOMPARE(rig.updater.InputRead(), QByteArray("0"));
    QVERIFY(rig.h.dialogs.CallsOf("error").isEmpty());
}

void TestFirmware::updater_start_failure_gives_the_system_error_number_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    // The codes are the system error numbers for a missing file and a denied execution; 127 is the
    // script's own exit status.
    QTest::newRow("missing") << "missing" << 2;
    // no execute bit at all: not even root may run it
    QTest::newRow("not executable") << "not executable" << 13;
    QTest::newRow("exit 127") << "exit 127" << 127;
}

void TestFirmware::updater_start_failure_gives_the_system_error_number()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    FirmwareRig rig;
    if (kind == QLatin1String("not executable"))
        rig.updater.Install(0, QStringLiteral("0"), {}, false);
    else if (kind == QLatin1String("exit 127"))
        rig.updater.Install(127, QStringLiteral("0"));
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = rig.StartWithoutBoard();
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "x")};
    rig.h.dialogs.Answers = {mrYes};

    form.miLoadFirmware->trigger();

    const QList<ScriptedDialogs::Call> errors = rig.h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    // The exact text: path in quotes, then the error number.
    QCOMPARE(errors[0].text, QStringLiteral("Failed to execute \"%1\", error code: %2").arg(UpdaterPath()).arg(code));
    // Only the 127 row ran the script at all.
    QCOMPARE(rig.updater.Ran(), kind == QLatin1String("exit 127"));
}

void TestFirmware::firmware_file_someone_else_can_reach_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refused");  // the failure's message, "<target>" its path; "" none

    const QString changed = QStringLiteral("File \"<target>\" was changed after its check");
    // Writes through the handle kept open must not reach what the updater reads.
    QTest::newRow("left writable by all, rewritten through a handle kept open") << "precreated" << "";
    QTest::newRow("a symbolic link to someone else's file") << "link" << "";
    // Swapping the file by rename, or rewriting it in place, after verification is caught and
    // refused.
    QTest::newRow("replaced by another file during the capture") << "replace" << changed;
    QTest::newRow("rewritten in place during the capture") << "rewrite" << changed;
    // A directory at the target's name cannot be deleted, and the check stops before any download.
    QTest::newRow("a folder in the way") << "folder" << "Unable to delete file \"<target>\": Is a directory";
}

void TestFirmware::firmware_file_someone_else_can_reach()
{
    QFETCH(QString, kind);
    QFETCH(QString, refused);
    FirmwareRig rig;
    rig.updater.Install(0, QStringLiteral("0"));
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QByteArray firmware = Firmware();
    // The same length as the firmware, so only the content differs.
    const QByteArray hostile = QByteArray(firmware.size(), 'X');
    rig.Offer("1.9.20", firmware);
    const QString target = rig.Target(QStringLiteral("1.9.20"));
    // The other file that the target links to in the "link" row.
    const QString theirs = rig.h.Folder() + QStringLiteral("/theirs.hex");
    // The expected message names the real target path.
    refused.replace(QStringLiteral("<target>"), target);

    // someone else's file under the name, with a handle they keep to write through later
    QFile planted(kind == QLatin1String("link") ? theirs : target);
    if (kind == QLatin1String("precreated") || kind == QLatin1String("link")) {
        QVERIFY(planted.open(QIODevice::ReadWrite));
        planted.write("an attacker's file");
        planted.flush();
        // 0x6666 sets Qt's read and write flags for owner, user, group and others, so anyone may
        // write the file.
        QVERIFY(planted.setPermissions(QFileDevice::Permissions(0x6666)));
        // owned by another user where this runs with the rights to say so
        Q_UNUSED(::chown(QFile::encodeName(planted.fileName()).constData(), 65534, 65534));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(theirs, target));
    } else if (kind == QLatin1String("folder")) {
        // A folder with something inside, at the target's name.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    }
    // while the settings are captured, after the download has been verified
    BoardState *state = &rig.state;
    // The board's "W?" arrives during the capture, after the download was verified; each row
    // changes the file at that moment.
    rig.h.Board().SetResponder([state, kind, target, hostile, &planted](const QByteArray &line) {
        if (line == "W?") {
            if (planted.isOpen()) {
                // Overwrites from the start through the handle kept since before the download.
                planted.seek(0);
                planted.write(hostile);
                planted.flush();
            } else if (kind == QLatin1String("replace")) {
                // Writes a whole file beside the target and renames it over the target, replacing
                // it.
                QFile other(target + QStringLiteral(".other"));
                if (other.open(QIODevice::WriteOnly))
                    other.write(hostile);
                other.close();
                ::rename(QFile::encodeName(other.fileName()).constData(), QFile::encodeName(target).constData());
            } else if (kind == QLatin1String("rewrite")) {
                // Opens the target itself and overwrites it in place.
                QFile same(target);
                if (same.open(QIODevice::ReadWrite))
                    same.write(hostile);
            }
        }
        // The usual replies, so the capture completes.
        return Respond(*state, line);
    });
    rig.h.dialogs.Answers = {mrYes};

    form.miCheckFirmwareNow->trigger();

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    // Without a refusal only the question opened; a refusal adds the failure box.
    QCOMPARE(boxes.size(), refused.isEmpty() ? 1 : 2);
    if (refused.isEmpty()) {
        // the updater got the bytes that were verified, whatever was written elsewhere
        QCOMPARE(rig.updater.HexSeen(), firmware);
        QCOMPARE(rig.TempFiles(), QStringList());
        // "theirs" has content only in the "link" row, where it is the planted file.
        QCOMPARE(ReadAll(theirs).isEmpty(), kind != QLatin1String("link"));
        // their writes went on, into a file the updater never saw
        QVERIFY(planted.seek(0));
        QCOMPARE(planted.readAll(), hostile);
        // The update went on to the reopening.
        QVERIFY(rig.h.WaitIdentified());
        return;
    }
    // Refused rows never ran the updater.
    QVERIFY(!rig.updater.Ran());
    QCOMPARE(rig.Log().last(), QStringLiteral("Web exception raised: ") + refused);
    QVERIFY(IsBox(boxes[1], QStringLiteral("Update"),
                  QStringLiteral("Downloaded file failed.\r") + refused + QStringLiteral("\rUpdate Aborted, please retry"), mbOK));
    // Only the folder row stops before the HEX request.
    QCOMPARE(rig.server.RequestsFor(HexPath).isEmpty(), kind == QLatin1String("folder"));
}

QTEST_MAIN(TestFirmware)
#include "test_firmware.moc"
