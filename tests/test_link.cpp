// The saber link as the window drives it: identification query on opening,
// the queue draining one line per tick, reply framing and time-outs.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "formharness.h"
#include "stallprobe.h"

namespace {

// A window linked to a board that answers nothing, once the board has the identification query.
TForm1 &StartLinked(FormHarness &h)
{
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    if (!h.WaitFor([&] { return board.Has("V?"); }, 2000))
        QTest::qFail("the board never got the identification query", __FILE__, __LINE__);
    return form;
}

// Lets the board's bytes reach the window while no tick can read them.
void LetBytesArrive() { QTest::qWait(80); }

// One poll tick run by hand, with the timer held off around it so no real
// tick interferes; tells whether the tick left the timer on.
bool Tick(TForm1 &form)
{
    form.TimerRX->stop();
    form.TimerRXTimer(form.TimerRX);
    const bool on = form.TimerRX->isActive();
    form.TimerRX->stop();
    return on;
}

QStringList Tail(const QStringList &lines, qsizetype from) { return lines.mid(from); }

// A window that a board answering nothing has identified, its queries gone out.
TForm1 &StartIdentifiedQuiet(FormHarness &h)
{
    TForm1 &form = StartLinked(h);
    h.Board().Send("V=1.9.16\n");
    if (!h.WaitFor([&] { return h.Board().Has("LIST?") && FormProbe::CommandQueue(form).isEmpty(); }, 3000))
        QTest::qFail("the identification's queries never went out", __FILE__, __LINE__);
    return form;
}

QString QueueFullLine(const QString &dropped)
{
    return QStringLiteral("Command queue full at %1 commands: \"%2\" is dropped, and so is every command queued "
                          "until it has room.")
        .arg(TForm1::MaxQueuedCommands)
        .arg(dropped);
}

}  // namespace

class TestLink : public QObject {
    Q_OBJECT

private slots:
    void opening_sends_identification_query();
    void queued_lines_leave_one_per_tick_in_order();
    void waiting_replies_are_dispatched_before_the_queued_line();
    void send_now_echoes_only_when_asked_data();
    void send_now_echoes_only_when_asked();
    void no_link_object_drops_commands_and_reads_nothing_data();
    void no_link_object_drops_commands_and_reads_nothing();
    void reply_with_cr_is_logged_with_the_cr();
    void split_reply_is_logged_once_whole();
    void blank_line_ends_the_dispatch_pass();
    void disconnected_link_echoes_and_drops_one_queued_line_per_tick();
    void poll_timer_stays_off_inside_a_dispatch_pass();
    void queued_line_after_link_released_in_pass_is_echoed_and_dropped();
    void each_overlong_line_is_logged_with_its_own_skipped_count();
    void board_line_again_queues_its_queries_once_data();
    void board_line_again_queues_its_queries_once();
    void flood_of_identifications_keeps_the_queue_short();
    void queue_past_its_bound_drops_and_says_so_once();
    void equal_commands_the_user_gives_all_go_out_in_order();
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

void TestLink::queued_lines_leave_one_per_tick_in_order()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    board.ClearRecord();
    const qsizetype logBefore = form.Memo1->Lines().size();

    // runs after the window's own handler, so it sees the queue each tick leaves
    QList<qsizetype> leftAfterTick;
    connect(form.TimerRX, &QTimer::timeout, this,
            [&] { leftAfterTick.append(FormProbe::CommandQueue(form).size()); });

    // queuing switches a stopped poll timer on
    form.TimerRX->stop();
    form.PushLn("c0?");
    QVERIFY(form.TimerRX->isActive());
    form.PushLn("f0?");
    form.PushLn("c0?");
    QCOMPARE(FormProbe::CommandQueue(form), (QStringList{"c0?", "f0?", "c0?"}));
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(h.WaitFor([&] { return board.Lines().size() >= 3; }, 3000));
    QTest::qWait(400);

    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"c0?", "f0?", "c0?"}));
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), (QStringList{">> c0?", ">> f0?", ">> c0?"}));
    QVERIFY(leftAfterTick.size() >= 3);
    QCOMPARE(leftAfterTick.mid(0, 3), (QList<qsizetype>{2, 1, 0}));

    const auto lines = board.Lines();
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(lines[i].at - lines[i - 1].at);
        QVERIFY2(gap.count() >= 100, qPrintable(QStringLiteral("gap %1 ms before line %2").arg(gap.count()).arg(i)));
    }
}

void TestLink::waiting_replies_are_dispatched_before_the_queued_line()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    form.TimerRX->stop();
    board.ClearRecord();
    FormProbe::CommandQueue(form) = QStringList{"B?"};
    const qsizetype logBefore = form.Memo1->Lines().size();

    // before identification a serial-number line asks for the version at once
    board.Send("Serial: 4242\n");
    LetBytesArrive();
    QVERIFY(Tick(form));

    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), (QStringList{"Serial: 4242", ">> V?", ">> B?"}));
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial: 4242"));
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(h.WaitFor([&] { return board.Lines().size() >= 2; }, 2000));
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"V?", "B?"}));
}

void TestLink::send_now_echoes_only_when_asked_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("echo") << true << QStringList{">> p0=10,20,30,0"};
    QTest::newRow("no echo") << false << QStringList{};
}

void TestLink::send_now_echoes_only_when_asked()
{
    QFETCH(bool, echo);
    QFETCH(QStringList, logged);

    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    board.ClearRecord();
    const qsizetype logBefore = form.Memo1->Lines().size();

    form.Writeln("p0=10,20,30,0", echo);
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), logged);
    QVERIFY(h.WaitFor([&] { return board.Has("p0=10,20,30,0"); }, 2000));
    QCOMPARE(board.Raw(), QByteArray("p0=10,20,30,0\n"));
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
}

void TestLink::no_link_object_drops_commands_and_reads_nothing_data()
{
    QTest::addColumn<bool>("timerOn");
    QTest::newRow("timer on") << true;
    QTest::newRow("timer off") << false;
}

void TestLink::no_link_object_drops_commands_and_reads_nothing()
{
    QFETCH(bool, timerOn);

    // no device at all: the start-anyway question is answered Yes
    FormHarness h;
    TForm1 &form = h.Start();
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    if (timerOn)
        form.TimerRX->start();
    else
        form.TimerRX->stop();
    const QStringList logBefore = form.Memo1->Lines();

    form.PushLn("V?");
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QCOMPARE(form.TimerRX->isActive(), timerOn);
    QCOMPARE(form.Memo1->Lines(), logBefore);

    QCOMPARE(form.GetReply(), QString());
    form.Writeln("B?");
    QCOMPARE(form.Memo1->Lines(), logBefore + QStringList{">> B?"});

    // a tick without a link object leaves queued lines where they are
    FormProbe::CommandQueue(form) = QStringList{"S?"};
    form.TimerRXTimer(form.TimerRX);
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{"S?"});
    QCOMPARE(form.Memo1->Lines(), logBefore + QStringList{">> B?"});
}

void TestLink::reply_with_cr_is_logged_with_the_cr()
{
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    board.Answer("V?", "V=1.9.20\r\n");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return form.Memo1->Lines().contains("V=1.9.20\r"); }, 3000));
    QVERIFY(!form.Memo1->Lines().contains("V=1.9.20"));
    QVERIFY(h.WaitIdentified());
}

void TestLink::split_reply_is_logged_once_whole()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    form.TimerRX->stop();
    const qsizetype logBefore = form.Memo1->Lines().size();

    board.Send("S=12");
    LetBytesArrive();
    QCOMPARE(form.GetReply(), QString());
    QVERIFY(Tick(form));
    // a half line is neither logged nor handled
    QCOMPARE(form.Memo1->Lines().size(), logBefore);
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No.: --"));

    board.Send("3456\n");
    LetBytesArrive();
    QVERIFY(Tick(form));
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), QStringList{"S=123456"});
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No. 123456"));
}

void TestLink::blank_line_ends_the_dispatch_pass()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    form.TimerRX->stop();
    const qsizetype logBefore = form.Memo1->Lines().size();

    board.Send("S=111111\n\nS=222222\nhello\n");
    LetBytesArrive();

    QVERIFY(Tick(form));
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), QStringList{"S=111111"});
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No. 111111"));

    // the lines behind the blank one are still waiting for the next tick
    QVERIFY(Tick(form));
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), (QStringList{"S=111111", "S=222222", "hello"}));
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial No. 222222"));
}

void TestLink::disconnected_link_echoes_and_drops_one_queued_line_per_tick()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));
    form.btnDisconnect->click();
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QVERIFY(form.TimerRX->isActive());
    board.ClearRecord();
    const qsizetype logBefore = form.Memo1->Lines().size();

    QList<qsizetype> leftAfterTick;
    connect(form.TimerRX, &QTimer::timeout, this,
            [&] { leftAfterTick.append(FormProbe::CommandQueue(form).size()); });

    form.PushLn("c1?");
    form.PushLn("f1?");
    form.PushLn("w1?");
    QCOMPARE(FormProbe::CommandQueue(form).size(), 3);
    QVERIFY(h.WaitFor([&] { return FormProbe::CommandQueue(form).isEmpty(); }, 3000));
    QTest::qWait(300);

    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), (QStringList{">> c1?", ">> f1?", ">> w1?"}));
    QVERIFY(leftAfterTick.size() >= 3);
    QCOMPARE(leftAfterTick.mid(0, 3), (QList<qsizetype>{2, 1, 0}));
    QCOMPARE(board.Raw(), QByteArray());
    QVERIFY(form.TimerRX->isActive());
}

void TestLink::poll_timer_stays_off_inside_a_dispatch_pass()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();

    // the bank list changes inside the pass: when the identification fills it,
    // and when the live-bank line behind it (after the queries were queued) picks a bank
    struct Seen {
        bool timerOn;
        QStringList queue;
    };
    QList<Seen> seen;
    connect(form.ComboBank, &QComboBox::currentIndexChanged, this,
            [&] { seen.append({form.TimerRX->isActive(), FormProbe::CommandQueue(form)}); });

    board.Send("V=1.9.16\nB=0\n");
    QVERIFY(h.WaitFor([&] { return board.Has("S?"); }, 3000));

    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last().queue.mid(0, 3), (QStringList{"S?", "B?", "LIST?"}));
    for (const Seen &s : seen)
        QVERIFY(!s.timerOn);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(h.WaitFor([&] { return FormProbe::CommandQueue(form).isEmpty(); }, 5000));
    QCOMPARE(board.LineTexts().mid(0, 3), (QList<QByteArray>{"V?", "S?", "B?"}));
    QVERIFY(form.TimerRX->isActive());
}

void TestLink::queued_line_after_link_released_in_pass_is_echoed_and_dropped()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    form.TimerRX->stop();
    board.ClearRecord();
    FormProbe::CommandQueue(form) = QStringList{"B?"};
    const qsizetype logBefore = form.Memo1->Lines().size();

    // an early firmware's build line closes the link inside the pass; No keeps it closed
    h.dialogs.Answers = {mrNo};
    board.Send("Build: 1.9.10\n");
    LetBytesArrive();
    QVERIFY(Tick(form));

    QCOMPARE(h.dialogs.CallsOf("message").size(), 1);
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), (QStringList{"Build: 1.9.10", ">> B?"}));
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QTest::qWait(200);
    QCOMPARE(board.Raw(), QByteArray());
}

void TestLink::each_overlong_line_is_logged_with_its_own_skipped_count()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    const qsizetype logBefore = h.LogLines().size();
    const qsizetype cap = TBlockSerial::LongestLine;
    // two overlong lines in a row, each tail spread over many reads
    const QByteArray lines = QByteArray(cap + 200000, 'x') + '\n' + QByteArray(cap + 100000, 'y') + "\nS=777\n";
    // from another thread: the terminal takes the lines only as the window reads them
    std::thread sender([&board, lines] { board.Send(lines); });
    const bool read = h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 777"); }, 10000);
    sender.join();
    QVERIFY(read);

    const QStringList log = h.LogSince(logBefore);
    QCOMPARE(log.size(), 5);
    QVERIFY(log[0] == QString(cap, QLatin1Char('x')));
    QVERIFY(log[2] == QString(cap, QLatin1Char('y')));
    // each tail is told before the line read after it
    QCOMPARE(log[1], QStringLiteral("Skipped 200000 bytes of an overlong line from the saber."));
    QCOMPARE(log[3], QStringLiteral("Skipped 100000 bytes of an overlong line from the saber."));
    QCOMPARE(log[4], QStringLiteral("S=777"));
}

void TestLink::board_line_again_queues_its_queries_once_data()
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

void TestLink::board_line_again_queues_its_queries_once()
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
    QVERIFY(h.WaitFor([&] { return Tail(form.Memo1->Lines(), logBefore).count(last) == 2; }, 3000));
    QVERIFY(h.Settle());
    QCOMPARE(board.LineTexts(), wire);
}

void TestLink::flood_of_identifications_keeps_the_queue_short()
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
    QVERIFY2(stalls.Longest() < 250, qPrintable(QStringLiteral("stalled %1 ms").arg(stalls.Longest())));

    // the board's answers, which come late behind its flood, queue no more
    // than a few queries, and these go out within seconds
    QVERIFY(h.Settle(400, 15000));
    // the user picks a bank once the flood is over; it goes out at once
    form.ComboBank->setCurrentIndex(3);
    emit form.ComboBank->activated(3);
    QVERIFY(h.WaitFor([&] { return h.Board().Has("B=3"); }, 5000));
    // each identification's queries answered the ones after it: nothing was dropped
    QVERIFY2(longest <= 30, qPrintable(QStringLiteral("the queue held %1 commands").arg(longest)));
    for (const QString &line : h.LogSince(logBefore))
        QVERIFY2(!line.startsWith(QLatin1String("Command queue full")), qPrintable(line));
}

void TestLink::queue_past_its_bound_drops_and_says_so_once()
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
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), QStringList{full});

    // one goes out, one more fits; still full, and no second line
    board.ClearRecord();
    Tick(form);
    form.PushLn(QStringLiteral("f1?"));
    form.PushLn(QStringLiteral("f2?"));
    QCOMPARE(FormProbe::CommandQueue(form).size(), TForm1::MaxQueuedCommands);
    QCOMPARE(FormProbe::CommandQueue(form).back(), QStringLiteral("f1?"));
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), (QStringList{full, ">> c0?"}));
    QVERIFY(h.WaitFor([&] { return board.Has("c0?"); }, 2000));

    // once it has emptied, the next overflow says so again
    FormProbe::CommandQueue(form).clear();
    for (int i = 0; i <= TForm1::MaxQueuedCommands; ++i)
        form.PushLn(QStringLiteral("w%1?").arg(i));
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore),
             (QStringList{full, ">> c0?", QueueFullLine(QStringLiteral("w%1?").arg(TForm1::MaxQueuedCommands))}));
    form.TimerRX->stop();
}

void TestLink::equal_commands_the_user_gives_all_go_out_in_order()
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

QTEST_MAIN(TestLink)
#include "test_link.moc"
