// The saber link as the window drives it: identification query on opening,
// the queue draining one line per tick, reply framing and time-outs.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "formharness.h"
#include "linkrig.h"

namespace {

// Lets the board's bytes reach the window while no tick can read them.
void LetBytesArrive() { QTest::qWait(80); }

QStringList Tail(const QStringList &lines, qsizetype from) { return lines.mid(from); }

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
    void line_the_saber_does_not_take_whole_is_logged_as_not_sent_data();
    void line_the_saber_does_not_take_whole_is_logged_as_not_sent();
    void line_dropped_whole_by_a_full_link_changes_nothing();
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

    QVERIFY(form.Writeln("p0=10,20,30,0", echo));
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
    QVERIFY(!form.Writeln("B?"));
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
    // an empty queue has written the lines, not yet had the board read them
    QVERIFY(h.Settle());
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

void TestLink::line_the_saber_does_not_take_whole_is_logged_as_not_sent_data()
{
    QTest::addColumn<bool>("unplugged");  // false: the board stops reading
    QTest::addColumn<bool>("echo");
    QTest::newRow("stalled") << false << true;
    QTest::newRow("stalled, not echoed") << false << false;
    QTest::newRow("unplugged") << true << true;
}

void TestLink::line_the_saber_does_not_take_whole_is_logged_as_not_sent()
{
    QFETCH(bool, unplugged);
    QFETCH(bool, echo);

    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    // more than the terminal holds while the board reads nothing
    const QString longLine(300 * 1024, QLatin1Char('A'));
    const QString which = echo ? QStringLiteral("the line above") : QStringLiteral("a line the log does not show");
    const QString echoed = echo ? QStringLiteral(">> ") + longLine : QString();

    // Twice, on a new connection each time: each cut line says so and ends
    // its connection, not the first alone.
    const int rounds = unplugged ? 1 : 2;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            form.btnDisconnect->click();  // "Connect" opens the port again
            QVERIFY(h.WaitFor([&] { return board.Idle() && board.Raw().endsWith("V?\n"); }, 5000));
        }
        TBlockSerial *link = FormProbe::SerialPort(form);
        QVERIFY(link->IsOpen());
        board.ClearRecord();
        const qsizetype logBefore = form.Memo1->Lines().size();
        QString notSent;
        if (unplugged) {
            link->SetWriteStallLimit(10000);
            board.PauseAfter("HOLD", 10000);
            // the write holds the window's thread, so the unplugging comes from another
            std::thread unplug([&] {
                while (!board.Has("HOLD"))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // time for the write to meet the full terminal
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                board.HangUp();
            });
            const bool held = form.Writeln("HOLD");
            const bool whole = form.Writeln(longLine, echo);
            unplug.join();
            QVERIFY(held);
            QVERIFY(!whole);
            notSent = QStringLiteral("The link to the saber was lost (") + link->LastErrorDesc() + QStringLiteral("): ");
        } else {
            // The board reads again after the write has given up. The
            // terminal may still take a few bytes once while the board reads
            // nothing, which starts the limit again: the pause outlasts a few limits.
            link->SetWriteStallLimit(500);
            board.PauseAfter("HOLD", 2000);
            QVERIFY(form.Writeln("HOLD"));
            QVERIFY(!form.Writeln(longLine, echo));
            notSent = QStringLiteral("The saber took no data for 0.5 s: ");
        }
        // the link is closed at once: the next line is dropped after its
        // echo, and so is a queued one, as after an unplug
        QVERIFY(!link->IsOpen());
        QVERIFY(!form.Writeln("S?"));
        form.PushLn("c3?");
        QStringList expected{">> HOLD"};
        if (echo)
            expected << echoed;
        expected << notSent + which + QStringLiteral(" was not sent whole.")
                 << QStringLiteral("The saber may still hold the part of that line that went out and would take it "
                                   "as the start of its next command: switch the saber off and on before connecting "
                                   "again.")
                 << "Saber disconnected." << ">> S?";
        QCOMPARE(Tail(form.Memo1->Lines(), logBefore), expected);
        QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
        QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
        QVERIFY(!form.pageControl->isEnabled());
        QVERIFY(h.WaitFor([&] { return FormProbe::CommandQueue(form).isEmpty(); }));
        QVERIFY(h.Settle());
        // the disconnect is told once, and the queued line is dropped after its echo
        QCOMPARE(Tail(form.Memo1->Lines(), logBefore), expected << ">> c3?");
        if (unplugged)
            continue;
        // The board has read all it was given: the cut line's start, and
        // nothing after it that it would read as the rest of that line.
        const QByteArray raw = board.Raw();
        QVERIFY2(raw.startsWith("HOLD\nAAAA"), raw.left(20).constData());
        QVERIFY(raw.size() < 5 + longLine.size());
        QCOMPARE(raw.mid(5), QByteArray(raw.size() - 5, 'A'));
        QCOMPARE(board.LineTexts(), QList<QByteArray>{"HOLD"});
    }
}

void TestLink::line_dropped_whole_by_a_full_link_changes_nothing()
{
    FormHarness h;
    TForm1 &form = StartLinked(h);
    FakeBoard &board = h.Board();
    TBlockSerial *link = FormProbe::SerialPort(form);
    board.ClearRecord();
    board.PauseAfter("HOLD", 1500);
    form.Writeln("HOLD");
    QVERIFY(h.WaitFor([&] { return board.Has("HOLD"); }));
    // the paused board's link takes not one byte of the next line
    QVERIFY(board.FillLink() > 0);
    QVERIFY(!link->CanWrite(0));
    FormProbe::CommandQueue(form) = QStringList{"B?"};
    form.TimerRX->stop();
    const qsizetype logBefore = form.Memo1->Lines().size();

    QVERIFY(!form.Writeln("S?"));

    // dropped after its echo, without a word, and the link goes on
    QCOMPARE(Tail(form.Memo1->Lines(), logBefore), QStringList{">> S?"});
    QVERIFY(link->IsOpen());
    QCOMPARE(FormProbe::SerialPort(form), link);
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{"B?"});
    QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
    // once the board has read the filler, the next line reaches it whole
    QVERIFY(h.WaitFor([&] { return board.Idle(); }, 5000));
    QVERIFY(form.Writeln("V?"));
    QVERIFY(h.WaitFor([&] { return board.Idle() && board.Raw().endsWith("V?\n"); }));
    QCOMPARE(board.Raw(), QByteArray("HOLD\nV?\n"));
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"HOLD", "V?"}));
}

QTEST_MAIN(TestLink)
#include "test_link.moc"
