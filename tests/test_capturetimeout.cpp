// A capture of a board that never answers enough lines: it waits out its
// 4096 passes of a 10 ms read each, then times out. Each row runs as a test
// of its own, so the two waits run side by side: tests/CMakeLists.txt names
// every row, and a row added here must be named there too.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "filesharness.h"

class TestCaptureTimeout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void save_all_of_a_silent_board_times_out_data();
    void save_all_of_a_silent_board_times_out();
};

void TestCaptureTimeout::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestCaptureTimeout::save_all_of_a_silent_board_times_out_data()
{
    QTest::addColumn<bool>("lastLineOnLastPass");
    QTest::newRow("silent") << false;
    QTest::newRow("count reached by the last pass") << true;
}

void TestCaptureTimeout::save_all_of_a_silent_board_times_out()
{
    QFETCH(bool, lastLineOnLastPass);

    FilesHarness h;
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    QVERIFY(h.Settle());
    // a board that never identifies itself; the other variant gives all but one line at once
    if (lastLineOnLastPass) {
        QByteArray sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen += "line" + QByteArray::number(i) + "\n";
        board.Answer("B?", sixteen);
    }
    board.ClearRecord();
    FormProbe::SettingsBuffer(form) = Pending;
    const qsizetype before = h.LogLines().size();

    // The last line arrives during the events of pass 4096, ready for its read.
    QTimer lastPass;
    lastPass.setInterval(0);
    bool sent = false;
    connect(&lastPass, &QTimer::timeout, this, [&] {
        if (!lastLineOnLastPass || sent || form.Memo1->Lines().last() != QLatin1String("#17/18 : 4095"))
            return;
        sent = true;
        board.Send("last\n");
        QVERIFY(QTest::qWaitFor([&] { return FormProbe::SerialPort(form)->CanReadEx(1); }));
    });
    lastPass.start();

    h.dialogs.Files = {h.Path("silent.ulvarindSettings")};
    form.miSaveAllClick(nullptr);
    lastPass.stop();

    const QStringList log = h.LogSince(before);
    const QStringList progress = ProgressLines(log);
    QCOMPARE(progress.size(), 4096);
    QVERIFY(PassesCountUp(progress, 18));
    QCOMPARE(progress.last(), lastLineOnLastPass ? QStringLiteral("#18/18 : 4096") : QStringLiteral("#1/18 : 4096"));
    QCOMPARE(log.mid(log.size() - 2), (QStringList{"Saving data from saber timed out.", "Save settings aborted."}));
    const QList<ScriptedDialogs::Call> boxes = h.dialogs.CallsOf("message");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("Save Saber Settings"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Saving data from saber timed out,\r\rSave settings aborted."));
    QCOMPARE(boxes.at(0).type, TMsgDlgType::mtConfirmation);
    QCOMPARE(FilesIn(h.Documents()), QStringList());
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    // not identified: no bank write, only the queries, one per pass
    QCOMPARE(board.LineTexts(), (Lines{"B?", "w?", "c?", "f?"}));
    QVERIFY(form.TimerRX->isActive());
    // the poll timer sends what is queued after the capture
    form.PushLn(QStringLiteral("S?"));
    QVERIFY(h.WaitFor([&] { return board.Has("S?"); }));
}

QTEST_MAIN(TestCaptureTimeout)
#include "test_capturetimeout.moc"
