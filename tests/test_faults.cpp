// Faults on the link: a board that is unplugged while idle or in the middle
// of a dispatch pass, a board that floods bytes without a line end, and a
// board that answers everything with garbage. The window must come through
// each without a crash, without stalling longer than its own read and write
// time-outs allow, and must then work with a good board.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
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
#include "wholesaber.h"

namespace {

// From its making, the longest stretch in which the event loop did not turn:
// a stall of the window, also inside a handler that lets events run.
class StallProbe {
public:
    StallProbe()
    {
        sinceTurn.start();
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [this] { longest = std::max(longest, sinceTurn.restart()); });
        probe.start();
    }
    qint64 Longest() const { return std::max(longest, sinceTurn.elapsed()); }

private:
    QTimer probe;
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
};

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
    const qsizetype from = h.LogLines().size();
    form.btnRefreshLists->click();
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

    // once the flood ends, the line it was is ended and read whole, and the
    // next one is read as usual
    h.Board().Send("\nS=777\n");
    QVERIFY(h.WaitFor([&] { return form.labSerial->text() == QLatin1String("Serial No. 777"); }, 5000));
    QVERIFY(h.LogLines().contains(QString(flooded, QLatin1Char('A'))));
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

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
