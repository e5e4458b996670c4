// Faults during a settings capture: the board unplugged, answering noise,
// flooding bytes without a line end, or silent. The capture must end by
// itself, the window's events must run in every pass, and the window must
// then work with a good board.
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <atomic>
#include <thread>

#include "formharness.h"
#include "linkfaults.h"
#include "wholesaber.h"

class TestCaptureFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void faults_during_a_settings_capture_data();
    void faults_during_a_settings_capture();
};

void TestCaptureFaults::initTestCase()
{
    // what is checked here follows the start-up, at the designed tick
    FormHarness::SetStartPollInterval(FormHarness::FastPollMs);
}

void TestCaptureFaults::faults_during_a_settings_capture_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("completes");
    // the board goes once it has the first whole-saber query
    QTest::newRow("unplugged") << "unplugged" << false;
    // the capture counts lines and does not look at them
    QTest::newRow("noise lines") << "noise" << true;
    QTest::newRow("flood without line end") << "flood" << true;
    QTest::newRow("silence") << "silence" << false;
}

void TestCaptureFaults::faults_during_a_settings_capture()
{
    QFETCH(QString, fault);
    QFETCH(bool, completes);
    // the board's thread reads these until the harness ends it
    const QByteArray noise("\x01\xff\x7f\x80 ~~\x1b[2J", 10);
    std::atomic<bool> faulty{false};
    FormHarness h;
    SimulatedBoard &simulated = h.Simulate();
    FakeBoard &board = h.Board();
    board.SetResponder([&](const QByteArray &line) -> QByteArray {
        if (!faulty)
            return WholeSaberReply(simulated, line);
        if (fault == QLatin1String("unplugged") && line == "w?")
            QMetaObject::invokeMethod(qApp, [&board] { board.HangUp(); }, Qt::QueuedConnection);
        if (fault == QLatin1String("noise"))
            return QByteArray(noise + '\n').repeated(8);
        if (fault == QLatin1String("silence"))
            return {};
        return WholeSaberReply(simulated, line);
    });
    // the board is identified as a good one first, so the capture writes the bank too
    QVERIFY(h.StartIdentified());
    faulty = true;
    TForm1 &form = h.Form();
    const QString path = h.Folder() + QStringLiteral("/saber.ulvarindSettings");
    h.dialogs.Calls.clear();
    const qsizetype before = h.LogLines().size();

    // a board streaming bytes without a line end while the capture reads
    std::atomic<bool> flooding{fault == QLatin1String("flood")};
    std::thread flood([&] {
        QElapsedTimer t;
        t.start();
        while (flooding && t.elapsed() < 1500) {
            board.Send(QByteArray(512, 'A'));
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        if (flooding)
            board.Send("\n");
    });
    StallProbe stalls;
    h.dialogs.Files << path;
    form.miSaveAll->trigger();
    const qint64 stall = stalls.Longest();
    flooding = false;
    flood.join();

    // the window's events ran in every pass, and the capture ended by itself
    QVERIFY2(stall < AllowedStallMs, qPrintable(QStringLiteral("stalled %1 ms").arg(stall)));
    QVERIFY(!FormProbe::LongOperationRunning(form));
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    const QStringList log = h.LogSince(before);
    QList<ScriptedDialogs::Call> calls = h.dialogs.Calls;
    QCOMPARE(calls.takeFirst().kind, QStringLiteral("save"));
    QFile file(path);
    if (completes) {
        QVERIFY(calls.isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // the header, the replies up to the count, and the end of the last line
        const int expected = form.pageControl->TabVisible(form.TabSwing) ? 26 : 18;
        QCOMPARE(lines.size(), expected + 1);
        QCOMPARE(lines.first(), QByteArray("#filetype=Velorante Saber Settings"));
        if (fault == QLatin1String("noise"))
            QCOMPARE(lines.mid(1, expected - 1), QList<QByteArray>(expected - 1, noise));
    } else {
        // the capture's own time-out box, and no other
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, QStringLiteral("message"));
        QCOMPARE(calls[0].caption, QStringLiteral("Save Saber Settings"));
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{"Saving data from saber timed out.", "Save settings aborted."}));
        QVERIFY(!file.exists());
    }
    // after the capture the poll timer reads the link again, or finds it gone
    QVERIFY(LongestStall(600) < AllowedStallMs);
    QCOMPARE(h.dialogs.Calls.size(), completes ? 1 : 2);

    if (!board.HungUp())
        board.HangUp();
    SpareBoard spare(h);
    RescanOnto(h, spare);
}

QTEST_MAIN(TestCaptureFaults)
#include "test_capturefaults.moc"
