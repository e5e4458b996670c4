// Faults on the link: a board that is unplugged while idle or in the middle
// of a dispatch pass, a board that floods bytes without a line end, and a
// board that answers everything with garbage. The window must come through
// each without a crash, without stalling longer than its own read and write
// time-outs allow, and must then work with a good board.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "formharness.h"
#include "platform/serial.h"
#include "stallprobe.h"
#include "wholesaber.h"

namespace {

// Runs events for the given time and gives the longest stall meanwhile.
qint64 LongestStall(int forMs)
{
    QElapsedTimer total;
    total.start();
    StallProbe stalls;
    while (total.elapsed() < forMs)
        QTest::qWait(20);
    return stalls.Longest();
}

// The longest a window may stall on a dead or noisy link: a few of its 10 ms
// reads and writes and one tick, with room for a loaded machine.
constexpr qint64 AllowedStallMs = 500;

// A file of the given size in the harness's folder, its bytes all different
// from their neighbours so a cut or shifted stream shows.
QString SoundFile(FormHarness &h, const QString &name, qsizetype size, QByteArray *content = nullptr)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    const QString path = h.Folder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        qFatal("cannot write %s", qPrintable(path));
    if (content)
        *content = bytes;
    return path;
}

// A second, good board: after a fault the window must find and identify it.
struct SpareBoard {
    FakeBoard board;
    SimulatedBoard simulated;
    QString path;
    explicit SpareBoard(FormHarness &h)
    {
        board.SetResponder([this](const QByteArray &line) { return simulated.Respond(line); });
        path = board.LinkInto(h.Devices(), QStringLiteral("cu.usbmodemSPARE"));
    }
};

// Re-Scan finds only the spare board, which the window then identifies.
void RescanOnto(FormHarness &h, SpareBoard &spare)
{
    TForm1 &form = h.Form();
    form.miRescanClick(form.miRescan);
    QVERIFY(h.WaitFor([&] { return FormProbe::SaberPort(form) == spare.path; }, 5000));
    QVERIFY(h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 123456"); }, 5000));
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(spare.board.Has("V?"));
    QVERIFY(h.WaitFor([&] { return spare.board.Has("LIST?"); }, 5000));
}

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void unplugged_while_idle_leaves_a_usable_window();
    void unplugged_during_a_pass_ends_the_pass_data();
    void unplugged_during_a_pass_ends_the_pass();
    void flood_without_line_end_does_not_stall_the_window();
    void read_of_a_line_that_never_ends_gives_up_keeping_its_bytes();
    void garbage_answers_leave_the_board_unidentified_data();
    void garbage_answers_leave_the_board_unidentified();
    void unplugged_during_an_upload_ends_the_run_data();
    void unplugged_during_an_upload_ends_the_run();
    void faults_during_a_settings_capture_data();
    void faults_during_a_settings_capture();
    void steady_stream_keeps_the_window_live_and_loses_no_line();
    void overlong_line_keeps_its_start_and_logs_the_skip_data();
    void overlong_line_keeps_its_start_and_logs_the_skip();
    void unplugging_shows_the_closed_state_once_data();
    void unplugging_shows_the_closed_state_once();
};

void TestFaults::unplugged_while_idle_leaves_a_usable_window()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();

    h.Board().HangUp();
    QVERIFY(LongestStall(600) < AllowedStallMs);
    // the link sees the hang-up and closes its port, which would otherwise
    // wake the event loop without pause
    QVERIFY(h.WaitFor([&] { return !FormProbe::SerialPort(form)->IsOpen(); }));

    // commands still go through the queue and are dropped after their echo
    // (the Sounds page with its refresh button is disabled once the board is gone)
    const qsizetype from = h.LogLines().size();
    form.PushLn(QStringLiteral("LIST?"));
    QVERIFY(h.WaitFor([&] { return h.LogSince(from).contains(QStringLiteral(">> LIST?")); }));
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(LongestStall(300) < AllowedStallMs);
    QVERIFY(h.dialogs.Calls.isEmpty());

    SpareBoard spare(h);
    RescanOnto(h, spare);
}

void TestFaults::unplugged_during_a_pass_ends_the_pass_data()
{
    // the board is unplugged when it receives this replayed line (or "SAVE")
    QTest::addColumn<QByteArray>("unplugAt");
    QTest::newRow("during the replay") << QByteArray("c0=1,2,3,4");
    QTest::newRow("during the drain") << QByteArray("SAVE");
}

void TestFaults::unplugged_during_a_pass_ends_the_pass()
{
    QFETCH(QByteArray, unplugAt);
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    // the replay of kept settings runs inside the identification's pass and
    // lets events run between its lines: the unplugging comes in there
    auto asked = std::make_shared<std::atomic<int>>(0);
    board.SetResponder([&board, unplugAt, asked](const QByteArray &line) -> QByteArray {
        // the start-up's query stays unanswered; the reopening's is answered
        if (line == "V?")
            return asked->fetch_add(1) == 0 ? QByteArray() : QByteArray("V=1.9.16\n");
        if (line == unplugAt)
            QMetaObject::invokeMethod(qApp, [&board] { board.HangUp(); }, Qt::QueuedConnection);
        return "OK\n";
    });
    TForm1 &form = h.Start();
    FormProbe::SettingsBuffer(form) = QStringList{"c0=1,2,3,4", "f0=5,6,7,8", "w0=9,10,11,12"};
    form.ComboBox1Select(nullptr);  // the kept settings wait for this identification
    QVERIFY(h.WaitFor([&] { return board.HungUp(); }, 5000));
    QVERIFY(h.WaitIdentified());
    QVERIFY(LongestStall(600) < AllowedStallMs);

    // nothing was lost on the wire before the unplugging (which lands at the
    // next turn of events after the board saw its line); a replay cut before
    // "SAVE" keeps the whole list for the next identification
    const QList<QByteArray> wire = {"V?", "V?", "c0=1,2,3,4", "f0=5,6,7,8", "w0=9,10,11,12", "SAVE", "S?", "B?", "LIST?"};
    const QList<QByteArray> sent = board.LineTexts();
    QVERIFY(sent.contains(unplugAt));
    QCOMPARE(sent, wire.mid(0, sent.size()));
    const QStringList kept = unplugAt == "SAVE" ? QStringList{}
                                                : QStringList{"c0=1,2,3,4", "f0=5,6,7,8", "w0=9,10,11,12"};
    QCOMPARE(FormProbe::SettingsBuffer(form), kept);
    // the queries queued after the pass are taken and dropped on the dead link
    QVERIFY(h.WaitFor([&] { return FormProbe::CommandQueue(form).isEmpty(); }));
    QVERIFY(h.dialogs.Calls.isEmpty());

    SpareBoard spare(h);
    RescanOnto(h, spare);
}

void TestFaults::flood_without_line_end_does_not_stall_the_window()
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

void TestFaults::read_of_a_line_that_never_ends_gives_up_keeping_its_bytes()
{
    FakeBoard board;
    TBlockSerial link;
    link.Config(115200, 8, 'N', 0, false, false);
    link.Connect(board.SlavePath());
    QVERIFY(link.IsOpen());

    std::atomic<bool> flooding{true};
    std::atomic<qsizetype> flooded{0};
    std::thread flood([&] {
        while (flooding) {
            board.Send(QByteArray(64, 'A'));
            flooded += 64;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    QElapsedTimer waited;
    waited.start();
    const QByteArray first = link.RecvTerminated(10, '\n');
    const qint64 took = waited.elapsed();
    flooding = false;
    flood.join();
    QVERIFY(first.isEmpty());
    QVERIFY2(took >= TBlockSerial::LongestLineWaitMs && took < TBlockSerial::LongestLineWaitMs + AllowedStallMs,
             qPrintable(QStringLiteral("took %1 ms").arg(took)));

    // the line, once ended, comes whole
    board.Send("\n");
    QByteArray line;
    QVERIFY(QTest::qWaitFor([&] { return !(line = link.RecvTerminated(10, '\n')).isEmpty(); }, 3000));
    QCOMPARE(line, QByteArray(flooded, 'A'));
}

void TestFaults::garbage_answers_leave_the_board_unidentified_data()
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

void TestFaults::garbage_answers_leave_the_board_unidentified()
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

void TestFaults::unplugged_during_an_upload_ends_the_run_data()
{
    // when the board goes: 0 on the write request, before it answers; 1 at
    // once after its answer, as the bytes are about to start; 2 once a third
    // of the bytes have arrived
    QTest::addColumn<int>("when");
    QTest::newRow("before the write request's answer") << 0;
    QTest::newRow("between the handshake and the bytes") << 1;
    QTest::newRow("while the bytes are sent") << 2;
}

void TestFaults::unplugged_during_an_upload_ends_the_run()
{
    QFETCH(int, when);
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    QByteArray bytes;
    constexpr qsizetype size = 300000;
    const QString first = SoundFile(h, QStringLiteral("first.raw"), size, &bytes);
    const QString second = SoundFile(h, QStringLiteral("second.raw"), 5000);
    board.Answer("WR?", "OK, Write Ready\n");
    board.Answer("FREE?", "FREE=900000\n");
    const QByteArray request = "WR=first.raw," + QByteArray::number(size);
    if (when == 2) {
        board.Answer(request, "OK, Write Started\n");
        board.ExpectData("OK, Write Started", size);
    }
    const qsizetype before = h.LogLines().size();

    // the run holds the window's thread, so the unplugging comes from another
    std::thread unplug([&] {
        QElapsedTimer t;
        t.start();
        auto due = [&] {
            if (when == 2)
                return board.DataPending() <= size * 2 / 3;
            return board.Has(request);
        };
        while (!due() && t.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (when == 1)
            board.Send("OK, Write Started\n");
        board.HangUp();
    });
    h.dialogs.FileLists << QStringList{first, second};
    QElapsedTimer run;
    run.start();
    emit form.btnUpload->clicked();
    const qint64 took = run.elapsed();
    unplug.join();

    // no longer than the write request's wait and the pause before the
    // second file, which then finds no board
    QVERIFY2(took < 2500 + 1500 + AllowedStallMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    const QStringList log = h.LogSince(before);
    QVERIFY(log.contains(QStringLiteral(">> WR=first.raw,300000\n")));
    // what did arrive is the file's start, unchanged
    QVERIFY(bytes.startsWith(board.Data()));
    if (when == 2)
        QVERIFY(board.Data().size() >= size / 3);
    if (when == 0) {
        // no answer, so no byte was due: the second file finds no board
        const QStringList notReady{QString(), QStringLiteral(">> WR?"),
                                   QStringLiteral("Saber Not Ready to Write File, aborting.")};
        QCOMPARE(log.mid(log.size() - 3), notReady);
        // the run's end as after any run: timer on, the listing queued, no box
        QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    } else {
        // a file cut short ends the run there: no second file, no listing for a closed port
        const QRegularExpressionMatch stop =
            QRegularExpression(QStringLiteral("^Upload of (.*) stopped after (\\d+) of 300000 bytes: "
                                              "the link to the saber was lost\\.$"))
                .match(log.last());
        QVERIFY2(stop.hasMatch(), qPrintable(log.last()));
        QCOMPARE(stop.captured(1), first);
        QVERIFY(stop.captured(2).toLongLong() >= board.Data().size());
        QVERIFY(!log.contains(QStringLiteral("Saber Not Ready to Write File, aborting.")));
        QVERIFY(!FormProbe::SerialPort(form)->IsOpen());
        QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    }
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(h.dialogs.Calls.size(), 1);
    QCOMPARE(h.dialogs.Calls[0].kind, QStringLiteral("open"));
    QVERIFY(h.WaitFor([&] { return !FormProbe::SerialPort(form)->IsOpen(); }));
    QVERIFY(h.WaitFor([&] { return FormProbe::CommandQueue(form).isEmpty(); }));
    QVERIFY(LongestStall(600) < AllowedStallMs);
    QCOMPARE(h.dialogs.Calls.size(), 1);

    SpareBoard spare(h);
    RescanOnto(h, spare);
}

void TestFaults::faults_during_a_settings_capture_data()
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

void TestFaults::faults_during_a_settings_capture()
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

namespace {

// The longest stall the window may show while a board floods it: a pass's
// own bound and one read's time-out, with room for a loaded machine.
constexpr qint64 FloodStallMs = 250;

// A numbered line of 40 bytes, the line end included.
QByteArray Numbered(qint64 index) { return "L" + QByteArray::number(index).rightJustified(8, '0') + QByteArray(30, '.') + '\n'; }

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

void TestFaults::steady_stream_keeps_the_window_live_and_loses_no_line()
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

void TestFaults::overlong_line_keeps_its_start_and_logs_the_skip_data()
{
    // how the board sends its long line: all at once, or as a stream that
    // goes on for seconds before it ends the line
    QTest::addColumn<bool>("stream");
    QTest::newRow("a line of 1 MiB") << false;
    QTest::newRow("a stream with no line end") << true;
}

void TestFaults::overlong_line_keeps_its_start_and_logs_the_skip()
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

void TestFaults::unplugging_shows_the_closed_state_once_data()
{
    QTest::addColumn<bool>("duringPass");
    QTest::newRow("while idle") << false;
    QTest::newRow("while a pass runs") << true;
}

void TestFaults::unplugging_shows_the_closed_state_once()
{
    QFETCH(bool, duringPass);
    FormHarness h;
    TForm1 *window = nullptr;
    if (!duringPass) {
        h.Simulate();
        QVERIFY(h.StartIdentified());
        window = &h.Form();
        QCOMPARE(window->labStatus->text(), QStringLiteral("Connected."));
        h.Board().HangUp();
    } else {
        // An unidentified board streams lines; among them a "Serial: " line,
        // which the pass answers at once with "V?". The board goes as that
        // query arrives, while the pass goes on reading the stream.
        FakeBoard &board = h.AttachBoard();
        auto asked = std::make_shared<std::atomic<int>>(0);
        board.SetResponder([&board, asked](const QByteArray &line) {
            if (line == "V?" && asked->fetch_add(1) == 1)
                std::thread([&board] { board.HangUp(); }).detach();
            return QByteArray();
        });
        window = &h.Start();
        QVERIFY(h.WaitFor([&] { return asked->load() >= 1; }));
        board.StartStream([](qint64 i) { return i == 300 ? QByteArray("Serial: 1\n") : Numbered(i); }, 5000);
        QVERIFY(h.WaitFor([&] { return board.HungUp(); }, 5000));
    }
    TForm1 &form = *window;
    QVERIFY(h.WaitFor([&] { return form.labStatus->text() == QLatin1String("Disconnected"); }));
    QVERIFY(LongestStall(400) < AllowedStallMs);

    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(!form.GroupBanks->isEnabled());
    QVERIFY(!form.pageControl->isEnabled());
    for (QWidget *page : {form.TabMain, form.TabClash, form.TabSwing})
        QVERIFY(!form.pageControl->TabVisible(page));
    QCOMPARE(h.LogLines().count(QStringLiteral("Saber disconnected.")), 1);
    QCOMPARE(h.LogLines().last(), QStringLiteral("Saber disconnected."));
    QVERIFY(h.dialogs.Calls.isEmpty());

    // "Connect" tries the port again
    form.btnDisconnect->click();
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));
    const QStringList log = h.LogLines();
    QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const QString &line) { return line.startsWith(QLatin1String("Port open failed: ")); }));
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
