// The firmware update with a link: the settings capture, the link closed
// for the updater, the pauses, the reopening, and the captured lines replayed
// (or not) at the next identification.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "firmwarerig.h"
#include "platform/paths.h"

namespace {

// A board time as wall-clock milliseconds, the clock the stub updater writes.
qint64 WallMs(FakeBoard::Clock::time_point at)
{
    const auto offset = std::chrono::system_clock::now().time_since_epoch() - FakeBoard::Clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch() + offset).count();
}

}  // namespace

class TestFirmwareReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void update_captures_closes_runs_updater_and_replays_data();
    void update_captures_closes_runs_updater_and_replays();
    void capture_that_times_out_runs_no_updater_data();
    void capture_that_times_out_runs_no_updater();
    void update_after_a_failed_start_replays_none_of_its_lines();
};

void TestFirmwareReplay::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // the pauses checked here are the update's own, not the poll tick's
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestFirmwareReplay::update_captures_closes_runs_updater_and_replays_data()
{
    QTest::addColumn<bool>("swing");
    QTest::newRow("swing page hidden: 17 lines") << false;
    QTest::newRow("swing page shown: 25 lines") << true;
}

void TestFirmwareReplay::update_captures_closes_runs_updater_and_replays()
{
    QFETCH(bool, swing);
    FirmwareRig rig;
    QVERIFY(rig.StartOnBoard());
    rig.updater.Install(1, QStringLiteral("0.4"), rig.Terminal());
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
    qsizetype requests = -1;
    bool pollingInCapture = true;
    QTimer::singleShot(0, &form, [&] {
        // also while three commands wait in the queue
        pollingInCapture = form.TimerRX->isActive() || FormProbe::CommandQueue(form).isEmpty();
        form.miLoadFirmwareClick(form.miLoadFirmware);
        form.miCheckFirmwareNowClick(form.miCheckFirmwareNow);
        form.CheckFirmwareNow(nullptr, true);
        opened = rig.h.dialogs.CallsOf("open").size();
        requests = rig.server.Requests().size();
    });

    form.miLoadFirmware->trigger();

    QCOMPARE(opened, 1);
    QCOMPARE(requests, 0);
    QVERIFY(!pollingInCapture);
    QVERIFY(rig.h.dialogs.CallsOf("error").isEmpty());
    // captured reply lines only, kept across the updater run and the reopening
    const QStringList captured = Captured(swing, "S=4711\n");
    QCOMPARE(FormProbe::SettingsBuffer(form), captured);
    // the updater got the one path, while the tool had the terminal closed
    QCOMPARE(rig.updater.Args(), (QStringList{"1", hex}));
    QCOMPARE(rig.updater.HexSeen(), firmware);
    QCOMPARE(rig.updater.TerminalOpenCount(), 1);

    QVERIFY(rig.h.WaitFor([&] { return rig.h.Board().Has("V?"); }));
    std::vector<FakeBoard::Received> wire = rig.h.Board().Lines();
    QList<QByteArray> texts = rig.h.Board().LineTexts();
    QCOMPARE(texts.mid(0, 6), (QList<QByteArray>{"B?", "S?", "W?", "C?", "F?", "V?"}));
    QVERIFY2(rig.updater.StartedMs() - WallMs(wire[4].at) >= 500, "two pauses of 250 ms before the updater");
    QVERIFY2(WallMs(wire[5].at) - rig.updater.EndedMs() >= 1500, "1500 ms after the updater");

    const QStringList log = rig.Log();
    const QString expected = QString::number(captured.size());
    QCOMPARE(log.mid(0, 2), (QStringList{ExecutableFolder() + QStringLiteral("firmware"), QStringLiteral(">> B?")}));
    QStringList progress;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1Char('#')))
            progress << line;
    }
    QVERIFY(progress.size() >= captured.size());
    for (qsizetype pass = 0; pass < progress.size(); ++pass) {
        const QStringList parts = progress[pass].split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 3);
        QVERIFY2(parts[0].endsWith(QLatin1Char('/') + expected) && parts[2] == QString::number(pass + 1),
                 qPrintable(progress[pass]));
    }
    QCOMPARE(progress.last().section(QLatin1Char('/'), 0, 0), QLatin1Char('#') + expected);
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
    replay << "SAVE" << "S?" << "B?" << "LIST?";
    QCOMPARE(texts.mid(6, replay.size()), replay);
    QCOMPARE(texts.count("SAVE"), 1);
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(form.TimerRX->isActive());
}

void TestFirmwareReplay::capture_that_times_out_runs_no_updater_data()
{
    QTest::addColumn<bool>("disconnected");
    QTest::newRow("board silent") << false;
    // the link object stays with its port closed: nothing goes out or comes in
    QTest::newRow("port disconnected") << true;
}

void TestFirmwareReplay::capture_that_times_out_runs_no_updater()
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
    TBlockSerial *link = FormProbe::SerialPort(form);
    rig.h.dialogs.Files = {HexFile(rig.h.Folder(), "x")};
    rig.h.dialogs.Answers = {mrYes};

    form.miLoadFirmware->trigger();

    const QStringList log = rig.Log();
    QVERIFY(log.size() >= 3);
    QCOMPARE(log.mid(log.size() - 3), (QStringList{QStringLiteral("#0/25 : 4096"),
                                                  QStringLiteral("Saving data from saber timed out."),
                                                  QStringLiteral("Firmware update aborted")}));
    QVERIFY(log.contains(QStringLiteral(">> W?")));
    const QList<ScriptedDialogs::Call> boxes = rig.Boxes();
    QCOMPARE(boxes.size(), 3);
    QVERIFY(IsBox(boxes[2], QStringLiteral("Save Saber Settings"),
                  QStringLiteral("Saving data from saber timed out,\r\rFirmware update aborted."), mbOK));
    QVERIFY(!rig.updater.Ran());
    QCOMPARE(FormProbe::SerialPort(form), link);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    QCOMPARE(rig.h.Board().LineTexts(),
             disconnected ? QList<QByteArray>() : (QList<QByteArray>{"B?", "W?", "C?", "F?"}));
}

void TestFirmwareReplay::update_after_a_failed_start_replays_none_of_its_lines()
{
    FirmwareRig rig;
    QVERIFY(rig.StartOnBoard());
    TForm1 &form = rig.h.Form();
    const QString hex = HexFile(rig.h.Folder(), "x");
    rig.h.dialogs.Files = {hex, hex};
    rig.h.dialogs.Answers = {mrYes, mrYes};
    // no updater yet: the first update captures, closes the link and fails to start it
    form.miLoadFirmware->trigger();
    QCOMPARE(rig.h.dialogs.CallsOf("error").size(), 1);
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    const QStringList stale = FormProbe::SettingsBuffer(form);
    QVERIFY(!stale.isEmpty());

    // the second update, started without a link, empties the buffer first:
    // the flashed board gets none of the first update's lines back
    rig.updater.Install(0, QStringLiteral("0.1"));
    if (QTest::currentTestFailed())
        return;
    rig.h.Board().ClearRecord();
    form.miLoadFirmware->trigger();

    QCOMPARE(rig.updater.Args(), (QStringList{"1", hex}));
    QVERIFY(rig.h.WaitIdentified());
    QVERIFY(rig.h.Settle());
    const QList<QByteArray> wire = rig.h.Board().LineTexts();
    // a replay would come straight after the identification, ended by "SAVE"
    QCOMPARE(wire.mid(0, 2), (QList<QByteArray>{"V?", "S?"}));
    QVERIFY(!wire.contains("SAVE"));
    // the colour lines; the live bank's "B=3" the window sends itself when it selects the bank
    QCOMPARE(stale.first(), QStringLiteral("B=3"));
    for (const QString &line : stale.mid(1))
        QVERIFY2(!wire.contains(line.toLatin1()), qPrintable(line));
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    QCOMPARE(rig.h.dialogs.CallsOf("error").size(), 1);
}

QTEST_MAIN(TestFirmwareReplay)
#include "test_firmwarereplay.moc"
