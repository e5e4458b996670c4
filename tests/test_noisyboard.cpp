// A board that floods bytes without a line end, streams without a gap,
// sends a line far past the longest kept, or answers everything with
// garbage. The window must come through each without a crash, without
// stalling longer than its own read time-outs allow, without losing a line
// or growing its buffers past their bound, and must then work with a good board.
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "formharness.h"
#include "linkfaults.h"
#include "platform/serial.h"

namespace {

// The longest stall the window may show while a board floods it: a pass's
// own bound and one read's time-out, with room for a loaded machine.
constexpr qint64 FloodStallMs = 250;

// The largest the link's buffers grew, sampled whenever events ran.
class BufferProbe {
public:
    explicit BufferProbe(TForm1 &form)
    {
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [this, &form] {
            if (TBlockSerial *link = FormProbe::SerialPort(form))
                largest = std::max(largest, link->BufferedBytes());
        });
        probe.start();
    }
    qsizetype Largest() const { return largest; }

private:
    QTimer probe;
    qsizetype largest = 0;
};

}  // namespace

class TestNoisyBoard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void flood_without_line_end_does_not_stall_the_window();
    void read_of_a_line_that_never_ends_gives_up_keeping_its_bytes();
    void garbage_answers_leave_the_board_unidentified_data();
    void garbage_answers_leave_the_board_unidentified();
    void steady_stream_keeps_the_window_live_and_loses_no_line();
    void overlong_line_keeps_its_start_and_logs_the_skip_data();
    void overlong_line_keeps_its_start_and_logs_the_skip();
};

void TestNoisyBoard::initTestCase()
{
    // what is checked here follows the start-up, at the designed tick
    FormHarness::SetStartPollInterval(FormHarness::FastPollMs);
}

void TestNoisyBoard::flood_without_line_end_does_not_stall_the_window()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();

    // a board streaming bytes without a line end for a while, never silent
    // for as long as a read waits (about ten times a real board's rate)
    std::atomic<bool> flooding{true};
    std::atomic<qsizetype> flooded{0};
    std::thread flood([&] {
        const QByteArray chunk(512, 'A');
        QElapsedTimer t;
        t.start();
        while (flooding && t.elapsed() < 1500) {
            h.Board().Send(chunk);
            flooded += chunk.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    const qint64 stall = LongestStall(1500);
    flooding = false;
    flood.join();
    QVERIFY2(stall < AllowedStallMs, qPrintable(QStringLiteral("stalled %1 ms").arg(stall)));

    // once the flood ends, the line it was is ended: its first 64 KiB are
    // kept, the rest is skipped and counted, and the next line is read as usual
    h.Board().Send("\nS=777\n");
    QVERIFY(h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 777"); }, 5000));
    const QStringList log = h.LogLines();
    const qsizetype head = log.indexOf(QString(TBlockSerial::LongestLine, QLatin1Char('A')));
    QVERIFY(head >= 0);
    QCOMPARE(log.mid(head + 1, 2),
             (QStringList{QStringLiteral("Skipped %1 bytes of an overlong line from the saber.")
                              .arg(flooded - TBlockSerial::LongestLine),
                          QStringLiteral("S=777")}));
    QVERIFY(h.dialogs.Calls.isEmpty());
}

void TestNoisyBoard::read_of_a_line_that_never_ends_gives_up_keeping_its_bytes()
{
    FakeBoard board;
    TBlockSerial link;
    link.Config(115200, 8, 'N', 0, false, false);
    link.Connect(board.SlavePath());
    QVERIFY(link.IsOpen());

    // the board keeps the line going, never ending it, until the reads are
    // done; slowly enough that many reads fit before the line grows long
    std::atomic<bool> flooding{true};
    std::atomic<qsizetype> flooded{0};
    std::thread flood([&] {
        while (flooding) {
            board.Send(QByteArray(8, 'A'));
            flooded += 8;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // A read also gives up when the port stays silent for its time-out, and a
    // loaded machine can hold the flood's thread, or the terminal's delivery,
    // that long at any moment; such a read keeps its bytes as well. The rule
    // shows in a read that met no such pause: bytes kept coming, and it gave
    // up at its deadline. Reads go on until one has, while the line stays far
    // shorter than the longest kept, so that none can end as a cut line.
    constexpr int ReadTimeoutMs = 10;
    constexpr qint64 Deadline = ReadTimeoutMs + TBlockSerial::LongestLineWaitMs;
    qint64 longest = 0;
    int reads = 0;
    {
        // the flood ends with the reads, however they end
        const auto endFlood = qScopeGuard([&] {
            flooding = false;
            flood.join();
        });
        while (longest < Deadline && flooded < TBlockSerial::LongestLine / 2) {
            QElapsedTimer waited;
            waited.start();
            const QByteArray got = link.RecvTerminated(ReadTimeoutMs, '\n');
            const qint64 took = waited.elapsed();
            ++reads;
            QVERIFY2(got.isEmpty(), qPrintable(QStringLiteral("read %1 bytes").arg(got.size())));
            QVERIFY2(took < Deadline + AllowedStallMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));
            longest = std::max(longest, took);
        }
    }
    QVERIFY2(longest >= Deadline,
             qPrintable(QStringLiteral("none of %1 reads gave up at its deadline; the longest took %2 ms")
                            .arg(reads)
                            .arg(longest)));

    // the line, once ended, comes whole: every read before kept what it got
    board.Send("\n");
    QByteArray line;
    QVERIFY(QTest::qWaitFor([&] { return !(line = link.RecvTerminated(ReadTimeoutMs, '\n')).isEmpty(); }, 3000));
    QCOMPARE(line, QByteArray(flooded, 'A'));
}

void TestNoisyBoard::garbage_answers_leave_the_board_unidentified_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<bool>("errorBox");
    QTest::newRow("binary noise") << QByteArray("\x01\xff\x7f\x80 ~~\x1b[2J\n", 11) << false;
    QTest::newRow("nul bytes") << QByteArray("\0\0\0\0\n", 5) << false;
    QTest::newRow("lone carriage returns") << QByteArray("\r\r\r\n") << false;
    QTest::newRow("long line") << QByteArray(20000, '#') + '\n' << false;
    QTest::newRow("blank lines") << QByteArray("\n\n\n") << false;
    // a colour reply that is no colour ends in the default error box, once per reply
    QTest::newRow("broken colour reply") << QByteArray("c0=zz,1,2,3\n") << true;
}

void TestNoisyBoard::garbage_answers_leave_the_board_unidentified()
{
    QFETCH(QByteArray, garbage);
    QFETCH(bool, errorBox);
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    std::atomic<int> answered{0};
    board.SetResponder([&](const QByteArray &) {
        ++answered;
        return garbage;
    });
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return answered > 0; }));
    QVERIFY(LongestStall(600) < AllowedStallMs);
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
    for (const ScriptedDialogs::Call &call : h.dialogs.Calls) {
        QCOMPARE(call.kind, QStringLiteral("error"));
        QCOMPARE(call.text, QStringLiteral("\"zz\" is an invalid integer"));
    }
    QCOMPARE(!h.dialogs.Calls.isEmpty(), errorBox);

    // the noisy board goes, a good one comes
    board.HangUp();
    SpareBoard spare(h);
    RescanOnto(h, spare);
}

void TestNoisyBoard::steady_stream_keeps_the_window_live_and_loses_no_line()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    const qsizetype from = h.LogLines().size();

    // ten seconds without a gap, as fast as the link takes the bytes; then one
    // line whose effect shows
    StallProbe stalls;
    h.Board().StartStream(Numbered, 10000, 0, "S=424242\n");
    QVERIFY(h.WaitFor([&] { return !h.Board().Streaming(); }, 15000));
    const qint64 sent = h.Board().EndStream();
    QVERIFY(h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 424242"); }, 15000));
    const qint64 stall = stalls.Longest();
    QVERIFY2(stall < FloodStallMs, qPrintable(QStringLiteral("stalled %1 ms").arg(stall)));

    QStringList expected;
    for (qint64 i = 0; i < sent; ++i)
        expected << QString::fromLatin1(Numbered(i).chopped(1));
    QStringList logged;
    for (const QString &line : h.LogSince(from)) {
        if (line.startsWith(QLatin1Char('L')))
            logged << line;
    }
    QVERIFY(sent > 1000);
    QCOMPARE(logged.size(), expected.size());
    QVERIFY(logged == expected);
    QVERIFY(h.dialogs.Calls.isEmpty());
}

void TestNoisyBoard::overlong_line_keeps_its_start_and_logs_the_skip_data()
{
    // how the board sends its long line: all at once, or as a stream that
    // goes on for seconds before it ends the line
    QTest::addColumn<bool>("stream");
    QTest::newRow("a line of 1 MiB") << false;
    QTest::newRow("a stream with no line end") << true;
}

void TestNoisyBoard::overlong_line_keeps_its_start_and_logs_the_skip()
{
    QFETCH(bool, stream);
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // the kept start shows which byte went where
    auto byteAt = [](qint64 i) { return char('a' + i % 26); };
    StallProbe stalls;
    BufferProbe buffers(form);
    qint64 sent = 0;
    std::thread sender;
    if (stream) {
        h.Board().StartStream([&](qint64 i) { return QByteArray(1, byteAt(i)); }, 3000);
        QVERIFY(h.WaitFor([&] { return !h.Board().Streaming(); }, 10000));
        sent = h.Board().EndStream();
        h.Board().Send("\nS=777\n");
    } else {
        sent = 1024 * 1024;
        QByteArray line(sent, Qt::Uninitialized);
        for (qint64 i = 0; i < sent; ++i)
            line[i] = byteAt(i);
        // from another thread: the terminal takes the line only as the window reads it
        sender = std::thread([&h, line] { h.Board().Send(line + "\nS=777\n"); });
    }
    const bool read = h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 777"); }, 10000);
    if (sender.joinable())
        sender.join();
    QVERIFY(read);
    const qint64 stall = stalls.Longest();
    QVERIFY2(stall < FloodStallMs, qPrintable(QStringLiteral("stalled %1 ms").arg(stall)));
    QVERIFY2(buffers.Largest() <= 2 * TBlockSerial::LongestLine,
             qPrintable(QStringLiteral("the link held %1 bytes").arg(buffers.Largest())));

    QString head(TBlockSerial::LongestLine, Qt::Uninitialized);
    for (qint64 i = 0; i < head.size(); ++i)
        head[i] = QLatin1Char(byteAt(i));
    QVERIFY(sent > 2 * TBlockSerial::LongestLine);
    const QStringList log = h.LogLines();
    const qsizetype at = log.indexOf(head);
    QVERIFY(at >= 0);
    QCOMPARE(log.mid(at + 1),
             (QStringList{QStringLiteral("Skipped %1 bytes of an overlong line from the saber.").arg(sent - head.size()),
                          QStringLiteral("S=777")}));
    // the panel shows the line's start; the copy takes the kept line whole
    QCOMPARE(form.Memo1->ShownText(at), head.left(TMemo::ShownChars) + QChar(0x2026));
    form.miCopyDebug->trigger();
    QVERIFY(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).contains(head));
    QVERIFY(h.dialogs.Calls.isEmpty());
}

QTEST_MAIN(TestNoisyBoard)
#include "test_noisyboard.moc"
