// The firmware file update: the file command and its question, the updater
// run without a link, and an updater that cannot start or reads its input.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QDateTime>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmwarerig.h"
#include "platform/paths.h"

namespace {

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// While it lives, this process's standard input is a pipe whose writing end
// stays open, as a terminal's would: a program that inherits it and reads it
// waits instead of meeting its end at once.
class PipeOnInput {
public:
    // Copies the current standard input aside first so the destructor can put it back. Held is set
    // only when the copy, the pipe and the move onto descriptor 0 all succeed; dup2 returns the
    // new descriptor, so success means 0. Both pipe ends are opened close-on-exec, but dup2 clears
    // that flag on descriptor 0, so a child inherits only the reading end as its input and never
    // the writing end.
    PipeOnInput()
    {
        saved = ::dup(0);
        if (saved >= 0 && ::pipe2(ends, O_CLOEXEC) == 0 && ::dup2(ends[0], 0) == 0)
            held = true;
    }
    // Puts the saved input back on descriptor 0 before closing the pipe ends. The process's own
    // input is then never left pointing at a closed pipe.
    ~PipeOnInput()
    {
        if (saved >= 0) {
            ::dup2(saved, 0);
            ::close(saved);
        }
        // An end still at -1 means pipe2 failed and there is nothing to close. Closing the reading
        // end here leaves descriptor 0 alone, because descriptor 0 already holds the restored
        // copy.
        for (int end : ends) {
            if (end >= 0)
                ::close(end);
        }
    }
    bool Held() const { return held; }

private:
    // The descriptor that was standard input before, or -1 if dup failed.
    int saved = -1;
    // The pipe's reading and writing ends; the writing end stays open for the object's whole life,
    // so a reader waits instead of seeing end of input.
    int ends[2] = {-1, -1};
    bool held = false;
};

}  // namespace

class TestFirmwareUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void firmware_commands_wait_for_a_long_operation();
    void file_command_cancelled_or_declined_changes_nothing_data();
    void file_command_cancelled_or_declined_changes_nothing();
    void update_without_link_runs_updater_at_once();
    void updater_that_cannot_start_from_file_command_data();
    void updater_that_cannot_start_from_file_command();
    void updater_input_is_the_null_device();
    void updater_start_failure_gives_the_system_error_number_data();
    void updater_start_failure_gives_the_system_error_number();
};

void TestFirmwareUpdate::initTestCase()
{
    // The application keeps running when its last window closes, so each test can create and
    // destroy its own form without ending the process.
    QApplication::setQuitOnLastWindowClosed(false);
    // the pauses checked here are the update's own, not the poll tick's
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

// With the long-operation flag set, each of the four firmware entry points must return before
// showing a box, logging, contacting the server, running the updater or writing to the board. The
// link must stay open.
void TestFirmwareUpdate::firmware_commands_wait_for_a_long_operation()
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

    QVERIFY(rig.Boxes().isEmpty());
    QCOMPARE(rig.Log(), QStringList());
    QVERIFY(rig.server.Requests().isEmpty());
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
}

void TestFirmwareUpdate::file_command_cancelled_or_declined_changes_nothing_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("dialog cancelled") << false;
    QTest::newRow("question answered No") << true;
}

// With chosen false the file dialog is cancelled and only the open box appears. With chosen true a
// file is picked and the question is answered No, giving two boxes.
void TestFirmwareUpdate::file_command_cancelled_or_declined_changes_nothing()
{
    QFETCH(bool, chosen);
    FirmwareRig rig;
    rig.updater.Install();
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    // The settings buffer is seeded so the test can show that neither path clears or refills it.
    FormProbe::SettingsBuffer(form) = QStringList{"c0=1,2,3,4"};
    TBlockSerial *link = FormProbe::SerialPort(form);
    // the upload switches multiple selection on in the shared dialog
    rig.h.dialogs.FileLists = {std::nullopt};
    form.btnUploadClick(form.btnUpload);
    rig.Mark();
    // The path mixes '/' and '\\'. The question names only the last part, so both separators count
    // as directory breaks.
    const QString path = QStringLiteral("/some/where\\ulvarind-1.9.20.hex");
    rig.h.dialogs.Files = {chosen ? std::optional<QString>(path) : std::nullopt};
    rig.h.dialogs.Answers = {mrNo};

    form.miLoadFirmware->trigger();

    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), chosen ? 2 : 1);
    QCOMPARE(boxes[0].kind, QStringLiteral("open"));
    QCOMPARE(boxes[0].caption, QStringLiteral("Select an Ulvarind Firmware HEX File"));
    // The open call's text joins the filter description, its pattern and the start folder with
    // '|'.
    QCOMPARE(boxes[0].text, QStringLiteral("Firmware HEX File|*.hex|") + ExecutableFolder() + QStringLiteral("firmware"));
    const TFileDialogSetup setup = rig.h.dialogs.FileSetups.last();
    QCOMPARE(setup.FileName, QString());
    QCOMPARE(setup.Options, ofFileMustExist | ofEnableSizing | ofDontAddToRecent);
    if (chosen)
        QVERIFY(IsBox(boxes[1], QStringLiteral("Update"), Question(QStringLiteral("ulvarind-1.9.20.hex")), mbYes | mbNo));
    // The only log line is the firmware folder; nothing after the dialog reached the log.
    QCOMPARE(rig.Log(), QStringList{ExecutableFolder() + QStringLiteral("firmware")});
    QCOMPARE(FormProbe::SerialPort(form), link);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::SettingsBuffer(form), QStringList{"c0=1,2,3,4"});
    QVERIFY(!rig.updater.Ran());
    QVERIFY(rig.h.Board().LineTexts().isEmpty());
}

void TestFirmwareUpdate::update_without_link_runs_updater_at_once()
{
    FirmwareRig rig;
    rig.updater.Install(0, QStringLiteral("0.1"));
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = rig.StartWithoutBoard();
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    const QString hex = HexFile(rig.h.Folder(), "firmware bytes");
    rig.h.dialogs.Files = {hex};
    rig.h.dialogs.Answers = {mrYes, mrYes};
    // The counts taken before the update let mid and LogSince look only at what this update adds.
    const qsizetype boxes = rig.h.dialogs.Calls.size();
    const qsizetype lines = rig.h.LogLines().size();
    QElapsedTimer run;
    run.start();
    const qint64 before = NowMs();

    form.DoFirmware(form.miLoadFirmware);

    // The updater must start within 450 ms of the command, which leaves no room for the capture,
    // the link close or the 250 ms pauses.
    QVERIFY2(rig.updater.StartedMs() - before < 450, "no capture, close or pauses without a link");
    // The whole call still takes at least 1500 ms, so the pause after the updater is kept even
    // without a link.
    QVERIFY(run.elapsed() >= 1500);
    QCOMPARE(rig.updater.Args(), (QStringList{"1", hex}));
    QCOMPARE(rig.updater.HexSeen(), QByteArray("firmware bytes"));
    QCOMPARE(rig.h.LogSince(lines), QStringList{ExecutableFolder() + QStringLiteral("firmware")});
    // the reopening scans again and asks whether to go on without a saber
    const QList<ScriptedDialogs::Call> calls = rig.h.dialogs.Calls.mid(boxes);
    // The three calls are the file dialog, the Update question and the reopening's no-ports box.
    QCOMPARE(calls.size(), 3);
    QVERIFY(IsBox(calls[1], QStringLiteral("Update"), Question(QStringLiteral("ulvarind 1.9.20.hex")), mbYes | mbNo));
    QVERIFY(calls[2].text.startsWith(QStringLiteral("No USB Sabers Ports Detected.")));
    QVERIFY(!rig.h.dialogs.EndedWith);
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
}

void TestFirmwareUpdate::updater_that_cannot_start_from_file_command_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not executable") << "not executable";
    QTest::newRow("exit 127") << "exit 127";
}

// The "missing" row installs no updater at all. The other rows install one that has no execute bit
// or that exits with 127.
void TestFirmwareUpdate::updater_that_cannot_start_from_file_command()
{
    QFETCH(QString, kind);
    FirmwareRig rig;
    if (kind == QLatin1String("not executable"))
        rig.updater.Install(0, QStringLiteral("0"), {}, false);
    else if (kind == QLatin1String("exit 127"))
        rig.updater.Install(127, QStringLiteral("0"));
    // Install can fail the test itself; returning here avoids running the form against a
    // half-installed updater.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "x")};
    rig.h.dialogs.Answers = {mrYes};

    form.miLoadFirmware->trigger();
    QVERIFY(rig.h.Settle());

    const QList<ScriptedDialogs::Call> errors = rig.h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].text.contains(QStringLiteral("Failed to execute \"") + UpdaterPath() + QLatin1Char('"')),
             qPrintable(errors[0].text));
    // no pause and no reopening after a failed start: the link stays closed
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(!rig.h.Board().Has("V?"));
    // kept for the next identification, once the user connects again
    QCOMPARE(FormProbe::SettingsBuffer(form), Captured(true));
}

void TestFirmwareUpdate::updater_input_is_the_null_device()
{
    // the tool's own input is not the null device, as when it is started from a terminal
    PipeOnInput input;
    // If the pipe could not be put on descriptor 0, the check below would not test an inherited
    // terminal-like input.
    QVERIFY(input.Held());
    struct stat own {};
    // Standard input must really be a FIFO before the run, so the null device seen by the updater
    // comes from the tool.
    QVERIFY(::fstat(0, &own) == 0 && S_ISFIFO(own.st_mode));
    FirmwareRig rig;
    rig.updater.Install(0, QStringLiteral("0"));
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = rig.StartWithoutBoard();
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "firmware bytes")};
    rig.h.dialogs.Answers = {mrYes, mrYes};

    form.miLoadFirmware->trigger();

    // its reading ended at once, at the end of the null device, not after the 5 s time-out
    QCOMPARE(rig.updater.InputSeen(), QByteArray("/dev/null"));
    QCOMPARE(rig.updater.InputRead(), QByteArray("0"));
    QVERIFY(rig.h.dialogs.CallsOf("error").isEmpty());
}

void TestFirmwareUpdate::updater_start_failure_gives_the_system_error_number_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    // Code 2 is ENOENT on Linux; 13 below is EACCES; 127 is the updater's own exit status.
    QTest::newRow("missing") << "missing" << 2;
    // no execute bit at all: not even root may run it
    QTest::newRow("not executable") << "not executable" << 13;
    QTest::newRow("exit 127") << "exit 127" << 127;
}

void TestFirmwareUpdate::updater_start_failure_gives_the_system_error_number()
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
    QCOMPARE(errors[0].text, QStringLiteral("Failed to execute \"%1\", error code: %2").arg(UpdaterPath()).arg(code));
    // Only the exit-127 row actually runs the updater. The other two fail before it starts, yet
    // all three give one error box with a code.
    QCOMPARE(rig.updater.Ran(), kind == QLatin1String("exit 127"));
}

QTEST_MAIN(TestFirmwareUpdate)
#include "test_firmwareupdate.moc"
