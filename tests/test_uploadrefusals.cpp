// Sound files the upload refuses before their handshake: names the saber
// cannot store, FIFOs and devices, missing, unsafe and oversized files; the
// files after them still go, and nothing of theirs reaches the board.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "formharness.h"
#include "uploadrig.h"

// Drives the form's upload through FormHarness against a FakeBoard and checks which chosen files
// are turned away before any byte of theirs is sent. Each test starts a simulated, identified
// session and primes the board to accept the one upload it expects. It then clears the board's
// record and notes the log's length, so that LogSince and the board's record hold only what the
// run produced. RunUpload gets the list of paths. The expected log is an empty line and a "File …
// reason" line for each refused file, in the order chosen, then the accepted file's Announcement
// and the board's write reply.
class TestUploadRefusals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void names_latin1_cannot_spell_are_skipped();
    void fifo_or_device_is_refused_at_once_data();
    void fifo_or_device_is_refused_at_once();
    void missing_file_is_logged_and_the_next_follows_after_a_pause();
    void unsafe_or_oversized_file_is_skipped_data();
    void unsafe_or_oversized_file_is_skipped();
    void run_of_refused_files_sends_no_command_queued_before_it();
};

void TestUploadRefusals::initTestCase() { InitUploadSuite(); }

void TestUploadRefusals::names_latin1_cannot_spell_are_skipped()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    FakeBoard &board = h.Board();
    // both would go out as "???.raw" and the second overwrite the first
    const QString beetle = MakeFile(h, QStringLiteral("жук.raw"), Content(10));
    const QString noise = MakeFile(h, QStringLiteral("шум.raw"), Content(10));
    // Latin-1 letters beyond ASCII are spelt exactly
    const QByteArray bytes = Content(20);
    const QString cafe = MakeFile(h, QStringLiteral("café.raw"), bytes);
    // The board is primed only for café.raw, named by its Latin-1 bytes, where é is the single
    // byte 0xE9.
    AnswerUpload(board, "caf\xe9.raw", bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{beetle, noise, cafe});

    // Both refusals come first, each as an empty line and then its reason, before the accepted
    // file's announcement.
    QStringList expected{QString(), QStringLiteral("File ") + beetle + QStringLiteral(" has a name the saber cannot store."),
                         QString(), QStringLiteral("File ") + noise + QStringLiteral(" has a name the saber cannot store.")};
    expected << Announcement(cafe, QStringLiteral("café.raw"), QStringLiteral("100000"), bytes.size())
             << QStringLiteral(">> OK, Write Started");
    QCOMPARE(h.LogSince(before), expected);
    // The test waits until the board has been asked LIST? before reading its data and counts.
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    QCOMPARE(board.Data(), bytes);
    // The raw stream must begin with café.raw's 20-byte handshake and its 20 data bytes right
    // after it, so a stray byte from either refused file would break this prefix.
    QCOMPARE(board.Raw().left(Handshake("caf\xe9.raw", 20).size() + 20), Handshake("caf\xe9.raw", 20) + bytes);
    // A single WR? shows that only one file reached its handshake.
    QCOMPARE(board.Count("WR?"), 1);
}

void TestUploadRefusals::fifo_or_device_is_refused_at_once_data()
{
    QTest::addColumn<QString>("path");  // empty: a FIFO made for the test
    QTest::newRow("FIFO") << QString();
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero");
}

void TestUploadRefusals::fifo_or_device_is_refused_at_once()
{
    QFETCH(QString, path);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // With an empty path the test makes a FIFO named pipe.raw in the harness folder and uploads
    // that; otherwise the device path is used as given.
    const bool fifo = path.isEmpty();
    if (fifo) {
        path = h.Folder() + QStringLiteral("/pipe.raw");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // The board is primed with the file name alone, in the local 8-bit encoding that
    // QFile::encodeName gives.
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // were the board asked, it would take the file
    AnswerUpload(board, name, 0);
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    // a tool blocked opening the FIFO is let go after a while, so the test fails instead of hanging
    std::atomic<bool> running{true};
    std::thread writer([&] {
        QElapsedTimer t;
        t.start();
        while (running) {
            // Only in the FIFO row, and only after 3000 ms, is a writer opened. That is well past
            // the 1000 ms the run is allowed, so it can free a blocked run but never help it pass.
            // O_NONBLOCK makes the open fail at once when nobody is reading, and each successful
            // open is closed at once.
            if (fifo && t.elapsed() > 3000) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QElapsedTimer run;
    run.start();
    RunUpload(h, QStringList{path});
    const qint64 took = run.elapsed();
    // The loop must stop and the thread be joined before the test returns, because the thread
    // captures path and running by reference.
    running = false;
    writer.join();

    // The refusal must come within a second; the elapsed milliseconds are printed if it does not.
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QCOMPARE(h.LogSince(before),
             (QStringList{QString(), QStringLiteral("File ") + path + QStringLiteral(" is not a regular file.")}));
    // The refusal goes only to the log: no error dialog is shown.
    QVERIFY(h.dialogs.CallsOf(QStringLiteral("error")).isEmpty());
    // After the refused file only the listing query is left queued.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"LIST?"});
}

void TestUploadRefusals::missing_file_is_logged_and_the_next_follows_after_a_pause()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(100);
    const QString present = MakeFile(h, QStringLiteral("b.raw"), bytes);
    // The file's folder does not exist either, so the path cannot be found.
    const QString missing = h.Folder() + QStringLiteral("/gone/a.raw");
    AnswerUpload(board, "b.raw", bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    // The board stamps each line it receives with this clock, so the first line's time can be
    // measured from the start of the run.
    const auto start = FakeBoard::Clock::now();
    RunUpload(h, QStringList{missing, present});

    QStringList expected{QString(), QStringLiteral("File ") + missing + QStringLiteral(" not found.")};
    expected << Announcement(present, QStringLiteral("b.raw"), QStringLiteral("100000"), bytes.size())
             << QStringLiteral(">> OK, Write Started");
    QCOMPARE(h.LogSince(before), expected);
    const auto lines = board.Lines();
    QVERIFY(!lines.empty());
    // The missing file sends nothing: the first line the board gets is b.raw's WR?.
    QCOMPARE(lines.front().line, QByteArray("WR?"));
    // the Part's own pause between two files is what is checked here
    QVERIFY(lines.front().at - start >= std::chrono::milliseconds(1500));
    // Waiting for DataPending to reach zero lets all 100 bytes of b.raw arrive before the data is
    // compared.
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QCOMPARE(board.Data(), bytes);

    // the folder kept is that of the first file chosen, missing or not
    RunUpload(h, std::nullopt);
    QCOMPARE(h.dialogs.CallsOf(QStringLiteral("open")).last().text,
             QStringLiteral("Any file|*.*|") + h.Folder() + QStringLiteral("/gone/"));
}

void TestUploadRefusals::unsafe_or_oversized_file_is_skipped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason");

    // This name ends in ERASE=ALL, which the test later counts on the board to show the name never
    // went out as a line of its own.
    QTest::newRow("line feed in the name")
        << QStringLiteral("a\nERASE=ALL") << qint64(10) << QStringLiteral(" has a name the saber cannot store.");
    QTest::newRow("carriage return in the name")
        << QStringLiteral("a\r.raw") << qint64(10) << QStringLiteral(" has a name the saber cannot store.");
    QTest::newRow("tab in the name") << QStringLiteral("a\t.raw") << qint64(10)
                                     << QStringLiteral(" has a name the saber cannot store.");
    // sparse, so no disk space is taken
    QTest::newRow("2 GiB") << QStringLiteral("big.raw") << (qint64(1) << 31) << QStringLiteral(" is too large.");
}

void TestUploadRefusals::unsafe_or_oversized_file_is_skipped()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, reason);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    FakeBoard &board = h.Board();
    // The refused file is created empty and then grown with resize, which fills it with zeros: 10
    // bytes for the name rows and a sparse 2 GiB for the size row.
    const QString bad = MakeFile(h, name, {});
    QVERIFY(QFile::resize(bad, size));
    const QByteArray bytes = Content(50);
    const QString good = MakeFile(h, QStringLiteral("good.raw"), bytes);
    AnswerUpload(board, "good.raw", bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{bad, good});

    QStringList expected{QString(), QStringLiteral("File ") + bad + reason};
    expected << Announcement(good, QStringLiteral("good.raw"), QStringLiteral("100000"), bytes.size())
             << QStringLiteral(">> OK, Write Started");
    QCOMPARE(h.LogSince(before), expected);
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    // Settle lets anything still on its way reach the board, so a late write of the skipped file
    // would still be caught below.
    QVERIFY(h.Settle());
    QCOMPARE(board.Data(), bytes);
    // nothing of the skipped file reached the board
    QCOMPARE(board.Raw().left(Handshake("good.raw", 50).size() + 50), Handshake("good.raw", 50) + bytes);
    QCOMPARE(board.Count("ERASE=ALL"), 0);
}

void TestUploadRefusals::run_of_refused_files_sends_no_command_queued_before_it()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    board.ClearRecord();
    // waiting when the run starts; the only file never reaches its handshake
    form.PushLn(QStringLiteral("S?"));

    RunUpload(h, QStringList{h.Folder() + QStringLiteral("/gone/a.raw")});

    // The run leaves only the listing query in the queue; S? is gone.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    // a command left in the queue would have gone out before the listing's query
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    // The board sees LIST? and nothing else, so S? was neither sent nor kept.
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"LIST?"});
}

QTEST_MAIN(TestUploadRefusals)
#include "test_uploadrefusals.moc"
