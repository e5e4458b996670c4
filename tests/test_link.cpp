// The saber link as the window drives it: identification query on opening,
// the queue draining one line per tick, reply framing and time-outs.
#include <QTest>
#include <QTimer>

#include "formharness.h"

class TestLink : public QObject {
    Q_OBJECT

private slots:
    void opening_sends_identification_query();
};

void TestLink::opening_sends_identification_query()
{
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    const auto started = FakeBoard::Clock::now();
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }, 1000));
    QVERIFY(board.Lines().front().at - started < std::chrono::seconds(1));
    QCOMPARE(form.Memo1->Lines(), (QStringList{"-----------------", "Opening " + h.Devices() + "/cu.usbmodemTEST",
                                               "Port Open", ">> V?"}));
}

QTEST_MAIN(TestLink)
#include "test_link.moc"
