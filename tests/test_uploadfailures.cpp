// Sound-file uploads that fail: a handshake the board refuses, a free space
// that does not convert, no link, a link that fails part-way, and a file that
// changes after its size was announced.
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "formharness.h"
#include "platform/serial.h"
#include "platform/userfile.h"
#include "uploadrig.h"

namespace {

// "Upload of <path> stopped after <n> of <size> bytes: <reason>." for this
// path, size and reason; the count sent is captured.
QRegularExpression StopLine(const QString &path, qsizetype size, const QString &reason)
{
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(QStringLiteral("Upload of ") + path) +
                              QStringLiteral(" stopped after (\\d+) of ") + QString::number(size) +
                              QRegularExpression::escape(QStringLiteral(" bytes: ") + reason + QLatin1Char('.')) +
                              QLatin1Char('$'));
}

// What a read from a disk with a bad sector says, in QFile's words.
QString DiskReadError() { return qt_error_string(EIO); }

// While it lives, an upload reads its file as the disk does for the first
// `good` bytes, then fails as a disk with a bad sector does.
struct FailingAfter {
    explicit FailingAfter(qint64 good)
    {
        SetUserFileReader([good](QFile &file, char *into, qint64 most, QString &error) -> qint64 {
            if (file.pos() >= good) {
                error = DiskReadError();
                return -1;
            }
            return file.read(into, std::min(most, good - file.pos()));
        });
    }
    ~FailingAfter() { SetUserFileReader({}); }
    FailingAfter(const FailingAfter &) = delete;
    FailingAfter &operator=(const FailingAfter &) = delete;
};

// How long a stalled board reads nothing: past the shortened stall limit,
// after which it takes data again.
constexpr int StallPauseMs = 2500;

// Runs the upload while its link fails part-way: unplugged once the board has
// no more than `unplugAt` bytes of data still to come, or else, with the
// stall limit shortened to 1 s, a board that reads nothing for StallPauseMs
// from the start of the bytes. The run holds the window's thread, so the
// unplugging comes from another.
void RunWithFailingLink(FormHarness &h, const QStringList &files, bool unplugged, qsizetype unplugAt)
{
    FakeBoard &board = h.Board();
    if (!unplugged) {
        FormProbe::SerialPort(h.Form())->SetWriteStallLimit(1000);
        board.PauseAfter(Started, StallPauseMs);
    }
    std::atomic<bool> running{true};
    std::thread unplug([&] {
        while (unplugged && running && board.DataPending() > unplugAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (unplugged)
            board.HangUp();
    });
    RunUpload(h, files);
    running = false;
    unplug.join();
}

}  // namespace

class TestUploadFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void link_failing_mid_file_stops_the_run_data();
    void link_failing_mid_file_stops_the_run();
    void file_ending_before_its_announced_size_is_made_up_with_zero_bytes();
    void file_growing_after_its_announcement_sends_only_the_announced_bytes();
    void file_cut_short_is_made_up_with_zero_bytes_data();
    void file_cut_short_is_made_up_with_zero_bytes();
    void zero_bytes_cut_short_name_both_causes_data();
    void zero_bytes_cut_short_name_both_causes();
    void handshake_line_not_taken_whole_ends_the_run();
    void stopped_run_names_the_files_left_out_data();
    void stopped_run_names_the_files_left_out();
    void refused_handshake_skips_the_file_data();
    void refused_handshake_skips_the_file();
    void free_space_that_does_not_convert_ends_the_run_data();
    void free_space_that_does_not_convert_ends_the_run();
    void without_link_every_file_is_not_ready();
};

void TestUploadFailures::initTestCase() { InitUploadSuite(); }

void TestUploadFailures::link_failing_mid_file_stops_the_run_data()
{
    QTest::addColumn<bool>("unplugged");  // false: the board stops taking data
    QTest::addColumn<QString>("reason");

    QTest::newRow("unplugged") << true << QStringLiteral("the link to the saber was lost");
    QTest::newRow("no byte taken for the stall limit")
        << false
        << QStringLiteral("the saber took no data for 1 s; switch the saber off and on before connecting again");
}

void TestUploadFailures::link_failing_mid_file_stops_the_run()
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
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunWithFailingLink(h, QStringList{first, second}, unplugged, bytes.size() * 2 / 3);

    // the announcement, the latest progress line, and the line saying where it stopped
    const QStringList log = h.LogSince(before);
    const QStringList announced = Announcement(first, QStringLiteral("first.raw"), QStringLiteral("16000000"), bytes.size());
    QCOMPARE(log.size(), announced.size() + 3);
    QCOMPARE(log.mid(0, announced.size()), announced);
    QVERIFY(log.at(announced.size()).startsWith(QStringLiteral("Remaining, Bytes: ")));
    const QRegularExpressionMatch stop = StopLine(first, bytes.size(), reason).match(log.at(announced.size() + 1));
    QVERIFY2(stop.hasMatch(), qPrintable(log.at(announced.size() + 1)));
    QCOMPARE(log.last(), QStringLiteral("Not uploaded: ") + second + QLatin1Char('.'));
    const qsizetype sent = stop.captured(1).toLongLong();
    QVERIFY(sent > 4096 && sent < bytes.size());
    // the port is closed either way: nothing further can reach the board as the file's tail
    QCOMPARE(board.Count("WR?"), 1);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(!FormProbe::SerialPort(form)->IsOpen());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QCOMPARE(h.dialogs.Calls.size(), 1);  // the open dialog alone
    // the next tick shows the closed state, once
    QVERIFY(h.WaitFor([&] { return form.labStatus->text() == QLatin1String("Disconnected"); }));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QCOMPARE(h.LogSince(before).mid(log.size()), QStringList{QStringLiteral("Saber disconnected.")});
    if (unplugged) {
        QVERIFY(bytes.startsWith(board.Data()));
        QVERIFY(board.Data().size() <= sent);
        return;
    }
    // A board that reads again gets what the link had taken, and nothing
    // after it: no listing, no preview, no poll.
    QVERIFY(h.WaitFor([&] { return board.Data().size() >= sent; }, StallPauseMs + 5000));
    form.btnSend1->click();
    QTest::qWait(300);  // time for anything that would still go out
    QCOMPARE(board.Data(), bytes.left(sent));
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"WR?", "FREE?", "WR=first.raw," + QByteArray::number(bytes.size()),
                                                   QByteArray(), Started}));
}

void TestUploadFailures::file_ending_before_its_announced_size_is_made_up_with_zero_bytes()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(10000);
    const QString path = MakeFile(h, QStringLiteral("shrinks.raw"), bytes);
    const QString second = MakeFile(h, QStringLiteral("second.raw"), Content(100));
    AnswerUpload(board, "shrinks.raw", bytes.size(), "FREE=100000", QByteArray());
    // cut on the disk once its size has been announced
    board.SetResponder([path](const QByteArray &line) -> QByteArray {
        if (line != "WR=shrinks.raw,10000")
            return {};
        QFile::resize(path, 1000);
        return Started + "\n";
    });
    board.ExpectData(Started, bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path, second});

    QStringList expected = Announcement(path, QStringLiteral("shrinks.raw"), QStringLiteral("100000"), bytes.size());
    // the zero bytes are sent as any others: the progress line takes the echo's place
    expected << QStringLiteral("Remaining, Bytes: *")
             << QStringLiteral("Upload of ") + path +
                    QStringLiteral(" stopped after 1000 of 10000 bytes: the file ended before its announced size; "
                                   "the rest was sent as 9000 zero bytes.")
             << QStringLiteral("Not uploaded: ") + second + QLatin1Char('.');
    const QStringList log = h.LogSince(before);
    QCOMPARE(log.size(), expected.size());
    for (qsizetype i = 0; i < log.size(); ++i)
        QVERIFY2(expected[i].endsWith(QLatin1Char('*')) ? log[i].startsWith(expected[i].chopped(1)) : log[i] == expected[i],
                 qPrintable(log[i]));
    QCOMPARE(board.Count("WR?"), 1);
    // the board's write ended where it expected: it listens for commands again
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    QVERIFY(h.WaitFor([&] { return board.Count("LIST?") == 1; }));
    QCOMPARE(board.Data(), bytes.left(1000) + QByteArray(9000, '\0'));
}

void TestUploadFailures::file_growing_after_its_announcement_sends_only_the_announced_bytes()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // past one 64 KiB read, so the growth lands in a later one
    const QByteArray bytes = Content(100 * 1024);
    const QString path = MakeFile(h, QStringLiteral("grows.raw"), bytes);
    AnswerUpload(board, "grows.raw", bytes.size(), "FREE=16000000", QByteArray());
    // lines added on the disk once its size has been announced, which the
    // board would take as commands once the file's bytes are in
    board.SetResponder([path](const QByteArray &line) -> QByteArray {
        if (line != "WR=grows.raw,102400")
            return {};
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write("\nERASE=ALL\nB=9\n");
        return Started + "\n";
    });
    board.ExpectData(Started, bytes.size());
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    QStringList log = h.LogSince(before);
    QVERIFY(!log.isEmpty());
    QVERIFY2(log.takeLast().startsWith(QStringLiteral("Remaining, Bytes: ")), qPrintable(h.LogLines().last()));
    QCOMPARE(log, Announcement(path, QStringLiteral("grows.raw"), QStringLiteral("16000000"), bytes.size()));
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    // the stored file is the announced one, byte for byte, and nothing follows it but the run's listing
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }, 10000));
    QVERIFY(h.Settle());
    QCOMPARE(board.Data(), bytes);
    QCOMPARE(board.Raw(), Handshake("grows.raw", bytes.size()) + bytes + "LIST?\n");
    QCOMPARE(board.Count("ERASE=ALL"), 0);
}

void TestUploadFailures::file_cut_short_is_made_up_with_zero_bytes_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("given");  // bytes the file gives before it fails or ends
    QTest::addColumn<bool>("readFails");   // false: the file ends early
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("rest");

    const QString unreadable = QStringLiteral("the file could not be read (") + DiskReadError() + QLatin1Char(')');
    const QString ended = QStringLiteral("the file ended before its announced size");
    QTest::newRow("read failing within its first read")
        << qsizetype(10000) << qsizetype(1000) << true << unreadable << QStringLiteral("9000 zero bytes");
    // the second read stops short of a full one, the third fails; more than a read's worth of zero bytes follows
    QTest::newRow("read failing after a whole read")
        << qsizetype(200000) << qsizetype(70000) << true << unreadable << QStringLiteral("130000 zero bytes");
    QTest::newRow("read failing at once")
        << qsizetype(5000) << qsizetype(0) << true << unreadable << QStringLiteral("5000 zero bytes");
    QTest::newRow("read failing before the last byte")
        << qsizetype(5000) << qsizetype(4999) << true << unreadable << QStringLiteral("1 zero byte");
    QTest::newRow("file ending with more than a read's worth to make up")
        << qsizetype(200000) << qsizetype(1000) << false << ended << QStringLiteral("199000 zero bytes");
    QTest::newRow("file ending one byte short")
        << qsizetype(5000) << qsizetype(4999) << false << ended << QStringLiteral("1 zero byte");
}

void TestUploadFailures::file_cut_short_is_made_up_with_zero_bytes()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, given);
    QFETCH(bool, readFails);
    QFETCH(QString, cause);
    QFETCH(QString, rest);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const QByteArray bytes = Content(size);
    const QString path = MakeFile(h, QStringLiteral("cut.raw"), bytes);
    const QByteArray request = "WR=cut.raw," + QByteArray::number(size);
    std::optional<FailingAfter> disk;
    if (readFails) {
        AnswerUpload(board, "cut.raw", size, "FREE=16000000");
        disk.emplace(given);
    } else {
        AnswerUpload(board, "cut.raw", size, "FREE=16000000", QByteArray());
        // cut on the disk once its size has been announced
        board.SetResponder([path, request, given](const QByteArray &line) -> QByteArray {
            if (line != request)
                return {};
            QFile::resize(path, given);
            return Started + "\n";
        });
        board.ExpectData(Started, size);
    }
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    QStringList expected = Announcement(path, QStringLiteral("cut.raw"), QStringLiteral("16000000"), size);
    expected << QStringLiteral("Remaining, Bytes: *")
             << QStringLiteral("Upload of %1 stopped after %2 of %3 bytes: %4; the rest was sent as %5.")
                    .arg(path)
                    .arg(given)
                    .arg(size)
                    .arg(cause, rest);
    const QStringList log = h.LogSince(before);
    QCOMPARE(log.size(), expected.size());
    for (qsizetype i = 0; i < log.size(); ++i)
        QVERIFY2(expected[i].endsWith(QLatin1Char('*')) ? log[i].startsWith(expected[i].chopped(1)) : log[i] == expected[i],
                 qPrintable(log[i]));
    // no error box, and the link stays as it was: the board's write ended where it expected
    QCOMPARE(h.dialogs.Calls.size(), 1);  // the open dialog alone
    QVERIFY(FormProbe::SerialPort(form)->IsOpen());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    // the file's bytes all came before the listing
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }, 10000));
    const QByteArray stored = bytes.left(given) + QByteArray(size - given, '\0');
    QCOMPARE(board.Data(), stored);
    // Nothing after the announced bytes reached the board as file data: the
    // listing went out as a command (the sound queries its reply brings may follow).
    const QByteArray wire = Handshake("cut.raw", size) + stored + "LIST?\n";
    QCOMPARE(board.Raw().left(wire.size()), wire);
    QCOMPARE(board.LineTexts().mid(0, 6), (QList<QByteArray>{"WR?", "FREE?", request, QByteArray(), Started, "LIST?"}));
    QCOMPARE(board.Count("LIST?"), 1);
}

void TestUploadFailures::zero_bytes_cut_short_name_both_causes_data()
{
    QTest::addColumn<qsizetype>("given");  // bytes the file gives before its read fails
    QTest::addColumn<bool>("unplugged");   // false: the board stops taking data
    QTest::addColumn<QString>("failure");  // of the link, before " after <n> of the <zeros> zero bytes"
    QTest::addColumn<QString>("advice");

    QTest::newRow("read failing, then unplugged among the zero bytes")
        << qsizetype(100 * 1024) << true << QStringLiteral("the link to the saber was lost") << QString();
    QTest::newRow("read failing at once, then no byte taken")
        << qsizetype(0) << false << QStringLiteral("the saber took no data for 1 s")
        << QStringLiteral("; switch the saber off and on before connecting again");
}

void TestUploadFailures::zero_bytes_cut_short_name_both_causes()
{
    QFETCH(qsizetype, given);
    QFETCH(bool, unplugged);
    QFETCH(QString, failure);
    QFETCH(QString, advice);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const qsizetype size = 400 * 1024;
    const qsizetype zeros = size - given;
    const QByteArray bytes = Content(size);
    const QString path = MakeFile(h, QStringLiteral("both.raw"), bytes);
    AnswerUpload(board, "both.raw", size, "FREE=16000000");
    const FailingAfter disk(given);
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    // unplugged once a third of the zero bytes has reached the board
    RunWithFailingLink(h, QStringList{path}, unplugged, zeros * 2 / 3);

    const QStringList log = h.LogSince(before);
    QVERIFY(!log.isEmpty());
    // the file's bytes and the zero bytes are counted apart, each cause in the order it came
    const QRegularExpression stopLine(
        QLatin1Char('^') +
        QRegularExpression::escape(QStringLiteral("Upload of %1 stopped after %2 of %3 bytes: the file could not be "
                                                  "read (%4); %5 after ")
                                       .arg(path)
                                       .arg(given)
                                       .arg(size)
                                       .arg(DiskReadError(), failure)) +
        QStringLiteral("(\\d+)") +
        QRegularExpression::escape(QStringLiteral(" of the %1 zero bytes%2.").arg(zeros).arg(advice)) +
        QLatin1Char('$'));
    const QRegularExpressionMatch stop = stopLine.match(log.last());
    QVERIFY2(stop.hasMatch(), qPrintable(log.last()));
    const qsizetype sentZeros = stop.captured(1).toLongLong();
    QVERIFY(sentZeros > 0 && sentZeros < zeros);
    QVERIFY(!FormProbe::SerialPort(form)->IsOpen());
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QCOMPARE(h.dialogs.Calls.size(), 1);  // the open dialog alone
    const QByteArray wentOut = bytes.left(given) + QByteArray(sentZeros, '\0');
    if (unplugged) {
        QVERIFY(wentOut.startsWith(board.Data()));
        QVERIFY(board.Data().size() > given);
        return;
    }
    // the board that reads again gets what the link had taken, and nothing after it
    QVERIFY(h.WaitFor([&] { return board.Data().size() >= wentOut.size() && board.Idle(); }, StallPauseMs + 5000));
    QCOMPARE(board.Data(), wentOut);
    QCOMPARE(board.Raw(), Handshake("both.raw", size) + wentOut);
}

void TestUploadFailures::handshake_line_not_taken_whole_ends_the_run()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    const QString path = MakeFile(h, QStringLiteral("first.raw"), Content(5000));
    const QString second = MakeFile(h, QStringLiteral("second.raw"), Content(100));
    // The write request's reply, which goes back to the board before the
    // bytes, is as long as a line can be: more than the terminal holds while
    // the board, busy with the request, reads nothing.
    const QByteArray reply = "OK, Write " + QByteArray(TBlockSerial::LongestLine - 10, 'x');
    AnswerUpload(board, "first.raw", 5000, "FREE=16000000", reply);
    board.PauseAfter("WR=first.raw,5000", StallPauseMs);
    FormProbe::SerialPort(form)->SetWriteStallLimit(500);
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path, second});

    QStringList expected = Announcement(path, QStringLiteral("first.raw"), QStringLiteral("16000000"), 5000);
    expected << QStringLiteral(">> ") + QString::fromLatin1(reply)
             << QStringLiteral("The saber took no data for 0.5 s: the line above was not sent whole.")
             << QStringLiteral("The saber may still hold the part of that line that went out and would take it as "
                               "the start of its next command: switch the saber off and on before connecting again.")
             << QStringLiteral("Saber disconnected.")
             // the advice stands above: the stop does not say it again
             << QStringLiteral("Upload of ") + path +
                    QStringLiteral(" stopped before its bytes: the saber did not take a line of the handshake whole.")
             << QStringLiteral("Not uploaded: ") + second + QLatin1Char('.');
    QCOMPARE(h.LogSince(before), expected);
    // the link is closed, so nothing can follow the cut line: no file, no listing
    QVERIFY(!FormProbe::SerialPort(form)->IsOpen());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QCOMPARE(h.dialogs.Calls.size(), 1);  // the open dialog alone
    // once the board reads again it gets the cut line's start and nothing after it
    const QByteArray handshake = Handshake("first.raw", 5000, reply);
    const qsizetype request = handshake.size() - reply.size() - 1;
    QVERIFY(h.WaitFor([&] { return board.Raw().size() > request && board.Idle(); }, StallPauseMs + 5000));
    QVERIFY(h.Settle());
    const QByteArray wire = board.Raw();
    QVERIFY(wire.size() < handshake.size() - 1);
    QCOMPARE(wire, handshake.left(wire.size()));
    QVERIFY(board.Data().isEmpty());
    QCOMPARE(board.Count("WR?"), 1);
}

void TestUploadFailures::stopped_run_names_the_files_left_out_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("freeConverts");  // false: the run ends in the error box before the first file's bytes
    QTest::addColumn<QString>("leftOut");    // <n>: the path of the n-th file chosen, from 0; empty: no line

    QTest::newRow("the only file stopping leaves none out") << 1 << true << QString();
    QTest::newRow("two files") << 2 << true << QStringLiteral("Not uploaded: <1>.");
    QTest::newRow("three files") << 3 << true << QStringLiteral("Not uploaded: <1>, <2>.");
    QTest::newRow("five left out are all named")
        << 6 << true << QStringLiteral("Not uploaded: <1>, <2>, <3>, <4>, <5>.");
    QTest::newRow("six left out: the first five named")
        << 7 << true << QStringLiteral("Not uploaded: <1>, <2>, <3>, <4>, <5> and 1 more.");
    QTest::newRow("eleven left out") << 12 << true
                                     << QStringLiteral("Not uploaded: <1>, <2>, <3>, <4>, <5> and 6 more.");
    // the file whose free space failed was never sent either
    QTest::newRow("error box on the first file") << 3 << false << QStringLiteral("Not uploaded: <0>, <1>, <2>.");
}

void TestUploadFailures::stopped_run_names_the_files_left_out()
{
    QFETCH(int, files);
    QFETCH(bool, freeConverts);
    QFETCH(QString, leftOut);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    QStringList paths;
    for (int i = 0; i < files; ++i)
        paths << MakeFile(h, QStringLiteral("f%1.raw").arg(i), Content(5000));
    AnswerUpload(board, "f0.raw", 5000, freeConverts ? "FREE=16000000" : "FREE=lots");
    // the first file's read fails part-way, which stops the run
    const FailingAfter disk(100);
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, paths);

    for (int i = files - 1; i >= 0; --i)
        leftOut.replace(QStringLiteral("<%1>").arg(i), paths[i]);
    const QStringList log = h.LogSince(before);
    QVERIFY(log.size() >= 2);
    const QString stopLine = QStringLiteral("Upload of ") + paths[0] +
                             QStringLiteral(" stopped after 100 of 5000 bytes: the file could not be read (") +
                             DiskReadError() + QStringLiteral("); the rest was sent as 4900 zero bytes.");
    if (!freeConverts) {
        QCOMPARE(log.mid(log.size() - 2), (QStringList{QStringLiteral(">> FREE?"), leftOut}));
        QCOMPARE(h.dialogs.CallsOf(QStringLiteral("error")).size(), 1);
        QVERIFY(h.Settle());
        QCOMPARE(board.LineTexts(), (QList<QByteArray>{"WR?", "FREE?"}));
        return;
    }
    if (leftOut.isEmpty())
        QCOMPARE(log.last(), stopLine);
    else
        QCOMPARE(log.mid(log.size() - 2), (QStringList{stopLine, leftOut}));
    // the next file never starts: one write-ready query, then the listing
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    QCOMPARE(board.Count("WR?"), 1);
    // the listing's reply may already have brought the sound queries after it
    QCOMPARE(board.LineTexts().mid(0, 6),
             (QList<QByteArray>{"WR?", "FREE?", "WR=f0.raw,5000", QByteArray(), Started, "LIST?"}));
    QCOMPARE(h.dialogs.Calls.size(), 1);
}

void TestUploadFailures::refused_handshake_skips_the_file_data()
{
    QTest::addColumn<QByteArray>("readyReply");  // null: no answer
    QTest::addColumn<QByteArray>("freeReply");
    QTest::addColumn<QByteArray>("writeReply");
    QTest::addColumn<QStringList>("tail");  // the log after the announcement's first line
    QTest::addColumn<QByteArray>("wire");

    const QStringList notReady{QString(), QStringLiteral(">> WR?"),
                               QStringLiteral("Saber Not Ready to Write File, aborting.")};
    QTest::newRow("no answer to WR?") << QByteArray() << QByteArray("FREE=9000") << Started << notReady
                                      << QByteArray("WR?\n");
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
    QTest::newRow("too little space") << QByteArray("OK, Write Ready") << QByteArray("FREE=4999") << Started
                                      << noSpace(QStringLiteral("4999")) << QByteArray("WR?\nFREE?\n");
    QTest::newRow("no free space at all") << QByteArray("OK, Write Ready") << QByteArray("FREE=0") << Started
                                          << noSpace(QStringLiteral("0")) << QByteArray("WR?\nFREE?\n");
    const QString path = QStringLiteral("<path>");
    QStringList noWrite = Announcement(path, QStringLiteral("r.raw"), QStringLiteral("9000"), 5000);
    QTest::newRow("no write reply") << QByteArray("OK, Write Ready") << QByteArray("FREE=9000") << QByteArray()
                                    << (QStringList(noWrite) << QStringLiteral(">> "))
                                    << QByteArray("WR?\nFREE?\nWR=r.raw,5000\n\n\n");
    QTest::newRow("write refused") << QByteArray("OK, Write Ready") << QByteArray("FREE=9000")
                                   << QByteArray("OK,Write Started")
                                   << (QStringList(noWrite) << QStringLiteral(">> OK,Write Started"))
                                   << QByteArray("WR?\nFREE?\nWR=r.raw,5000\n\nOK,Write Started\n");
}

void TestUploadFailures::refused_handshake_skips_the_file()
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
    if (!readyReply.isNull())
        board.Answer("WR?", readyReply + "\n");
    else
        board.Answer("WR?", {});
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    tail.replaceInStrings(QStringLiteral("<path>"), path);
    QCOMPARE(h.LogSince(before), tail);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    QVERIFY(h.WaitFor([&] { return board.Raw().size() > wire.size(); }));
    QCOMPARE(board.Raw().left(wire.size()), wire);
    QVERIFY(board.Raw().mid(wire.size()).startsWith("LIST?\n"));
    QVERIFY(board.Data().isEmpty());
}

void TestUploadFailures::free_space_that_does_not_convert_ends_the_run_data()
{
    QTest::addColumn<QByteArray>("freeReply");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QByteArray("FREE=") << QStringLiteral("\"\" is an invalid integer");
    QTest::newRow("letters") << QByteArray("FREE=lots") << QStringLiteral("\"lots\" is an invalid integer");
    QTest::newRow("trailing blank") << QByteArray("FREE=900 ") << QStringLiteral("\"900 \" is an invalid integer");
    QTest::newRow("trailing CR") << QByteArray("FREE=900\r") << QStringLiteral("\"900\r\" is an invalid integer");
    QTest::newRow("beyond 32 bits") << QByteArray("FREE=2147483648")
                                    << QStringLiteral("\"2147483648\" is an invalid integer");
    QTest::newRow("a NUL") << QByteArray("FREE=12\0tail", 12)
                           << QStringLiteral("\"12") + QChar(0x0000) + QStringLiteral("tail\" is an invalid integer");
}

void TestUploadFailures::free_space_that_does_not_convert_ends_the_run()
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
    QCOMPARE(OpenCount(first), 0);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(h.Settle());
    // the second file is never offered and no listing is asked for
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"WR?", "FREE?"}));
    // the folder is not taken from this run
    RunUpload(h, std::nullopt);
    QCOMPARE(h.dialogs.CallsOf(QStringLiteral("open")).last().text,
             QStringLiteral("Any file|*.*|") + UploadHome() + QStringLiteral("/Documents/"));
}

void TestUploadFailures::without_link_every_file_is_not_ready()
{
    FormHarness h;
    h.Start();  // no board: the window starts without a saber
    TForm1 &form = h.Form();
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    const QString path = MakeFile(h, QStringLiteral("x.raw"), Content(10));
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    QCOMPARE(h.LogSince(before), (QStringList{QString(), QStringLiteral(">> WR?"),
                                              QStringLiteral("Saber Not Ready to Write File, aborting.")}));
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
}

QTEST_MAIN(TestUploadFailures)
#include "test_uploadfailures.moc"
