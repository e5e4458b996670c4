// A board unplugged while idle, in the middle of a dispatch pass, or during
// an upload. The window must come through each without a crash, without
// stalling longer than its own read and write time-outs allow, show the
// closed state once, and must then work with a good board.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "formharness.h"
#include "linkfaults.h"
#include "platform/serial.h"

namespace {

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

}  // namespace

class TestUnplugging : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void unplugged_while_idle_leaves_a_usable_window();
    void unplugged_during_a_pass_ends_the_pass_data();
    void unplugged_during_a_pass_ends_the_pass();
    void unplugged_during_an_upload_ends_the_run_data();
    void unplugged_during_an_upload_ends_the_run();
    void unplugging_shows_the_closed_state_once_data();
    void unplugging_shows_the_closed_state_once();
};

void TestUnplugging::initTestCase()
{
    // what is checked here follows the start-up, at the designed tick
    FormHarness::SetStartPollInterval(FormHarness::FastPollMs);
}

void TestUnplugging::unplugged_while_idle_leaves_a_usable_window()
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

void TestUnplugging::unplugged_during_a_pass_ends_the_pass_data()
{
    // the board is unplugged when it receives this replayed line (or "SAVE")
    QTest::addColumn<QByteArray>("unplugAt");
    QTest::newRow("during the replay") << QByteArray("c0=1,2,3,4");
    QTest::newRow("during the drain") << QByteArray("SAVE");
}

void TestUnplugging::unplugged_during_a_pass_ends_the_pass()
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

void TestUnplugging::unplugged_during_an_upload_ends_the_run_data()
{
    // when the board goes: 0 on the write request, before it answers; 1 at
    // once after its answer, as the bytes are about to start; 2 once a third
    // of the bytes have arrived
    QTest::addColumn<int>("when");
    QTest::newRow("before the write request's answer") << 0;
    QTest::newRow("between the handshake and the bytes") << 1;
    QTest::newRow("while the bytes are sent") << 2;
}

void TestUnplugging::unplugged_during_an_upload_ends_the_run()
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
        // A file cut short ends the run there: no second file, which the
        // last line names, and no listing for a closed port.
        QVERIFY(log.size() >= 2);
        const QRegularExpressionMatch stop =
            QRegularExpression(QStringLiteral("^Upload of (.*) stopped after (\\d+) of 300000 bytes: "
                                              "the link to the saber was lost\\.$"))
                .match(log.at(log.size() - 2));
        QVERIFY2(stop.hasMatch(), qPrintable(log.at(log.size() - 2)));
        QCOMPARE(log.last(), QStringLiteral("Not uploaded: ") + second + QLatin1Char('.'));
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

void TestUnplugging::unplugging_shows_the_closed_state_once_data()
{
    QTest::addColumn<bool>("duringPass");
    QTest::newRow("while idle") << false;
    QTest::newRow("while a pass runs") << true;
}

void TestUnplugging::unplugging_shows_the_closed_state_once()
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

QTEST_MAIN(TestUnplugging)
#include "test_unplugging.moc"
