// The settings capture: Save All's traffic on the wire and the file it
// writes, the firmware update's capture, and a capture without a link.
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "filesharness.h"

namespace {

// The line every settings file must start with.
const QString SettingsHeader = QStringLiteral("#filetype=Velorante Saber Settings");

}  // namespace

class TestCapture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void save_all_captures_the_saber_in_wire_order_data();
    void save_all_captures_the_saber_in_wire_order();
    void firmware_capture_keeps_its_lines_and_the_poll_timer_off();
    void save_all_without_a_link_times_out_at_once();
};

void TestCapture::initTestCase()
{
    // Keeps the application running when a dialog or the form closes during a test.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestCapture::save_all_captures_the_saber_in_wire_order_data()
{
    QTest::addColumn<bool>("swingShown");
    QTest::addColumn<int>("expected");
    // Hidden swing gives 18 expected lines and shown swing gives 26. The stale count is how many
    // unread lines are already waiting when Save All starts.
    QTest::addColumn<int>("stale");  // late lines waiting when the capture starts

    QTest::newRow("swing hidden") << false << 18 << 1;
    QTest::newRow("swing shown") << true << 26 << 1;
    // the bank write's drop takes four lines, however many wait
    QTest::newRow("four stale lines") << false << 18 << 4;
}

void TestCapture::save_all_captures_the_saber_in_wire_order()
{
    QFETCH(bool, swingShown);
    QFETCH(int, expected);
    QFETCH(int, stale);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    SetRawDisplay(form, true);
    QVERIFY(h.Settle());
    SetBars(form, "main", {10, 20, 30, 40});
    SetBars(form, "clash", {1, 2, 3, 4});
    SetBars(form, "swing", {5, 6, 7, 8});
    QVERIFY(h.Settle());
    // The swing tab's visibility decides which expected count the capture uses.
    form.pageControl->SetTabVisible(form.TabSwing, swingShown);
    // The buffer is set here to check afterwards that Save All leaves it untouched.
    FormProbe::SettingsBuffer(form) = Pending;
    h.Board().ClearRecord();
    // a command already waiting, and late lines the bank write's drop takes away
    form.TimerRX->stop();
    FormProbe::CommandQueue(form) = {QStringLiteral("S?")};
    QStringList late;
    for (int i = 1; i <= stale; ++i)
        late << QStringLiteral("late%1").arg(i);
    h.Board().Send((late.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLatin1());
    // The late lines must be readable on the port before the capture starts.
    QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form)->CanReadEx(5); }));
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("saber")};
    form.miSaveAll->trigger();

    // The three page writes go first, then "B?". The command that was already waiting follows, and
    // after it come the capture's own queries.
    const Lines commands = {"c0=10,20,30,40", "f0=1,2,3,4", "w0=5,6,7,8", "B?", "S?", "c0?",
                            "f0?",            "w0?",        "w?",         "c?", "f?"};
    // the last query may still be on its way to the board when the count is reached
    QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= commands.size(); }));
    QCOMPARE(h.Board().LineTexts().mid(0, commands.size()), commands);
    // the replies in their order of arrival, cut at the expected count
    QStringList answered;
    // A second simulated board with the same colours answers the same queries, giving the replies
    // in the order the real one sends them. The three writes are skipped.
    SimulatedBoard shadow;
    shadow.Colours[0][0] = "10,20,30,40";
    shadow.Colours[0][1] = "1,2,3,4";
    shadow.Colours[0][2] = "5,6,7,8";
    for (const QByteArray &command : commands.mid(3)) {
        for (const QByteArray &line : FilesHarness::WholeSaber(shadow, command).split('\n')) {
            if (!line.isEmpty())
                answered << QString::fromLatin1(line);
        }
    }
    // The file is the header plus the first expected - 1 replies. For 18 lines that is the header
    // and 17 replies. Splitting on the final newline adds one empty string at the end.
    QStringList file = QStringList{SettingsHeader} + answered.mid(0, expected - 1);
    QCOMPARE(QString::fromLatin1(Contents(h.Path("saber.ulvarindSettings"))).split(QLatin1Char('\n')),
             file + QStringList{QString()});
    QCOMPARE(FilesIn(h.Documents()), QStringList{"saber.ulvarindSettings"});

    const QStringList log = h.LogSince(before);
    // The late lines reach the log but never the file, since they are dropped before the capture
    // reads replies.
    for (const QString &line : late) {
        QVERIFY2(log.contains(line), qPrintable(line));
        QVERIFY2(!file.contains(line), qPrintable(line));
    }
    const QStringList progress = ProgressLines(log);
    // The progress lines must count up to the expected total, and the last one must read that
    // total over itself.
    QVERIFY2(PassesCountUp(progress, expected), qPrintable(progress.join(QLatin1Char(' '))));
    QVERIFY(progress.last().startsWith(QStringLiteral("#%1/%1 : ").arg(expected)));
    QCOMPARE(h.dialogs.CallsOf("message").size(), 0);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    // the poll timer is back and handles the lines beyond the count
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(h.Settle());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
}

void TestCapture::firmware_capture_keeps_its_lines_and_the_poll_timer_off()
{
    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    form.pageControl->SetTabVisible(form.TabSwing, false);
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    // the firmware update's parts, as the window's header shows them
    const TForm1::TSettingsCapture parts{.WriteBankFirst = false,
                                         .Header = {},
                                         .Queries = {"W?", "C?", "F?"},
                                         .Expected = 17,
                                         .ExpectedWithSwing = 25,
                                         .TimeoutLog = "Firmware update aborted",
                                         .TimeoutText = "Saving data from saber timed out,\r\rFirmware update aborted.",
                                         .PollTimerOnWhenCompleted = false};
    QStringList &buffer = FormProbe::SettingsBuffer(form);
    buffer = Pending;

    // The capture is called directly and fills the given buffer in place. The swing tab is hidden,
    // so 17 lines are expected, not 25.
    QCOMPARE(form.CaptureSettings(parts, buffer), TForm1::TCaptureOutcome::Completed);

    QCOMPARE(buffer.size(), 17);
    // The first reply answers "B?" and the second answers "W?".
    QCOMPARE(buffer.first(), QStringLiteral("B=0"));
    QCOMPARE(buffer.at(1), QStringLiteral("w0=0,0,0,0"));
    QVERIFY(!form.TimerRX->isActive());
    QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= 4; }));
    QCOMPARE(h.Board().LineTexts().mid(0, 4), (Lines{"B?", "W?", "C?", "F?"}));
    QVERIFY(PassesCountUp(ProgressLines(h.LogSince(before)), 17));
}

void TestCapture::save_all_without_a_link_times_out_at_once()
{
    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("none.ulvarindSettings")};
    form.miSaveAllClick(nullptr);

    const QStringList log = h.LogSince(before);
    QCOMPARE(log.first(), QStringLiteral(">> B?"));
    // Without a link, the one "B?" send is followed by 4096 progress lines that never pass the
    // first of 18. Two timeout lines come last.
    QCOMPARE(log.size(), 1 + 4096 + 2);
    QCOMPARE(log.at(1), QStringLiteral("#1/18 : 1"));
    QCOMPARE(log.at(4096), QStringLiteral("#1/18 : 4096"));
    QCOMPARE(log.mid(4097), (QStringList{"Saving data from saber timed out.", "Save settings aborted."}));
    const QList<ScriptedDialogs::Call> boxes = h.dialogs.CallsOf("message");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("Save Saber Settings"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Saving data from saber timed out,\r\rSave settings aborted."));
    QCOMPARE(boxes.at(0).buttons, int(mbOK));
    // A timed-out capture shows one OK box and writes no file.
    QCOMPARE(FilesIn(h.Documents()), QStringList());
}

QTEST_MAIN(TestCapture)
#include "test_capture.moc"
