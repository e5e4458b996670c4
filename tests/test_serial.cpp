// The serial link on its own, against the fake board's terminal: line framing
// with the silence time-out, the kept partial bytes, and a port that is not open.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTest>
#include <cerrno>
#include <thread>

#include "fakeboard.h"
#include "platform/serial.h"

namespace {

// Opens a link to the board with the saber's serial settings.
void Open(TBlockSerial &link, const FakeBoard &board)
{
    link.Config(115200, 8, 'N', 0, false, false);
    link.Connect(board.SlavePath());
}

// Gives the board's bytes time to cross the terminal.
void Pause(int ms = 60) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// More than the terminal holds, so the writer meets a full link.
QByteArray Payload()
{
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 257) & 0xFF);
    return bytes;
}

}  // namespace

class TestSerial : public QObject {
    Q_OBJECT

private slots:
    void lines_are_read_up_to_each_lf_data();
    void lines_are_read_up_to_each_lf();
    void full_link_is_waited_on_never_cut_data();
    void full_link_is_waited_on_never_cut();
    void write_never_taken_stops_after_the_stall_limit();
    void write_that_keeps_going_out_outlasts_the_stall_limit();
    void unplugged_during_a_write_stops_and_closes_the_port();
    void rest_of_a_burst_stays_kept_after_close();
    void reply_split_by_silence_is_returned_whole_later();
    void nothing_arriving_reads_empty_within_time_out();
    void port_not_open_reads_and_writes_nothing_data();
    void port_not_open_reads_and_writes_nothing();
    void missing_device_leaves_port_closed_with_reason();
    void device_is_the_path_given();
    void sent_bytes_arrive_exactly();
    void hang_up_seen_by_a_read_closes_the_port_data();
    void hang_up_seen_by_a_read_closes_the_port();
    void reconnect_forgets_a_hang_up_nobody_took();
    void overlong_line_comes_as_its_start_and_the_rest_is_counted();
    void read_gives_up_at_its_deadline_keeping_the_bytes();
};

void TestSerial::lines_are_read_up_to_each_lf_data()
{
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<QList<QByteArray>>("reads");

    QTest::newRow("cr kept before lf") << QByteArray("V=1.9.20\r\n") << QList<QByteArray>{"V=1.9.20\r"};
    QTest::newRow("two lines one burst") << QByteArray("S=123456\nB=3\n") << QList<QByteArray>{"S=123456", "B=3"};
    QTest::newRow("blank line reads empty") << QByteArray("\nB=3\n") << QList<QByteArray>{"", "B=3"};
    QTest::newRow("blank line between") << QByteArray("c0=1,2,3,4\n\nf0=5,6,7,8\n")
                                        << QList<QByteArray>{"c0=1,2,3,4", "", "f0=5,6,7,8"};
    QTest::newRow("cr alone is not an end") << QByteArray("A\rB\n") << QList<QByteArray>{"A\rB"};
    QTest::newRow("bytes above 127 pass") << QByteArray("sON=\xe9t\xff\n") << QList<QByteArray>{"sON=\xe9t\xff"};
}

void TestSerial::lines_are_read_up_to_each_lf()
{
    QFETCH(QByteArray, burst);
    QFETCH(QList<QByteArray>, reads);

    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    QVERIFY(link.IsOpen());
    board.Send(burst);
    Pause();

    for (qsizetype i = 0; i < reads.size(); ++i) {
        // a line taken from a burst leaves the rest in the object, readable at once
        QVERIFY2(link.CanReadEx(1), qPrintable(QStringLiteral("before read %1").arg(i)));
        QCOMPARE(link.RecvTerminated(10, '\n'), reads.at(i));
    }
    QVERIFY(!link.CanReadEx(1));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
}

void TestSerial::full_link_is_waited_on_never_cut_data()
{
    QTest::addColumn<bool>("byteByByte");
    QTest::newRow("one string, as a command line") << false;
    QTest::newRow("byte by byte, as a sound file") << true;
}

void TestSerial::full_link_is_waited_on_never_cut()
{
    QFETCH(bool, byteByByte);
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    // a pause longer than any single wait of the old link (1 s)
    board.PauseAfter("HOLD", 1500);
    board.ExpectData("HOLD", Payload().size());
    QVERIFY(link.SendString("HOLD\n"));

    QElapsedTimer clock;
    clock.start();
    bool all = true;
    if (byteByByte) {
        for (const char byte : Payload())
            all = all && link.SendByte(static_cast<uint8_t>(byte));
    } else {
        all = link.SendString(Payload());
    }
    // the link was full for most of the pause, and nothing was given up
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(all);
    QCOMPARE(link.LastError(), 0);
    QVERIFY(link.SendString("S?\n"));
    QVERIFY(QTest::qWaitFor([&] { return board.Has("S?"); }, 5000));
    QCOMPARE(board.Data(), Payload());
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"HOLD", "S?"}));
}

void TestSerial::write_never_taken_stops_after_the_stall_limit()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    link.SetWriteStallLimit(300);
    board.PauseAfter("HOLD", 10000);
    QVERIFY(link.SendString("HOLD\n"));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link.SendString(Payload()));
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= 300 && took < 1500, qPrintable(QString::number(took)));
    QCOMPARE(link.LastError(), static_cast<int>(QSerialPort::TimeoutError));
    // a board that is still there keeps its port
    QVERIFY(link.IsOpen());
    link.SetWriteStallLimit(0);
    QCOMPARE(link.WriteStallLimit(), TBlockSerial::WriteStallLimitMs);
}

void TestSerial::write_that_keeps_going_out_outlasts_the_stall_limit()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    link.SetWriteStallLimit(1000);
    // A board that stops reading now and then, each time for less than the
    // limit, and longer than it in all: the link fills up and drains again.
    constexpr int pauses = 4;
    constexpr int pauseMs = 400;
    const QByteArray filler = QByteArray(1023, 'F') + '\n';
    QByteArray sent;
    for (int i = 0; i < pauses; ++i) {
        board.PauseAfter("HOLD", pauseMs);
        sent += "HOLD\n" + filler.repeated(300);
    }

    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.SendString(sent));
    const qint64 took = clock.elapsed();
    QCOMPARE(link.LastError(), 0);
    QVERIFY2(took > link.WriteStallLimit(), qPrintable(QString::number(took)));
    QVERIFY(QTest::qWaitFor([&] { return board.Raw().size() >= sent.size(); }, 5000));
    QCOMPARE(board.Raw(), sent);
    QCOMPARE(board.Count("HOLD"), pauses);
}

void TestSerial::unplugged_during_a_write_stops_and_closes_the_port()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    board.PauseAfter("HOLD", 10000);
    QVERIFY(link.SendString("HOLD\n"));
    std::thread unplug([&] {
        Pause(400);
        board.HangUp();
    });

    QElapsedTimer clock;
    clock.start();
    const bool sent = link.SendString(Payload());
    const qint64 took = clock.elapsed();
    unplug.join();
    QVERIFY(!sent);
    QVERIFY2(took < 1500, qPrintable(QString::number(took)));
    QCOMPARE(link.LastError(), static_cast<int>(QSerialPort::ResourceError));
    QVERIFY(!link.IsOpen());
    QVERIFY(!link.SendByte('x'));
}

void TestSerial::rest_of_a_burst_stays_kept_after_close()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    board.Send("S=123456\nB=3\n");
    Pause();
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray("S=123456"));

    link.CloseSocket();
    QVERIFY(!link.IsOpen());
    // kept bytes still count as readable, but a closed port reads nothing and keeps them
    QVERIFY(link.CanReadEx(1));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
    QVERIFY(link.CanReadEx(1));
}

void TestSerial::reply_split_by_silence_is_returned_whole_later()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);

    board.Send("V=1.9");
    Pause();
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
    // the half line is kept, so the next readiness test is true without new bytes
    QVERIFY(link.CanReadEx(1));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());

    board.Send(".20\r\nS=1");
    Pause();
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray("V=1.9.20\r"));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
    board.Send("23456\n");
    Pause();
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray("S=123456"));
    QVERIFY(!link.CanReadEx(1));
}

void TestSerial::nothing_arriving_reads_empty_within_time_out()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link.CanReadEx(1));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
    QVERIFY(clock.elapsed() < 1000);
}

void TestSerial::port_not_open_reads_and_writes_nothing_data()
{
    QTest::addColumn<bool>("openedFirst");
    QTest::newRow("never opened") << false;
    QTest::newRow("closed") << true;
}

void TestSerial::port_not_open_reads_and_writes_nothing()
{
    QFETCH(bool, openedFirst);

    FakeBoard board;
    TBlockSerial link;
    if (openedFirst) {
        Open(link, board);
        QVERIFY(link.IsOpen());
        link.CloseSocket();
    }
    board.Send("V=1.9.20\n");
    Pause();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link.IsOpen());
    QVERIFY(!link.CanWrite(10));
    QVERIFY(!link.CanReadEx(1));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
    QVERIFY(clock.elapsed() < 1000);

    // a failed write is recorded, not raised, and nothing reaches the board
    link.SendString("V?\n");
    link.SendByte('x');
    QVERIFY(link.LastError() != 0);
    QVERIFY(!link.LastErrorDesc().isEmpty());
    Pause();
    QCOMPARE(board.Raw(), QByteArray());
}

void TestSerial::missing_device_leaves_port_closed_with_reason()
{
    const QString missing = QStringLiteral("/nonexistent-folder/cu.usbmodemGONE");
    TBlockSerial link;
    link.Config(115200, 8, 'N', 0, false, false);
    link.Connect(missing);

    QVERIFY(!link.IsOpen());
    QVERIFY(link.LastError() != 0);
    QVERIFY(!link.LastErrorDesc().isEmpty());
    QCOMPARE(link.Device(), missing);
    QVERIFY(!link.CanWrite(10));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
}

void TestSerial::device_is_the_path_given()
{
    FakeBoard board;
    TBlockSerial link;
    QCOMPARE(link.Device(), QString());
    Open(link, board);
    QCOMPARE(link.Device(), board.SlavePath());
    QCOMPARE(link.LastError(), 0);
    QVERIFY(link.CanWrite(10));
    // closing keeps the path: the window asks for it to decide whether to close
    link.CloseSocket();
    QCOMPARE(link.Device(), board.SlavePath());
}

void TestSerial::sent_bytes_arrive_exactly()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    QVERIFY(link.CanWrite(10));

    link.SendString("c0=255,0,0,0\n");
    link.SendString(QByteArray("sON=on.raw,\xe9\r\n"));
    link.SendByte(0x00);
    link.SendByte(0xff);
    QCOMPARE(link.LastError(), 0);

    const QByteArray expected = QByteArray("c0=255,0,0,0\nsON=on.raw,\xe9\r\n") + QByteArray("\x00\xff", 2);
    QVERIFY(QTest::qWaitFor([&] { return board.Raw().size() >= expected.size(); }, 2000));
    QCOMPARE(board.Raw(), expected);
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"c0=255,0,0,0", "sON=on.raw,\xe9\r"}));
}

void TestSerial::hang_up_seen_by_a_read_closes_the_port_data()
{
    // A hung-up terminal reads as end of file and sets no errno of its own,
    // so the port reports whatever errno held before the read: a read error,
    // or a resource error when that was EIO.
    QTest::addColumn<int>("errnoBefore");
    QTest::addColumn<int>("reported");
    QTest::newRow("read error") << 0 << int(QSerialPort::ReadError);
    QTest::newRow("resource error") << EIO << int(QSerialPort::ResourceError);
}

void TestSerial::hang_up_seen_by_a_read_closes_the_port()
{
    QFETCH(int, errnoBefore);
    QFETCH(int, reported);

    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    QVERIFY(link.IsOpen());
    board.Send("S=12");
    Pause();
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
    // the board is unplugged: its end of the terminal closes
    board.HangUp();

    QElapsedTimer clock;
    clock.start();
    errno = errnoBefore;
    QCOMPARE(link.RecvTerminated(1000, '\n'), QByteArray());
    // closed at once: an open hung-up port stays readable with nothing to read
    QVERIFY(!link.IsOpen());
    QCOMPARE(link.LastError(), reported);
    QVERIFY(!link.LastErrorDesc().isEmpty());
    QVERIFY(clock.elapsed() < 1000);
    // the bytes of the cut line stay kept; the closed port reads nothing more
    QVERIFY(link.CanReadEx(1));
    QCOMPARE(link.RecvTerminated(10, '\n'), QByteArray());
    QVERIFY(!link.CanWrite(10));
}

void TestSerial::reconnect_forgets_a_hang_up_nobody_took()
{
    FakeBoard gone;
    TBlockSerial link;
    Open(link, gone);
    gone.HangUp();
    QCOMPARE(link.RecvTerminated(1000, '\n'), QByteArray());
    QVERIFY(!link.IsOpen());

    // nothing has asked about the hang-up before the link opens on a board that is there
    FakeBoard board;
    Open(link, board);
    QVERIFY(link.IsOpen());
    QCOMPARE(link.LastError(), 0);
    QVERIFY(!link.TakeHangUp());
    board.Send("S=123456\n");
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] { return !(got = link.RecvTerminated(10, '\n')).isEmpty(); }, 3000));
    QCOMPARE(got, QByteArray("S=123456"));
    QVERIFY(link.IsOpen());
    QVERIFY(!link.TakeHangUp());
}

void TestSerial::overlong_line_comes_as_its_start_and_the_rest_is_counted()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    const qsizetype cap = TBlockSerial::LongestLine;
    QByteArray line(cap + 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < line.size(); ++i)
        line[i] = char('a' + i % 26);
    // one exactly at the cap comes whole, one past it as its start
    std::thread sender([&] { board.Send(line.left(cap) + '\n' + line + "\nS=1\n"); });
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] { return !(got = link.RecvTerminated(10, '\n')).isEmpty(); }, 3000));
    QCOMPARE(got, line.left(cap));
    QCOMPARE(link.TakeSkipped(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !(got = link.RecvTerminated(10, '\n')).isEmpty(); }, 3000));
    QCOMPARE(got, line.left(cap));
    QVERIFY(QTest::qWaitFor([&] { return !(got = link.RecvTerminated(10, '\n')).isEmpty(); }, 3000));
    sender.join();
    // the skipped tail is told with the line after it, once
    QCOMPARE(got, QByteArray("S=1"));
    QCOMPARE(link.TakeSkipped(), 1000);
    QCOMPARE(link.TakeSkipped(), 0);
    QVERIFY(link.BufferedBytes() == 0);
}

void TestSerial::read_gives_up_at_its_deadline_keeping_the_bytes()
{
    FakeBoard board;
    TBlockSerial link;
    Open(link, board);
    // a line trickling in, never silent for the read's time-out
    board.StartStream([](qint64) { return QByteArray("x"); }, 400, 2, "\n");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(link.RecvTerminated(10, '\n', QDeadlineTimer(50)), QByteArray());
    QVERIFY2(clock.elapsed() >= 50 && clock.elapsed() < 50 + 40, qPrintable(QString::number(clock.elapsed())));
    const qint64 sent = (QTest::qWaitFor([&] { return !board.Streaming(); }, 3000), board.EndStream());
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] { return !(got = link.RecvTerminated(10, '\n')).isEmpty(); }, 3000));
    QCOMPARE(got, QByteArray(sent, 'x'));
}

QTEST_GUILESS_MAIN(TestSerial)
#include "test_serial.moc"
