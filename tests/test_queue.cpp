// The command queue against boards that flood it: the queries a board's line
// asks for are queued once while the same ones wait, the queue has a bound,
// and the user's own commands always go out, in order.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include "formharness.h"
#include "linkfaults.h"
#include "linkrig.h"

namespace {

// A window that a board answering nothing has identified, its queries gone out.
TForm1 &StartIdentifiedQuiet(FormHarness &h)
{
    TForm1 &form = StartLinked(h);
    h.Board().Send("V=1.9.16\n");
    if (!h.WaitFor([&] { return h.Board().Has("LIST?") && FormProbe::CommandQueue(form).isEmpty(); }, 3000))
        QTest::qFail("the identification's queries never went out", __FILE__, __LINE__);
    return form;
}

// The board sends a line and one poll tick run by hand dispatches it, the
// queue untouched until then; the tick then sends the queue's first line.
void DispatchByHand(FormHarness &h, TForm1 &form, const QByteArray &line)
{
    h.Board().Send(line);
    // the bytes waiting in the link, no tick run meanwhile
    if (!h.WaitFor([&] { return FormProbe::SerialPort(form)->CanReadEx(0); }, 3000))
        QTest::qFail("the board's line never reached the link", __FILE__, __LINE__);
    Tick(form);
}

QString QueueFullLine(const QString &dropped)
{
    return QStringLiteral("Command queue full at %1 commands: \"%2\" is dropped, and so is every command queued "
                          "until it has room.")
        .arg(TForm1::MaxQueuedCommands)
        .arg(dropped);
}

}  // namespace

class TestQueue : public QObject {
    Q_OBJECT

private slots:
    void board_line_again_queues_its_queries_once_data();
    void board_line_again_queues_its_queries_once();
    void identification_again_among_other_commands_data();
    void identification_again_among_other_commands();
    void flood_of_identifications_keeps_the_queue_short();
    void queue_past_its_bound_drops_and_says_so_once();
    void equal_commands_the_user_gives_all_go_out_in_order();
};

void TestQueue::board_line_again_queues_its_queries_once_data()
{
    QTest::addColumn<QByteArray>("line");     // sent twice
    QTest::addColumn<QByteArray>("waitFor");  // the query on the wire before the second; empty: both in one pass
    QTest::addColumn<QList<QByteArray>>("wire");

    const QByteArray identification = "V=1.9.16\n";
    const QList<QByteArray> identify = {"S?", "B?", "LIST?"};
    QTest::newRow("identification while its queries wait") << identification << QByteArray() << identify;
    QTest::newRow("identification after its first query went out")
        << identification << QByteArray("S?") << identify + identify;
    QTest::newRow("identification after its queries went out")
        << identification << QByteArray("LIST?") << identify + identify;

    const QByteArray listing = "Files on memory:\non.raw 12\nMemory Size: 16777216\n";
    const QList<QByteArray> sounds = {"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"};
    QTest::newRow("listing while its queries wait") << listing << QByteArray() << sounds;
    QTest::newRow("listing after its first query went out") << listing << QByteArray("sON?") << sounds + sounds;

    const QList<QByteArray> bank = {"c3?", "f3?", "w3?", "B=3"};
    QTest::newRow("live bank while its queries wait") << QByteArray("B=3\n") << QByteArray() << bank;
    // the board's answer to the "B=3" sent runs the rule again
    QTest::newRow("live bank after its queries went out") << QByteArray("B=3\n") << QByteArray("B=3") << bank + bank;
}

void TestQueue::board_line_again_queues_its_queries_once()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, waitFor);
    QFETCH(QList<QByteArray>, wire);

    FormHarness h;
    TForm1 &form = StartIdentifiedQuiet(h);
    FakeBoard &board = h.Board();
    board.ClearRecord();
    const qsizetype logBefore = form.Memo1->LineCount();
    if (waitFor.isEmpty()) {
        // nothing goes out between the two
        board.Send(line + line);
    } else {
        board.Send(line);
        QVERIFY(h.WaitFor([&] { return board.Has(waitFor); }, 3000));
        board.Send(line);
    }
    const QString last = QString::fromLatin1(line.split('\n').at(line.count('\n') - 1));
    QVERIFY(h.WaitFor([&] { return form.Memo1->Lines().mid(logBefore).count(last) == 2; }, 3000));
    QVERIFY(h.Settle());
    QCOMPARE(board.LineTexts(), wire);
}

void TestQueue::identification_again_among_other_commands_data()
{
    // run in order, the poll timer off throughout: "bank" the user's choice of
    // bank 3, "refresh" Refresh Lists, "tick" one poll tick, anything else a
    // line of the board that one tick dispatches (that tick then sends a line)
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QByteArray>>("wire");

    const QList<QByteArray> identify = {"S?", "B?", "LIST?"};
    const QList<QByteArray> bank = {"c3?", "f3?", "w3?", "B=3"};
    // the user's "LIST?" ends the queue as the identification's own would
    QTest::newRow("behind the user's bank choice and Refresh Lists")
        << QStringList{"bank", "refresh", "V=1.9.16"} << bank + QList<QByteArray>{"LIST?"} + identify;
    QTest::newRow("behind Refresh Lists alone")
        << QStringList{"refresh", "V=1.9.16"} << QList<QByteArray>{"LIST?"} + identify;
    QTest::newRow("behind the rest of the last identification's queries and Refresh Lists")
        << QStringList{"V=1.9.16", "refresh", "V=1.9.16"} << identify + QList<QByteArray>{"LIST?"} + identify;
    QTest::newRow("behind the last identification's LIST? and two bank choices")
        << QStringList{"V=1.9.16", "tick", "bank", "bank", "V=1.9.16"}
        << identify + bank + bank + identify;
    // the other side: queries that still wait whole, commands before and
    // after them, are not queued again
    QTest::newRow("while its queries wait between the user's commands")
        << QStringList{"bank", "V=1.9.16", "refresh", "V=1.9.16"} << bank + identify + QList<QByteArray>{"LIST?"};
    QTest::newRow("while its queries wait behind the user's commands")
        << QStringList{"bank", "refresh", "V=1.9.16", "V=1.9.16"} << bank + QList<QByteArray>{"LIST?"} + identify;
}

void TestQueue::identification_again_among_other_commands()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<QByteArray>, wire);

    // the ticks that matter are run by hand; the others need no pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
    const auto designedTick = qScopeGuard([] { FormHarness::SetPollInterval(0); });
    FormHarness h;
    TForm1 &form = StartIdentifiedQuiet(h);
    FakeBoard &board = h.Board();
    board.ClearRecord();
    form.TimerRX->stop();
    for (const QString &step : steps) {
        if (step == QLatin1String("bank")) {
            form.ComboBank->setCurrentIndex(3);
            emit form.ComboBank->activated(3);
        } else if (step == QLatin1String("refresh")) {
            form.btnRefreshListsClick(form.btnRefreshLists);
        } else if (step == QLatin1String("tick")) {
            Tick(form);
        } else {
            DispatchByHand(h, form, step.toLatin1() + '\n');
        }
        // queuing switched it on; the next step alone decides what goes out
        form.TimerRX->stop();
    }
    // the rest goes out one line a tick, as the timer would send it
    while (!FormProbe::CommandQueue(form).isEmpty())
        Tick(form);
    QVERIFY(h.Settle());
    QCOMPARE(board.LineTexts(), wire);
}

void TestQueue::flood_of_identifications_keeps_the_queue_short()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // shown with its log, as a user watching it would have it
    form.miDebugClick(form.miDebug);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const qsizetype logBefore = form.Memo1->LineCount();

    qsizetype longest = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this,
            [&] { longest = std::max(longest, FormProbe::CommandQueue(form).size()); });
    probe.start(5);
    StallProbe stalls;
    // as fast as the link takes them, each answered as a real board answers
    // the queries it brings
    h.Board().StartStream([](qint64) { return QByteArray("V=1.9.16\n"); }, 5000);
    QVERIFY(h.WaitFor([&] { return !h.Board().Streaming(); }, 20000));
    const qint64 identifications = h.Board().EndStream();
    QVERIFY2(identifications > 1000, qPrintable(QString::number(identifications)));
    // the figure itself is the benchmark's; this allows for a loaded machine
    QVERIFY2(stalls.Longest() < AllowedStallMs, qPrintable(QStringLiteral("stalled %1 ms").arg(stalls.Longest())));

    // The terminal is far faster than the saber's 115,200 baud: what its
    // buffers still hold is read at the dispatcher's pace, and the board's
    // answers behind it queue no more than a few queries.
    QVERIFY(h.Settle(400, 60000));
    // the user picks a bank once the flood is over; it goes out at once
    form.ComboBank->setCurrentIndex(3);
    emit form.ComboBank->activated(3);
    QVERIFY(h.WaitFor([&] { return h.Board().Has("B=3"); }, 5000));
    // each identification's queries answered the ones after it: nothing was dropped
    QVERIFY2(longest <= 30, qPrintable(QStringLiteral("the queue held %1 commands").arg(longest)));
    for (const QString &line : h.LogSince(logBefore))
        QVERIFY2(!line.startsWith(QLatin1String("Command queue full")), qPrintable(line));
}

void TestQueue::queue_past_its_bound_drops_and_says_so_once()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    const qsizetype logBefore = form.Memo1->LineCount();
    QStringList queued;
    for (int i = 0; i < TForm1::MaxQueuedCommands + 50; ++i) {
        const QString line = QStringLiteral("c%1?").arg(i);
        form.PushLn(line);
        if (i < TForm1::MaxQueuedCommands)
            queued << line;
    }
    QCOMPARE(FormProbe::CommandQueue(form), queued);
    const QString full = QueueFullLine(QStringLiteral("c%1?").arg(TForm1::MaxQueuedCommands));
    QCOMPARE(form.Memo1->Lines().mid(logBefore), QStringList{full});

    // one goes out, one more fits; still full, and no second line
    board.ClearRecord();
    Tick(form);
    form.PushLn(QStringLiteral("f1?"));
    form.PushLn(QStringLiteral("f2?"));
    QCOMPARE(FormProbe::CommandQueue(form).size(), TForm1::MaxQueuedCommands);
    QCOMPARE(FormProbe::CommandQueue(form).back(), QStringLiteral("f1?"));
    QCOMPARE(form.Memo1->Lines().mid(logBefore), (QStringList{full, ">> c0?"}));
    // no tick may send the next line while a slow board takes this one
    form.TimerRX->stop();
    QVERIFY(h.WaitFor([&] { return board.Has("c0?"); }, 2000));

    // once it has emptied, the next overflow says so again
    FormProbe::CommandQueue(form).clear();
    for (int i = 0; i <= TForm1::MaxQueuedCommands; ++i)
        form.PushLn(QStringLiteral("w%1?").arg(i));
    QCOMPARE(form.Memo1->Lines().mid(logBefore),
             (QStringList{full, ">> c0?", QueueFullLine(QStringLiteral("w%1?").arg(TForm1::MaxQueuedCommands))}));
    form.TimerRX->stop();
}

void TestQueue::equal_commands_the_user_gives_all_go_out_in_order()
{
    FormHarness h;
    TForm1 &form = StartIdentifiedQuiet(h);
    FakeBoard &board = h.Board();
    board.ClearRecord();

    // a bank chosen twice is two choices, and so is a listing asked for twice
    form.ComboBank->setCurrentIndex(3);
    emit form.ComboBank->activated(3);
    form.btnRefreshListsClick(form.btnRefreshLists);
    emit form.ComboBank->activated(3);
    form.btnRefreshListsClick(form.btnRefreshLists);
    const QList<QByteArray> wire = {"c3?", "f3?", "w3?", "B=3", "LIST?", "c3?", "f3?", "w3?", "B=3", "LIST?"};
    QStringList expected;
    for (const QByteArray &line : wire)
        expected << QString::fromLatin1(line);
    QCOMPARE(FormProbe::CommandQueue(form), expected);
    QVERIFY(h.WaitFor([&] { return FormProbe::CommandQueue(form).isEmpty(); }, 5000));
    QVERIFY(h.Settle());
    QCOMPARE(board.LineTexts(), wire);
}

QTEST_MAIN(TestQueue)
#include "test_queue.moc"
