// Sound-file upload and erase against the fake board: the handshake and the
// raw bytes on the wire, the log lines, every refusal, and the two erase
// questions.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "formharness.h"
#include "mainwindow/qtdialogs.h"
#include "platform/serial.h"

namespace {

// Reply that opens a write. It is also the marker after which the fake board counts incoming bytes
// as file data, and after which it pauses when asked to.
const QByteArray Started = "OK, Write Started";

// Builds repeatable pseudo-random bytes. The seed is the size, so two calls with the same size
// give equal bytes: a test can write a file and later compare the board's data against a fresh
// call or the same array.
QByteArray Content(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded by size alone, so for example Content(100) for second.raw is the same wherever it is
    // made.
    QRandomGenerator generator(static_cast<quint32>(size));
    for (char &b : bytes)
        b = static_cast<char>(generator.bounded(256));
    // line ends and NULs must pass as plain bytes
    if (size > 2) {
        // For sizes of three or more, the first byte is a line feed and the middle one a NUL. For
        // 10000 bytes these are index 0 and index 5000. Sizes 0 to 2 keep only random bytes, and
        // Content(0) is empty.
        bytes[0] = '\n';
        bytes[size / 2] = '\0';
    }
    return bytes;
}

// Writes the bytes to <Folder>/sounds/<name> and returns that full path. The tests pass this path
// to the upload and look for it in the expected log lines. Any name is used as given, including
// ones with line feeds or tabs.
QString MakeFile(FormHarness &h, const QString &name, const QByteArray &bytes)
{
    // The sounds folder is made on demand; its path is the one the next open dialog is expected to
    // start in.
    QDir().mkpath(h.Folder() + QStringLiteral("/sounds"));
    const QString path = h.Folder() + QStringLiteral("/sounds/") + name;
    QFile file(path);
    // A short write counts as a failure too. qFatal stops the whole test program, not just the
    // current test.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A board that knows the upload commands: fixed answers, and the file's bytes
// taken as data once its reply has come back.
void AnswerUpload(FakeBoard &board, const QByteArray &name, qsizetype size, const QByteArray &freeReply = "FREE=100000",
                  const QByteArray &writeReply = Started)
{
    // The ready answer is always given.
    board.Answer("WR?", "OK, Write Ready\n");
    // A null reply leaves FREE? unanswered. "FREE=" is not null, so that reply is still sent.
    if (!freeReply.isNull())
        board.Answer("FREE?", freeReply + "\n");
    // The exact request line, for example "WR=busy.raw,204800" for a 200 KiB file.
    const QByteArray request = "WR=" + name + "," + QByteArray::number(size);
    // A null write reply leaves the request unanswered, so a test can answer it with its own
    // responder and then call ExpectData itself.
    if (!writeReply.isNull())
        board.Answer(request, writeReply + "\n");
    // Only replies starting "OK, Write " make the board take the following bytes as file data.
    // "OK,Write Started" (no space) and a null reply do not.
    if (writeReply.startsWith("OK, Write "))
        board.ExpectData(writeReply, size);
}

// The disabled button's handler, run as its click would run it.
void RunUpload(FormHarness &h, const std::optional<QStringList> &files)
{
    // Queues what the fake open dialog returns next. std::nullopt plays a cancelled dialog.
    h.dialogs.FileLists << files;
    // The signal is emitted directly because click() does nothing on a disabled button. The whole
    // run happens inside this call, so the log can be read as soon as it returns.
    emit h.Form().btnUpload->clicked();
}

// Expected log lines for one file, from the blank line before "WR?" through the echo of the write
// request. An empty freeSpace drops the "Space on Saber: " line. The request echo keeps its
// trailing line feed, which the panel shows as a visible symbol.
QStringList Announcement(const QString &path, const QString &name, const QString &freeSpace, qsizetype size)
{
    // The two empty strings are the blank log lines before each echoed command.
    QStringList lines{QString(), QStringLiteral(">> WR?"), QStringLiteral("OK, Write Ready"),
                      QStringLiteral("Saber Ready to Write to Serial Flash"), QString(), QStringLiteral(">> FREE?"),
                      QStringLiteral("Sending: ") + path + QStringLiteral(" to saber"),
                      QStringLiteral("as Serial Flash Name: ") + name};
    if (!freeSpace.isEmpty())
        lines << QStringLiteral("Space on Saber: ") + freeSpace;
    lines << QStringLiteral("Filesize: ") + QString::number(size)
          << QStringLiteral(">> WR=") + name + QLatin1Char(',') + QString::number(size) + QLatin1Char('\n');
    return lines;
}

// Exact bytes the board receives before the data: three command lines, an empty line, then the
// board's reply sent back. For example, Handshake("s.raw", 0) gives "WR?\nFREE?\nWR=s.raw,0\n\nOK,
// Write Started\n".
QByteArray Handshake(const QByteArray &name, qsizetype size, const QByteArray &reply = Started)
{
    return "WR?\nFREE?\nWR=" + name + "," + QByteArray::number(size) + "\n\n" + reply + "\n";
}

// "Upload of <path> stopped after <n> of <size> bytes: <reason>." for this
// path, size and reason; the count sent is captured.
QRegularExpression StopLine(const QString &path, qsizetype size, const QString &reason)
{
    // Path and reason are escaped, so dots and other regex characters in them match literally.
    // Only the sent count is a pattern. For "Upload of /a/first.raw stopped after 12345 of 307200
    // bytes: the link to the saber was lost.", group 1 is "12345".
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(QStringLiteral("Upload of ") + path) +
                              QStringLiteral(" stopped after (\\d+) of ") + QString::number(size) +
                              QRegularExpression::escape(QStringLiteral(" bytes: ") + reason + QLatin1Char('.')) +
                              QLatin1Char('$'));
}

}  // namespace

// Qt Test case for uploads and erases. Each slot named *_data supplies the rows for the slot of
// the same name without the suffix, which reads them with QFETCH.
class TestUpload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void board_pausing_longer_than_a_write_wait_gets_every_byte();
    void link_failing_mid_file_stops_the_run_data();
    void link_failing_mid_file_stops_the_run();
    void file_ending_before_its_announced_size_is_made_up_with_zero_bytes();
    void names_latin1_cannot_spell_are_skipped();
    void any_file_filter_lists_names_without_a_dot();
    void fifo_or_device_is_refused_at_once_data();
    void fifo_or_device_is_refused_at_once();
    void progress_line_estimates_the_time_left_data();
    void progress_line_estimates_the_time_left();
    void whole_file_goes_through_the_handshake();
    void small_and_empty_files_data();
    void small_and_empty_files();
    void refused_handshake_skips_the_file_data();
    void refused_handshake_skips_the_file();
    void missing_file_is_logged_and_the_next_follows_after_a_pause();
    void free_space_that_does_not_convert_ends_the_run_data();
    void free_space_that_does_not_convert_ends_the_run();
    void unsafe_or_oversized_file_is_skipped_data();
    void unsafe_or_oversized_file_is_skipped();
    void cancelled_dialog_only_tells_the_user();
    void without_link_every_file_is_not_ready();
    void upload_waits_for_a_long_operation();
    void erase_asks_twice_data();
    void erase_asks_twice();
    void write_reply_is_awaited_for_two_and_a_half_seconds();
    void run_of_refused_files_sends_no_command_queued_before_it();
    void log_shown_by_upload_or_erase_has_its_caret_at_the_end_data();
    void log_shown_by_upload_or_erase_has_its_caret_at_the_end();
    void erase_goes_out_at_once_data();
    void erase_goes_out_at_once();

private:
    // Stands in for the home folder for the whole run. The first open dialog is expected at
    // <home>/Documents/.
    QTemporaryDir home;
};

void TestUpload::initTestCase()
{
    // Keeps the application alive when a form or a real dialog closes between tests.
    QApplication::setQuitOnLastWindowClosed(false);
    // the dialog's first folder is below the home folder
    qputenv("HOME", home.path().toLocal8Bit());
}

// A pause of 1.5 s after the write starts must not lose or reorder any byte, and the listing must
// follow as a separate line.
void TestUpload::board_pausing_longer_than_a_write_wait_gets_every_byte()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // more than the terminal holds, so the link is full while the board pauses
    const QByteArray bytes = Content(200 * 1024);
    const QString path = MakeFile(h, QStringLiteral("busy.raw"), bytes);
    AnswerUpload(board, "busy.raw", bytes.size(), "FREE=16000000");
    // a flash busy writing: longer than the link's old one-second wait
    board.PauseAfter(Started, 1500);
    // Drops the login traffic, so the board's record starts with this run.
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    QStringList log = h.LogSince(before);
    QVERIFY(!log.isEmpty());
    // The progress line is taken off the end so the rest can be compared with Announcement. On
    // failure the log's last line is printed.
    QVERIFY2(log.takeLast().startsWith(QStringLiteral("Remaining, Bytes: ")), qPrintable(h.LogLines().last()));
    QCOMPARE(log, Announcement(path, QStringLiteral("busy.raw"), QStringLiteral("16000000"), bytes.size()));
    // When the run returns, the listing is only queued; the poll sends it later, which is why the
    // board is waited on for up to 10 s.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    // every byte in order, then the run's listing as a command of its own
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }, 10000));
    QCOMPARE(board.Data(), bytes);
    // The empty line and the echoed reply belong to the handshake. "LIST?" coming after the data
    // shows it was not sent as part of the file.
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"WR?", "FREE?", "WR=busy.raw,204800", "", Started, "LIST?"}));
}

void TestUpload::link_failing_mid_file_stops_the_run_data()
{
    QTest::addColumn<bool>("unplugged");  // false: the board stops taking data
    QTest::addColumn<QString>("reason");

    // Each row gives the way the link fails and the reason expected at the end of the stop line.
    QTest::newRow("unplugged") << true << QStringLiteral("the link to the saber was lost");
    QTest::newRow("no byte taken for the stall limit")
        << false << QStringLiteral("the saber took no data for 1 s; reconnect the saber before going on");
}

// A file broken off mid-way must log where it stopped, close the port and offer no further file.
void TestUpload::link_failing_mid_file_stops_the_run()
{
    QFETCH(bool, unplugged);
    QFETCH(QString, reason);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(300 * 1024);
    const QString first = MakeFile(h, QStringLiteral("first.raw"), bytes);
    const QString second = MakeFile(h, QStringLiteral("second.raw"), Content(100));
    AnswerUpload(board, "first.raw", bytes.size(), "FREE=16000000");
    AnswerUpload(board, "second.raw", 100, "FREE=16000000");
    // the stalled board takes data again once the run has given up on it
    constexpr int PauseMs = 2500;
    if (!unplugged) {
        // A 1000 ms limit is the "1 s" the stalled row's reason expects.
        FormProbe::SerialPort(form)->SetWriteStallLimit(1000);
        board.PauseAfter(Started, PauseMs);
    }
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    // the run holds the window's thread, so the unplugging comes from another
    std::atomic<bool> running{true};
    // When unplugging, waits until the board's pending count falls to two-thirds of the file
    // (204800 of 307200 bytes), or until the run has returned, then hangs up. In the stalled row
    // the thread ends at once.
    std::thread unplug([&] {
        while (unplugged && running && board.DataPending() > bytes.size() * 2 / 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (unplugged)
            board.HangUp();
    });
    // Two files are offered, so the test also shows the second is never started.
    RunUpload(h, QStringList{first, second});
    // Cleared only after the run returns, so the unplugging thread cannot wait beyond the run.
    running = false;
    unplug.join();

    // the announcement, the latest progress line, and the line saying where it stopped
    const QStringList log = h.LogSince(before);
    const QStringList announced = Announcement(first, QStringLiteral("first.raw"), QStringLiteral("16000000"), bytes.size());
    // Exactly three parts: the announcement, one progress line, and the stop line.
    QCOMPARE(log.size(), announced.size() + 2);
    QCOMPARE(log.mid(0, announced.size()), announced);
    QVERIFY(log.at(announced.size()).startsWith(QStringLiteral("Remaining, Bytes: ")));
    const QRegularExpressionMatch stop = StopLine(first, bytes.size(), reason).match(log.last());
    QVERIFY2(stop.hasMatch(), qPrintable(log.last()));
    const qsizetype sent = stop.captured(1).toLongLong();
    // The count lies strictly between 4096 and the full size.
    QVERIFY(sent > 4096 && sent < bytes.size());
    // the port is closed either way: nothing further can reach the board as the file's tail
    QCOMPARE(board.Count("WR?"), 1);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(!FormProbe::SerialPort(form)->IsOpen());
    // Unlike a finished run, no listing is queued.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    // The open dialog is the only dialog call, so no error box was shown.
    QCOMPARE(h.dialogs.Calls.size(), 1);  // the open dialog alone
    // the next tick shows the closed state, once
    QVERIFY(h.WaitFor([&] { return form.labStatus->text() == QLatin1String("Disconnected"); }));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    // The closed state adds exactly one log line.
    QCOMPARE(h.LogSince(before).mid(log.size()), QStringList{QStringLiteral("Saber disconnected.")});
    if (unplugged) {
        // After a hang-up the board holds a prefix of the file, no longer than the count the log
        // reports.
        QVERIFY(bytes.startsWith(board.Data()));
        QVERIFY(board.Data().size() <= sent);
        return;
    }
    // A board that reads again gets what the link had taken, and nothing
    // after it: no listing, no preview, no poll.
    QVERIFY(h.WaitFor([&] { return board.Data().size() >= sent; }, PauseMs + 5000));
    // A send while the port is closed, followed by a short wait, must add nothing to the board's
    // record.
    form.btnSend1->click();
    QTest::qWait(300);  // time for anything that would still go out
    QCOMPARE(board.Data(), bytes.left(sent));
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"WR?", "FREE?", "WR=first.raw," + QByteArray::number(bytes.size()),
                                                   QByteArray(), Started}));
}

// A file cut short after its size was announced is padded to that size with zero bytes, and the
// run ends there.
void TestUpload::file_ending_before_its_announced_size_is_made_up_with_zero_bytes()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(10000);
    const QString path = MakeFile(h, QStringLiteral("shrinks.raw"), bytes);
    const QString second = MakeFile(h, QStringLiteral("second.raw"), Content(100));
    // The write request is left unanswered here so the responder below can answer it.
    AnswerUpload(board, "shrinks.raw", bytes.size(), "FREE=100000", QByteArray());
    // cut on the disk once its size has been announced
    board.SetResponder([path](const QByteArray &line) -> QByteArray {
        if (line != "WR=shrinks.raw,10000")
            return {};
        QFile::resize(path, 1000);
        return Started + "\n";
    });
    // Needed because AnswerUpload skips ExpectData when the write reply is null.
    board.ExpectData(Started, bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path, second});

    QStringList expected = Announcement(path, QStringLiteral("shrinks.raw"), QStringLiteral("100000"), bytes.size());
    // the zero bytes are sent as any others: the progress line takes the echo's place
    expected << QStringLiteral("Remaining, Bytes: *")
             << QStringLiteral("Upload of ") + path +
                    QStringLiteral(" stopped after 1000 of 10000 bytes: the file ended before its announced size; "
                                   "the rest was sent as 9000 zero bytes.");
    const QStringList log = h.LogSince(before);
    // The stop line is the last line, so second.raw adds nothing to the log.
    QCOMPARE(log.size(), expected.size());
    // Lines ending in '*' are checked with startsWith after the star is chopped; all others must
    // match exactly.
    for (qsizetype i = 0; i < log.size(); ++i)
        QVERIFY2(expected[i].endsWith(QLatin1Char('*')) ? log[i].startsWith(expected[i].chopped(1)) : log[i] == expected[i],
                 qPrintable(log[i]));
    QCOMPARE(board.Count("WR?"), 1);
    // the board's write ended where it expected: it listens for commands again
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    QVERIFY(h.WaitFor([&] { return board.Count("LIST?") == 1; }));
    // 1000 file bytes plus 9000 zeros add up to the announced 10000.
    QCOMPARE(board.Data(), bytes.left(1000) + QByteArray(9000, '\0'));
}

// Names that Latin-1 cannot encode are refused with a log line; Latin-1 names outside ASCII go out
// byte for byte.
void TestUpload::names_latin1_cannot_spell_are_skipped()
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
    // In Latin-1, é is the single byte 0xE9, so the request carries "caf\xe9.raw".
    AnswerUpload(board, "caf\xe9.raw", bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{beetle, noise, cafe});

    QStringList expected{QString(), QStringLiteral("File ") + beetle + QStringLiteral(" has a name the saber cannot store."),
                         QString(), QStringLiteral("File ") + noise + QStringLiteral(" has a name the saber cannot store.")};
    expected << Announcement(cafe, QStringLiteral("café.raw"), QStringLiteral("100000"), bytes.size())
             << QStringLiteral(">> OK, Write Started");
    QCOMPARE(h.LogSince(before), expected);
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    QCOMPARE(board.Data(), bytes);
    // The raw record starts with café's handshake, so nothing from the two refused files came
    // before it.
    QCOMPARE(board.Raw().left(Handshake("caf\xe9.raw", 20).size() + 20), Handshake("caf\xe9.raw", 20) + bytes);
    QCOMPARE(board.Count("WR?"), 1);
}

// Uses the real Qt file dialog to show that the filter "Any file|*.*" becomes "Any file (*)" and
// lists a file named without a dot.
void TestUpload::any_file_filter_lists_names_without_a_dot()
{
    FormHarness h;
    const QString hum = MakeFile(h, QStringLiteral("HUM"), Content(10));
    MakeFile(h, QStringLiteral("on.raw"), Content(10));
    TFileDialogSetup setup;
    setup.Title = QStringLiteral("Select one or more RAW sound files");
    setup.Filter = QStringLiteral("Any file|*.*");
    setup.InitialDir = QFileInfo(hum).path();
    setup.Options = ofAllowMultiSelect | ofFileMustExist | ofEnableSizing | ofDontAddToRecent;

    // once the real dialog lists "HUM" it is picked; past the wait the dialog is closed empty-handed
    QStringList filters;
    // Bounds the search: after 5 s the dialog is rejected, chosen comes back empty, and the
    // comparison fails instead of hanging.
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    look.setInterval(20);
    connect(&look, &QTimer::timeout, this, [&] {
        // only once the dialog's own loop runs: closing it while it is still
        // being shown would leave that loop waiting for ever
        if (QThread::currentThread()->loopLevel() == 0)
            return;
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The filters are recorded on every tick, so they are known even if HUM is never found.
        filters = dialog->nameFilters();
        if (waited.elapsed() > 5000) {
            look.stop();
            dialog->reject();
            return;
        }
        // The dialog's own list view by its object name; until it has a model there is nothing to
        // search.
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        if (!view || !view->model())
            return;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex item = view->model()->index(row, 0, root);
            // Only an enabled entry counts, so a greyed entry the filter rejects is not picked.
            if (item.data().toString() == QLatin1String("HUM") && (item.flags() & Qt::ItemIsEnabled)) {
                // the name box as a click on the entry fills it (selectFile leaves a focused box alone)
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(QStringLiteral("HUM"));
                // accept is virtual, so the file dialog's own accept runs and takes the name from
                // the box set above.
                static_cast<QDialog *>(dialog)->accept();  // as the Open button does
                return;
            }
        }
    });
    look.start();
    // The real dialogs, not the harness's fakes. ExecuteOpenFiles blocks in the dialog's loop
    // while the timer acts on it.
    TQtDialogs real;
    const QStringList chosen = real.ExecuteOpenFiles(setup);

    // The "*.*" pattern comes out as "*".
    QCOMPARE(filters, QStringList{QStringLiteral("Any file (*)")});
    QCOMPARE(chosen, QStringList{hum});
}

// An empty path row makes a FIFO in the test folder; the other row uses a character device.
void TestUpload::fifo_or_device_is_refused_at_once_data()
{
    QTest::addColumn<QString>("path");  // empty: a FIFO made for the test
    QTest::newRow("FIFO") << QString();
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero");
}

void TestUpload::fifo_or_device_is_refused_at_once()
{
    QFETCH(QString, path);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const bool fifo = path.isEmpty();
    if (fifo) {
        path = h.Folder() + QStringLiteral("/pipe.raw");
        // Mode 0600; the test stops if mkfifo fails.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // were the board asked, it would take the file
    AnswerUpload(board, name, 0);
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    // a tool blocked opening the FIFO is let go after a while, so the test fails instead of hanging
    std::atomic<bool> running{true};
    // After 3 s it opens the FIFO's write end without blocking. On POSIX, that releases a reader
    // stuck opening the FIFO.
    std::thread writer([&] {
        QElapsedTimer t;
        t.start();
        while (running) {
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
    running = false;
    writer.join();

    // Under 1 s means the refusal came before the writer thread's 3 s release.
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QCOMPARE(h.LogSince(before),
             (QStringList{QString(), QStringLiteral("File ") + path + QStringLiteral(" is not a regular file.")}));
    QVERIFY(h.dialogs.CallsOf(QStringLiteral("error")).isEmpty());
    // The listing is still queued even though no file went out.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    // The board only ever sees the listing.
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"LIST?"});
}

void TestUpload::progress_line_estimates_the_time_left_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("line");

    // Every line ends in two spaces. Sent is size minus remaining, 4097 here, and the seconds are
    // remaining × elapsed / (sent × 1000), truncated. So 5903 × 4000 / 4097000 is 5.76, which
    // gives 5 and "0:00:05".
    QTest::newRow("worked example") << qint64(10000) << qint64(5903) << qint64(4000)
                                    << QStringLiteral("Remaining, Bytes: 5903, Time 0:00:05  ");
    // remaining x elapsed / (sent x 1000) gives exactly the seconds wanted
    QTest::newRow("75 s") << qint64(5000) << qint64(1000) << qint64(300000)
                          << QStringLiteral("Remaining, Bytes: 1000, Time 0:01:15  ");
    // With 4000 sent: 1000 × 14900000 / 4000000 = 3725 s, which is 1 h 2 min 5 s.
    QTest::newRow("3725 s") << qint64(5000) << qint64(1000) << qint64(14900000)
                            << QStringLiteral("Remaining, Bytes: 1000, Time 1:02:05  ");
    // 36000 s gives 10 hours. Hours are not padded, while minutes and seconds always take two
    // digits.
    QTest::newRow("36000 s") << qint64(5000) << qint64(1000) << qint64(144000000)
                             << QStringLiteral("Remaining, Bytes: 1000, Time 10:00:00  ");
    QTest::newRow("ten minutes lose the zero") << qint64(5000) << qint64(1000) << qint64(2400000)
                                               << QStringLiteral("Remaining, Bytes: 1000, Time 0:10:00  ");
    // Sent 4097: 4096 × 1999 / 4097000 is about 1.998, truncated to 1.
    QTest::newRow("division truncates") << qint64(8193) << qint64(4096) << qint64(1999)
                                        << QStringLiteral("Remaining, Bytes: 4096, Time 0:00:01  ");
    // Nothing left gives zero seconds, whatever the elapsed time.
    QTest::newRow("nothing left") << qint64(4097) << qint64(0) << qint64(12345)
                                  << QStringLiteral("Remaining, Bytes: 0, Time 0:00:00  ");
    // 64-bit arithmetic: remaining x elapsed passes 32 bits
    QTest::newRow("large product") << qint64(2147483647) << qint64(2147479550) << qint64(100000)
                                   << QStringLiteral("Remaining, Bytes: 2147479550, Time 14559:58:23  ");
}

void TestUpload::progress_line_estimates_the_time_left()
{
    QFETCH(qint64, size);
    QFETCH(qint64, remaining);
    QFETCH(qint64, elapsed);
    QFETCH(QString, line);
    // ProgressLine is static, so the format is checked without a window or a board.
    QCOMPARE(TForm1::ProgressLine(size, remaining, elapsed), line);
}

// Full successful path for one file: dialog set-up, log display, handshake, exact bytes, listing,
// dropped commands, and the folder remembered.
void TestUpload::whole_file_goes_through_the_handshake()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // The log starts hidden, so the checks below show that the run turns it on.
    QVERIFY(!form.miDebug->isChecked());
    // an empty log: the first line of the file's part is an empty one
    form.Memo1->Clear();

    const QByteArray bytes = Content(10000);
    // A name with a comma and a space goes out exactly as spelt in the request.
    const QString path = MakeFile(h, QStringLiteral("Tone, Hi.RAW"), bytes);
    AnswerUpload(board, "Tone, Hi.RAW", bytes.size());
    // commands waiting before the run are dropped, not sent into the handshake
    form.PushLn(QStringLiteral("B?"));
    form.PushLn(QStringLiteral("S?"));
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    // The run's elapsed time bounds the time estimate checked below.
    QElapsedTimer run;
    run.start();
    RunUpload(h, QStringList{path});
    const qint64 elapsed = run.elapsed();

    // the dialog: one shared open dialog with its options added
    const auto opens = h.dialogs.CallsOf(QStringLiteral("open"));
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens[0].caption, QStringLiteral("Select one or more RAW sound files"));
    // The fake dialog's text joins the filter and the first folder, which is under HOME.
    QCOMPARE(opens[0].text, QStringLiteral("Any file|*.*|") + home.path() + QStringLiteral("/Documents/"));
    QCOMPARE(opens[0].buttons, int(ofAllowMultiSelect | ofFileMustExist | ofEnableSizing | ofDontAddToRecent));

    // the log: shown first, then the Part's lines, and the latest progress line last
    QVERIFY(form.miDebug->isChecked());
    QVERIFY(!form.Memo1->isHidden());
    QVERIFY(form.miSendCommand->isVisible() && form.miExtraDebugInfo->isVisible() && form.miClearLog->isVisible());
    QStringList log = h.LogSince(before);
    QVERIFY(!log.isEmpty());
    const QString progress = log.takeLast();
    QCOMPARE(log, Announcement(path, QStringLiteral("Tone, Hi.RAW"), QStringLiteral("100000"), bytes.size()));
    // two progress lines fell (after 4,097 and 8,194 bytes); the second stays
    const QRegularExpression shape(QStringLiteral("^Remaining, Bytes: 1806, Time (\\d+):(\\d\\d):(\\d\\d)  $"));
    const QRegularExpressionMatch m = shape.match(progress);
    QVERIFY2(m.hasMatch(), qPrintable(progress));
    const qint64 est = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
    // The 8194 bytes took at most the whole run, so the estimate cannot go above 1806 × elapsed /
    // 8194000.
    QVERIFY(est <= 1806 * elapsed / (8194 * 1000));
    // the panel shows the replaced line too
    QCOMPARE(form.Memo1->ShownText(form.Memo1->LineCount() - 1), progress);
    // The line before it is the request echo, shown with U+240A in place of its line feed.
    QCOMPARE(form.Memo1->ShownText(form.Memo1->LineCount() - 2),
             QStringLiteral(">> WR=Tone, Hi.RAW,10000") + QChar(0x240A));

    // after the run: timer on, only the listing queued
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});

    // the wire: the handshake, the reply sent back, then exactly the file's bytes
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QCOMPARE(board.Data(), bytes);
    const QByteArray wire = Handshake("Tone, Hi.RAW", bytes.size()) + bytes;
    // The raw record grows past the handshake and data only once the listing arrives, and that is
    // what is checked next.
    QVERIFY(h.WaitFor([&] { return board.Raw().size() > wire.size(); }));
    QCOMPARE(board.Raw().left(wire.size()), wire);
    QVERIFY(board.Raw().mid(wire.size()).startsWith("LIST?\n"));
    // Settle gives any leftover command the chance to go out before B? and S? are counted.
    QVERIFY(h.Settle());
    QCOMPARE(board.Count("B?"), 0);
    QCOMPARE(board.Count("S?"), 0);

    // the next dialog opens where the chosen files were
    RunUpload(h, std::nullopt);
    QCOMPARE(h.dialogs.CallsOf(QStringLiteral("open")).last().text,
             QStringLiteral("Any file|*.*|") + h.Folder() + QStringLiteral("/sounds/"));
}

void TestUpload::small_and_empty_files_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("freeReply");
    QTest::addColumn<QString>("shownFree");  // empty: no "Space on Saber: " line
    QTest::addColumn<QString>("last");       // the log's last line

    // More than 4096 bytes must be sent before a progress line appears, so 4096 leaves the echo
    // last.
    QTest::newRow("4096 bytes: no progress line")
        << 4096 << QByteArray("FREE=50000") << QStringLiteral("50000") << QStringLiteral(">> OK, Write Started");
    QTest::newRow("4097 bytes: one progress line")
        << 4097 << QByteArray("FREE=50000") << QStringLiteral("50000")
        << QStringLiteral("Remaining, Bytes: 0, Time 0:00:00  ");
    // Free space equal to the size passes.
    QTest::newRow("free space equal to the size") << 4096 << QByteArray("FREE=4096") << QStringLiteral("4096")
                                                  << QStringLiteral(">> OK, Write Started");
    // An empty file with no free space still goes through, and no "Space on Saber" line is
    // expected.
    QTest::newRow("empty file, no free space") << 0 << QByteArray("FREE=0") << QString()
                                               << QStringLiteral(">> OK, Write Started");
    // Without a free-space reply the file is still sent, and the progress line shows 5000 − 4097 =
    // 903.
    QTest::newRow("no free-space reply") << 5000 << QByteArray() << QString()
                                         << QStringLiteral("Remaining, Bytes: 903, Time 0:00:00  ");
    // A lower-case "free=" reply is not taken as a space figure, so 10 bytes free does not stop a
    // 300-byte file.
    QTest::newRow("free-space reply of another form") << 300 << QByteArray("free=10") << QString()
                                                      << QStringLiteral(">> OK, Write Started");
}

void TestUpload::small_and_empty_files()
{
    QFETCH(int, size);
    QFETCH(QByteArray, freeReply);
    QFETCH(QString, shownFree);
    QFETCH(QString, last);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(size);
    const QString path = MakeFile(h, QStringLiteral("s.raw"), bytes);
    AnswerUpload(board, "s.raw", size, freeReply);
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    // The last line depends on the size, as the rows show, so it is checked apart from the
    // announcement.
    QStringList log = h.LogSince(before);
    // 4096 bytes or fewer: the echo of the board's reply stays last; more: the progress line took its place
    QCOMPARE(log.takeLast(), last);
    QCOMPARE(log, Announcement(path, QStringLiteral("s.raw"), shownFree, size));
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QCOMPARE(board.Data(), bytes);
    const QByteArray wire = Handshake("s.raw", size) + bytes;
    QVERIFY(h.WaitFor([&] { return board.Raw().size() > wire.size(); }));
    QCOMPARE(board.Raw().left(wire.size()), wire);
}

void TestUpload::refused_handshake_skips_the_file_data()
{
    // Each row gives the three replies, the expected log after the run starts, and the exact bytes
    // the board receives.
    QTest::addColumn<QByteArray>("readyReply");  // null: no answer
    QTest::addColumn<QByteArray>("freeReply");
    QTest::addColumn<QByteArray>("writeReply");
    QTest::addColumn<QStringList>("tail");  // the log after the announcement's first line
    QTest::addColumn<QByteArray>("wire");

    const QStringList notReady{QString(), QStringLiteral(">> WR?"),
                               QStringLiteral("Saber Not Ready to Write File, aborting.")};
    QTest::newRow("no answer to WR?") << QByteArray() << QByteArray("FREE=9000") << Started << notReady
                                      << QByteArray("WR?\n");
    // A trailing CR or a different letter case makes the ready reply not match, so only WR? goes
    // out.
    QTest::newRow("CR after the answer") << QByteArray("OK, Write Ready\r") << QByteArray("FREE=9000") << Started
                                         << notReady << QByteArray("WR?\n");
    QTest::newRow("other letter case") << QByteArray("OK, write ready") << QByteArray("FREE=9000") << Started
                                       << notReady << QByteArray("WR?\n");
    // the six lines of a space check that fails, after the ready answer
    auto noSpace = [](const QString &freeSpace) {
        return QStringList{QString(),
                           QStringLiteral(">> WR?"),
                           QStringLiteral("OK, Write Ready"),
                           QStringLiteral("Saber Ready to Write to Serial Flash"),
                           QString(),
                           QStringLiteral(">> FREE?"),
                           QStringLiteral("Space on Saber: ") + freeSpace,
                           QStringLiteral("Filesize: 5000"),
                           QString(),
                           QStringLiteral("ERROR."),
                           QStringLiteral("Insufficient Space on saber, ERASE-ALL and re-upload all files."),
                           QString()};
    };
    // 4999 free against 5000 bytes fails the space check after FREE?, and no write request is
    // sent.
    QTest::newRow("too little space") << QByteArray("OK, Write Ready") << QByteArray("FREE=4999") << Started
                                      << noSpace(QStringLiteral("4999")) << QByteArray("WR?\nFREE?\n");
    QTest::newRow("no free space at all") << QByteArray("OK, Write Ready") << QByteArray("FREE=0") << Started
                                          << noSpace(QStringLiteral("0")) << QByteArray("WR?\nFREE?\n");
    // A placeholder swapped for the real path in the test, which is not known while the rows are
    // built.
    const QString path = QStringLiteral("<path>");
    QStringList noWrite = Announcement(path, QStringLiteral("r.raw"), QStringLiteral("9000"), 5000);
    // With no write reply the echo is ">> ", and an empty line goes back to the board, hence the
    // "\n\n\n".
    QTest::newRow("no write reply") << QByteArray("OK, Write Ready") << QByteArray("FREE=9000") << QByteArray()
                                    << (QStringList(noWrite) << QStringLiteral(">> "))
                                    << QByteArray("WR?\nFREE?\nWR=r.raw,5000\n\n\n");
    // Without the space after the comma the reply is not accepted; it is still echoed and sent
    // back, but no data follows.
    QTest::newRow("write refused") << QByteArray("OK, Write Ready") << QByteArray("FREE=9000")
                                   << QByteArray("OK,Write Started")
                                   << (QStringList(noWrite) << QStringLiteral(">> OK,Write Started"))
                                   << QByteArray("WR?\nFREE?\nWR=r.raw,5000\n\nOK,Write Started\n");
}

void TestUpload::refused_handshake_skips_the_file()
{
    QFETCH(QByteArray, readyReply);
    QFETCH(QByteArray, freeReply);
    QFETCH(QByteArray, writeReply);
    QFETCH(QStringList, tail);
    QFETCH(QByteArray, wire);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const QString path = MakeFile(h, QStringLiteral("r.raw"), Content(5000));
    AnswerUpload(board, "r.raw", 5000, freeReply, writeReply);
    // Overrides the ready answer AnswerUpload set; an empty answer means the board stays silent.
    if (!readyReply.isNull())
        board.Answer("WR?", readyReply + "\n");
    else
        board.Answer("WR?", {});
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    // Fills in the placeholder from the data rows.
    tail.replaceInStrings(QStringLiteral("<path>"), path);
    QCOMPARE(h.LogSince(before), tail);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    // After the refused handshake only the listing follows, and no file byte is recorded.
    QVERIFY(h.WaitFor([&] { return board.Raw().size() > wire.size(); }));
    QCOMPARE(board.Raw().left(wire.size()), wire);
    QVERIFY(board.Raw().mid(wire.size()).startsWith("LIST?\n"));
    QVERIFY(board.Data().isEmpty());
}

// A missing file is logged, and the next file starts only after a pause; the first chosen folder
// is kept.
void TestUpload::missing_file_is_logged_and_the_next_follows_after_a_pause()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(100);
    const QString present = MakeFile(h, QStringLiteral("b.raw"), bytes);
    const QString missing = h.Folder() + QStringLiteral("/gone/a.raw");
    AnswerUpload(board, "b.raw", bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    // Board clock time, so it can be compared with the times of the board's received lines.
    const auto start = FakeBoard::Clock::now();
    RunUpload(h, QStringList{missing, present});

    QStringList expected{QString(), QStringLiteral("File ") + missing + QStringLiteral(" not found.")};
    expected << Announcement(present, QStringLiteral("b.raw"), QStringLiteral("100000"), bytes.size())
             << QStringLiteral(">> OK, Write Started");
    QCOMPARE(h.LogSince(before), expected);
    const auto lines = board.Lines();
    QVERIFY(!lines.empty());
    QCOMPARE(lines.front().line, QByteArray("WR?"));
    // the Part's own pause between two files is what is checked here
    QVERIFY(lines.front().at - start >= std::chrono::milliseconds(1500));
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QCOMPARE(board.Data(), bytes);

    // the folder kept is that of the first file chosen, missing or not
    RunUpload(h, std::nullopt);
    QCOMPARE(h.dialogs.CallsOf(QStringLiteral("open")).last().text,
             QStringLiteral("Any file|*.*|") + h.Folder() + QStringLiteral("/gone/"));
}

void TestUpload::free_space_that_does_not_convert_ends_the_run_data()
{
    QTest::addColumn<QByteArray>("freeReply");
    QTest::addColumn<QString>("error");

    // Each row is a FREE= reply whose value does not convert to an integer, and the error text
    // expected for it.
    QTest::newRow("empty") << QByteArray("FREE=") << QStringLiteral("\"\" is an invalid integer");
    QTest::newRow("letters") << QByteArray("FREE=lots") << QStringLiteral("\"lots\" is an invalid integer");
    QTest::newRow("trailing blank") << QByteArray("FREE=900 ") << QStringLiteral("\"900 \" is an invalid integer");
    QTest::newRow("trailing CR") << QByteArray("FREE=900\r") << QStringLiteral("\"900\r\" is an invalid integer");
    // 2147483648 is one past the largest signed 32-bit value.
    QTest::newRow("beyond 32 bits") << QByteArray("FREE=2147483648")
                                    << QStringLiteral("\"2147483648\" is an invalid integer");
}

// A free-space value that does not convert raises one error box and ends the run before any data
// or listing.
void TestUpload::free_space_that_does_not_convert_ends_the_run()
{
    QFETCH(QByteArray, freeReply);
    QFETCH(QString, error);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const QString first = MakeFile(h, QStringLiteral("one.raw"), Content(500));
    const QString second = MakeFile(h, QStringLiteral("two.raw"), Content(500));
    AnswerUpload(board, "one.raw", 500, freeReply);
    board.ClearRecord();

    RunUpload(h, QStringList{first, second});

    const auto errors = h.dialogs.CallsOf(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].text, error);
    // OpenCount reports no opening of the first file.
    QCOMPARE(OpenCount(first), 0);
    QVERIFY(form.TimerRX->isActive());
    // An empty queue: no listing is asked for after this failure.
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(h.Settle());
    // the second file is never offered and no listing is asked for
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"WR?", "FREE?"}));
    // the folder is not taken from this run
    RunUpload(h, std::nullopt);
    // The folder stays at the HOME default because this run did not remember its folder.
    QCOMPARE(h.dialogs.CallsOf(QStringLiteral("open")).last().text,
             QStringLiteral("Any file|*.*|") + home.path() + QStringLiteral("/Documents/"));
}

void TestUpload::unsafe_or_oversized_file_is_skipped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason");

    // A line feed would put "ERASE=ALL" on a line of its own; the check at the end shows it never
    // reaches the board.
    QTest::newRow("line feed in the name")
        << QStringLiteral("a\nERASE=ALL") << qint64(10) << QStringLiteral(" has a name the saber cannot store.");
    QTest::newRow("carriage return in the name")
        << QStringLiteral("a\r.raw") << qint64(10) << QStringLiteral(" has a name the saber cannot store.");
    QTest::newRow("tab in the name") << QStringLiteral("a\t.raw") << qint64(10)
                                     << QStringLiteral(" has a name the saber cannot store.");
    // sparse, so no disk space is taken
    QTest::newRow("2 GiB") << QStringLiteral("big.raw") << (qint64(1) << 31) << QStringLiteral(" is too large.");
}

void TestUpload::unsafe_or_oversized_file_is_skipped()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, reason);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    FakeBoard &board = h.Board();
    // The file is made empty, then resized to the row's size; for the 2 GiB row this is the sparse
    // growth noted above.
    const QString bad = MakeFile(h, name, {});
    QVERIFY(QFile::resize(bad, size));
    const QByteArray bytes = Content(50);
    const QString good = MakeFile(h, QStringLiteral("good.raw"), bytes);
    AnswerUpload(board, "good.raw", bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{bad, good});

    // Only two lines for the skipped file: a blank line, then the reason.
    QStringList expected{QString(), QStringLiteral("File ") + bad + reason};
    expected << Announcement(good, QStringLiteral("good.raw"), QStringLiteral("100000"), bytes.size())
             << QStringLiteral(">> OK, Write Started");
    QCOMPARE(h.LogSince(before), expected);
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QVERIFY(h.Settle());
    QCOMPARE(board.Data(), bytes);
    // nothing of the skipped file reached the board
    QCOMPARE(board.Raw().left(Handshake("good.raw", 50).size() + 50), Handshake("good.raw", 50) + bytes);
    QCOMPARE(board.Count("ERASE=ALL"), 0);
}

// A cancelled dialog shows one message and leaves the log, the queue, the timer and the log's
// visibility as they were.
void TestUpload::cancelled_dialog_only_tells_the_user()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    form.PushLn(QStringLiteral("B?"));
    const QStringList log = h.LogLines();

    RunUpload(h, std::nullopt);

    const auto shown = h.dialogs.CallsOf(QStringLiteral("show"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("File upload cancelled"));
    QCOMPARE(h.LogLines(), log);
    QVERIFY(!form.miDebug->isChecked());
    // Unlike a run, cancelling leaves the earlier command queued.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("B?")});
    QVERIFY(form.TimerRX->isActive());
}

// With no serial port, the first handshake step fails and the run ends without a listing.
void TestUpload::without_link_every_file_is_not_ready()
{
    FormHarness h;
    h.Start();  // no board: the window starts without a saber
    TForm1 &form = h.Form();
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    const QString path = MakeFile(h, QStringLiteral("x.raw"), Content(10));
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    // The WR? echo is still logged before the not-ready line.
    QCOMPARE(h.LogSince(before), (QStringList{QString(), QStringLiteral(">> WR?"),
                                              QStringLiteral("Saber Not Ready to Write File, aborting.")}));
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
}

// While a long operation is flagged, the upload handler does nothing: no dialog, no log line, no
// board traffic.
void TestUpload::upload_waits_for_a_long_operation()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    const QString path = MakeFile(h, QStringLiteral("x.raw"), Content(10));
    h.Board().ClearRecord();
    const QStringList log = h.LogLines();

    // The flag is raised only around the click, so Settle afterwards can let any queued work run.
    FormProbe::LongOperationRunning(form) = true;
    RunUpload(h, QStringList{path});
    FormProbe::LongOperationRunning(form) = false;

    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(h.LogLines(), log);
    QVERIFY(h.Settle());
    QVERIFY(h.Board().LineTexts().isEmpty());
}

void TestUpload::erase_asks_twice_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<QByteArray>>("wire");
    QTest::addColumn<bool>("listsEmptied");

    // Two Yes answers send ERASE=ALL. Yes then No empties the lists and sends a listing. A single
    // No changes nothing.
    QTest::newRow("Yes, Yes") << QList<int>{mrYes, mrYes} << QList<QByteArray>{"ERASE=ALL"} << true;
    QTest::newRow("Yes, No") << QList<int>{mrYes, mrNo} << QList<QByteArray>{"LIST?"} << true;
    QTest::newRow("No") << QList<int>{mrNo} << QList<QByteArray>{} << false;
}

void TestUpload::erase_asks_twice()
{
    QFETCH(QList<int>, answers);
    QFETCH(QList<QByteArray>, wire);
    QFETCH(bool, listsEmptied);

    FormHarness h;
    SimulatedBoard &sim = h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // The listing from login, expected to survive a No.
    const QStringList listing = Entries(form.chOn);
    QVERIFY(!listing.isEmpty());
    // the listing that "LIST?" brings back
    sim.Files = {"new.raw"};
    for (auto &sound : sim.Sounds)
        sound.second.clear();
    board.ClearRecord();
    const QStringList log = h.LogLines();
    h.dialogs.Answers = answers;

    form.btnDeleteFiles->click();

    const auto boxes = h.dialogs.CallsOf(QStringLiteral("message"));
    // One box per answer: a No to the first question means no second box.
    QCOMPARE(boxes.size(), answers.size());
    QCOMPARE(boxes[0].caption, QStringLiteral("DELETE"));
    QCOMPARE(boxes[0].text, QStringLiteral("Do you wish to Delete ALL the files on the saber?\n\n"
                                           "This will take a few minutes and cannot be undone."));
    for (const auto &box : boxes) {
        QCOMPARE(box.buttons, int(mbYes | mbNo));
        QVERIFY(box.type == TMsgDlgType::mtConfirmation);
    }
    if (boxes.size() > 1) {
        QCOMPARE(boxes[1].caption, QStringLiteral("SERIOUSLY"));
        QCOMPARE(boxes[1].text, QStringLiteral("This will Delete ALL the files on the saber?\n\n"
                                               "You will have to re-upload every Sound File.\n\nDelete them all?"));
    }
    // All seven sound lists are emptied or kept together.
    for (TCheckListBox *list : {form.chOn, form.chOff, form.chHum, form.chSwing, form.chClash, form.chSmoothA,
                                form.chSmoothB})
        QCOMPARE(Entries(list), listsEmptied ? QStringList() : listing);
    // The log is shown only when the lists were emptied.
    QCOMPARE(form.miDebug->isChecked(), listsEmptied);

    QVERIFY(h.Settle());
    // Only the first lines are compared; in the Yes, No row the listing may be followed by more
    // traffic.
    QList<QByteArray> sent = board.LineTexts().mid(0, wire.size());
    QCOMPARE(sent, wire);
    if (wire == QList<QByteArray>{"LIST?"}) {
        QCOMPARE(Entries(form.chOn), QStringList{QStringLiteral("new.raw")});
    } else if (wire.isEmpty()) {
        QVERIFY(board.LineTexts().isEmpty());
        QCOMPARE(h.LogLines(), log);
    } else {
        QCOMPARE(board.LineTexts(), wire);
        QCOMPARE(h.LogLines().last(), QStringLiteral(">> ERASE=ALL"));
    }
}

// A reply to the write request that arrives 1.5 s late is still accepted, and the file follows.
void TestUpload::write_reply_is_awaited_for_two_and_a_half_seconds()
{
    FormHarness h;
    SimulatedBoard &sim = h.Simulate();
    QVERIFY(h.StartIdentified());
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(300);
    const QString path = MakeFile(h, QStringLiteral("slow.raw"), bytes);
    AnswerUpload(board, "slow.raw", bytes.size(), "FREE=100000", QByteArray());
    board.ExpectData(Started, bytes.size());
    // a board that takes 1.5 s to answer the write request
    board.SetResponder([&sim](const QByteArray &line) {
        if (line != "WR=slow.raw,300")
            return sim.Respond(line);
        // Sleeping in the responder holds back only the reply to the request.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return Started + "\n";
    });
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    QStringList log = h.LogSince(before);
    // 300 bytes give no progress line, so the echo is last.
    QCOMPARE(log.takeLast(), QStringLiteral(">> OK, Write Started"));
    QCOMPARE(log, Announcement(path, QStringLiteral("slow.raw"), QStringLiteral("100000"), bytes.size()));
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QCOMPARE(board.Data(), bytes);
}

// A queued command is dropped at the start of a run even when no file reaches its handshake.
void TestUpload::run_of_refused_files_sends_no_command_queued_before_it()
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

    // The run always ends with the listing queued, here alone.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    // a command left in the queue would have gone out before the listing's query
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"LIST?"});
}

// Both the upload and the erase show a hidden log scrolled to its end.
void TestUpload::log_shown_by_upload_or_erase_has_its_caret_at_the_end_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("erase") << false;
}

void TestUpload::log_shown_by_upload_or_erase_has_its_caret_at_the_end()
{
    QFETCH(bool, upload);

    FormHarness h;
    h.Start();  // no board: the window starts without a saber
    TForm1 &form = h.Form();
    QVERIFY(!form.miDebug->isChecked());
    // Thirty lines give the panel a scroll range.
    for (int i = 0; i < 30; ++i)
        form.Memo1->AppendLine(QStringLiteral("earlier line %1").arg(i));
    // scrolled back to its first line while shown, then hidden again
    form.show();
    form.Memo1->setVisible(true);
    // Lets the shown panel lay out, so the scroll bar has a range before it is moved to the top.
    QCoreApplication::processEvents();
    form.Memo1->verticalScrollBar()->setValue(0);
    QVERIFY(!form.Memo1->AtEnd());
    form.Memo1->setVisible(false);

    if (upload) {
        // A missing file is enough for the run to show the log.
        RunUpload(h, QStringList{h.Folder() + QStringLiteral("/gone/a.raw")});
    } else {
        // Yes then No empties the lists and shows the log without erasing.
        h.dialogs.Answers = {mrYes, mrNo};
        form.btnDeleteFiles->click();
    }

    QVERIFY(form.miDebug->isChecked());
    QVERIFY(!form.Memo1->isHidden());
    QVERIFY(form.Memo1->AtEnd());
    QCOMPARE(form.Memo1->verticalScrollBar()->value(), form.Memo1->verticalScrollBar()->maximum());
}

// The erase goes out at once; without a link it is only echoed in the log.
void TestUpload::erase_goes_out_at_once_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("linked") << true;
    QTest::newRow("without a link: only echoed") << false;
}

void TestUpload::erase_goes_out_at_once()
{
    QFETCH(bool, linked);

    FormHarness h;
    if (linked) {
        h.Simulate();
        QVERIFY(h.StartIdentified());
        h.Board().ClearRecord();
    } else {
        h.Start();
    }
    TForm1 &form = h.Form();
    // no poll tick can send it
    form.TimerRX->stop();
    h.dialogs.Answers = {mrYes, mrYes};
    const qsizetype before = h.LogLines().size();

    form.btnDeleteFiles->click();

    // The echo is the only log line, with or without a port.
    QCOMPARE(h.LogSince(before), QStringList{QStringLiteral(">> ERASE=ALL")});
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    // the erase leaves the poll timer as it was
    QVERIFY(!form.TimerRX->isActive());
    if (linked) {
        QVERIFY(h.WaitFor([&] { return h.Board().Has("ERASE=ALL"); }));
        QCOMPARE(h.Board().LineTexts(), QList<QByteArray>{"ERASE=ALL"});
    }
}

// QTEST_MAIN creates the QApplication and runs every slot. The moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestUpload)
#include "test_upload.moc"
