// Sound-file upload against the fake board: the dialog, the handshake and
// the raw bytes on the wire, the log lines and the progress line, and the
// handshake's waits that a slow board stretches.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <thread>

#include "formharness.h"
#include "mainwindow/qtdialogs.h"
#include "uploadrig.h"

class TestUploadHandshake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void board_pausing_longer_than_a_write_wait_gets_every_byte();
    void any_file_filter_lists_names_without_a_dot();
    void progress_line_estimates_the_time_left_data();
    void progress_line_estimates_the_time_left();
    void whole_file_goes_through_the_handshake();
    void small_and_empty_files_data();
    void small_and_empty_files();
    void cancelled_dialog_only_tells_the_user();
    void upload_waits_for_a_long_operation();
    void write_reply_is_awaited_for_two_and_a_half_seconds();
    void handshake_line_dropped_whole_sends_no_byte_as_a_command_data();
    void handshake_line_dropped_whole_sends_no_byte_as_a_command();
};

void TestUploadHandshake::initTestCase() { InitUploadSuite(); }

void TestUploadHandshake::board_pausing_longer_than_a_write_wait_gets_every_byte()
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
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    QStringList log = h.LogSince(before);
    QVERIFY(!log.isEmpty());
    QVERIFY2(log.takeLast().startsWith(QStringLiteral("Remaining, Bytes: ")), qPrintable(h.LogLines().last()));
    QCOMPARE(log, Announcement(path, QStringLiteral("busy.raw"), QStringLiteral("16000000"), bytes.size()));
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});
    // every byte in order, then the run's listing as a command of its own
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }, 10000));
    QCOMPARE(board.Data(), bytes);
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"WR?", "FREE?", "WR=busy.raw,204800", "", Started, "LIST?"}));
}

void TestUploadHandshake::any_file_filter_lists_names_without_a_dot()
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
        filters = dialog->nameFilters();
        if (waited.elapsed() > 5000) {
            look.stop();
            dialog->reject();
            return;
        }
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        if (!view || !view->model())
            return;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex item = view->model()->index(row, 0, root);
            if (item.data().toString() == QLatin1String("HUM") && (item.flags() & Qt::ItemIsEnabled)) {
                // the name box as a click on the entry fills it (selectFile leaves a focused box alone)
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(QStringLiteral("HUM"));
                static_cast<QDialog *>(dialog)->accept();  // as the Open button does
                return;
            }
        }
    });
    look.start();
    TQtDialogs real;
    const QStringList chosen = real.ExecuteOpenFiles(setup);

    QCOMPARE(filters, QStringList{QStringLiteral("Any file (*)")});
    QCOMPARE(chosen, QStringList{hum});
}

void TestUploadHandshake::progress_line_estimates_the_time_left_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("line");

    QTest::newRow("worked example") << qint64(10000) << qint64(5903) << qint64(4000)
                                    << QStringLiteral("Remaining, Bytes: 5903, Time 0:00:05  ");
    // remaining x elapsed / (sent x 1000) gives exactly the seconds wanted
    QTest::newRow("75 s") << qint64(5000) << qint64(1000) << qint64(300000)
                          << QStringLiteral("Remaining, Bytes: 1000, Time 0:01:15  ");
    QTest::newRow("3725 s") << qint64(5000) << qint64(1000) << qint64(14900000)
                            << QStringLiteral("Remaining, Bytes: 1000, Time 1:02:05  ");
    QTest::newRow("36000 s") << qint64(5000) << qint64(1000) << qint64(144000000)
                             << QStringLiteral("Remaining, Bytes: 1000, Time 10:00:00  ");
    QTest::newRow("ten minutes lose the zero") << qint64(5000) << qint64(1000) << qint64(2400000)
                                               << QStringLiteral("Remaining, Bytes: 1000, Time 0:10:00  ");
    QTest::newRow("division truncates") << qint64(8193) << qint64(4096) << qint64(1999)
                                        << QStringLiteral("Remaining, Bytes: 4096, Time 0:00:01  ");
    QTest::newRow("nothing left") << qint64(4097) << qint64(0) << qint64(12345)
                                  << QStringLiteral("Remaining, Bytes: 0, Time 0:00:00  ");
    // 64-bit arithmetic: remaining x elapsed passes 32 bits
    QTest::newRow("large product") << qint64(2147483647) << qint64(2147479550) << qint64(100000)
                                   << QStringLiteral("Remaining, Bytes: 2147479550, Time 14559:58:23  ");
}

void TestUploadHandshake::progress_line_estimates_the_time_left()
{
    QFETCH(qint64, size);
    QFETCH(qint64, remaining);
    QFETCH(qint64, elapsed);
    QFETCH(QString, line);
    QCOMPARE(TForm1::ProgressLine(size, remaining, elapsed), line);
}

void TestUploadHandshake::whole_file_goes_through_the_handshake()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    QVERIFY(!form.miDebug->isChecked());
    // an empty log: the first line of the file's part is an empty one
    form.Memo1->Clear();

    const QByteArray bytes = Content(10000);
    const QString path = MakeFile(h, QStringLiteral("Tone, Hi.RAW"), bytes);
    AnswerUpload(board, "Tone, Hi.RAW", bytes.size());
    // commands waiting before the run are dropped, not sent into the handshake
    form.PushLn(QStringLiteral("B?"));
    form.PushLn(QStringLiteral("S?"));
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    QElapsedTimer run;
    run.start();
    RunUpload(h, QStringList{path});
    const qint64 elapsed = run.elapsed();

    // the dialog: one shared open dialog with its options added
    const auto opens = h.dialogs.CallsOf(QStringLiteral("open"));
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens[0].caption, QStringLiteral("Select one or more RAW sound files"));
    QCOMPARE(opens[0].text, QStringLiteral("Any file|*.*|") + UploadHome() + QStringLiteral("/Documents/"));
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
    QVERIFY(est <= 1806 * elapsed / (8194 * 1000));
    // the panel shows the replaced line too
    QCOMPARE(form.Memo1->ShownText(form.Memo1->LineCount() - 1), progress);
    // the write request's echo with its line break: a new row inside the entry
    QCOMPARE(form.Memo1->ShownText(form.Memo1->LineCount() - 2),
             QStringLiteral(">> WR=Tone, Hi.RAW,10000") + QChar(QChar::LineSeparator));
    QCOMPARE(form.Memo1->ShownRows(form.Memo1->LineCount() - 2), 2);

    // after the run: timer on, only the listing queued
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("LIST?")});

    // the wire: the handshake, the reply sent back, then exactly the file's bytes
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QCOMPARE(board.Data(), bytes);
    const QByteArray wire = Handshake("Tone, Hi.RAW", bytes.size()) + bytes;
    QVERIFY(h.WaitFor([&] { return board.Raw().size() > wire.size(); }));
    QCOMPARE(board.Raw().left(wire.size()), wire);
    QVERIFY(board.Raw().mid(wire.size()).startsWith("LIST?\n"));
    QVERIFY(h.Settle());
    QCOMPARE(board.Count("B?"), 0);
    QCOMPARE(board.Count("S?"), 0);

    // the next dialog opens where the chosen files were
    RunUpload(h, std::nullopt);
    QCOMPARE(h.dialogs.CallsOf(QStringLiteral("open")).last().text,
             QStringLiteral("Any file|*.*|") + h.Folder() + QStringLiteral("/sounds/"));
}

void TestUploadHandshake::small_and_empty_files_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("freeReply");
    QTest::addColumn<QString>("shownFree");  // empty: no "Space on Saber: " line
    QTest::addColumn<QString>("last");       // the log's last line

    QTest::newRow("4096 bytes: no progress line")
        << 4096 << QByteArray("FREE=50000") << QStringLiteral("50000") << QStringLiteral(">> OK, Write Started");
    QTest::newRow("4097 bytes: one progress line")
        << 4097 << QByteArray("FREE=50000") << QStringLiteral("50000")
        << QStringLiteral("Remaining, Bytes: 0, Time 0:00:00  ");
    QTest::newRow("free space equal to the size") << 4096 << QByteArray("FREE=4096") << QStringLiteral("4096")
                                                  << QStringLiteral(">> OK, Write Started");
    QTest::newRow("empty file, no free space") << 0 << QByteArray("FREE=0") << QString()
                                               << QStringLiteral(">> OK, Write Started");
    QTest::newRow("no free-space reply") << 5000 << QByteArray() << QString()
                                         << QStringLiteral("Remaining, Bytes: 903, Time 0:00:00  ");
    QTest::newRow("free-space reply of another form") << 300 << QByteArray("free=10") << QString()
                                                      << QStringLiteral(">> OK, Write Started");
}

void TestUploadHandshake::small_and_empty_files()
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

void TestUploadHandshake::cancelled_dialog_only_tells_the_user()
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
    QCOMPARE(FormProbe::CommandQueue(form), QStringList{QStringLiteral("B?")});
    QVERIFY(form.TimerRX->isActive());
}

void TestUploadHandshake::upload_waits_for_a_long_operation()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    const QString path = MakeFile(h, QStringLiteral("x.raw"), Content(10));
    h.Board().ClearRecord();
    const QStringList log = h.LogLines();

    FormProbe::LongOperationRunning(form) = true;
    RunUpload(h, QStringList{path});
    FormProbe::LongOperationRunning(form) = false;

    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(h.LogLines(), log);
    QVERIFY(h.Settle());
    QVERIFY(h.Board().LineTexts().isEmpty());
}

void TestUploadHandshake::write_reply_is_awaited_for_two_and_a_half_seconds()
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
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return Started + "\n";
    });
    board.ClearRecord();
    const qsizetype before = h.LogLines().size();

    RunUpload(h, QStringList{path});

    QStringList log = h.LogSince(before);
    QCOMPARE(log.takeLast(), QStringLiteral(">> OK, Write Started"));
    QCOMPARE(log, Announcement(path, QStringLiteral("slow.raw"), QStringLiteral("100000"), bytes.size()));
    QVERIFY(h.WaitFor([&] { return board.DataPending() == 0; }));
    QCOMPARE(board.Data(), bytes);
}

void TestUploadHandshake::handshake_line_dropped_whole_sends_no_byte_as_a_command_data()
{
    // the board answers this line once the link takes nothing; empty: the link is full from the run's start
    QTest::addColumn<QByteArray>("fillAfter");
    QTest::addColumn<QStringList>("names");  // the files chosen, one.raw first
    QTest::addColumn<QStringList>("tail");   // the run's log; <n> stands for the n-th file's path, from 0
    QTest::addColumn<QByteArray>("wire");   // the bytes the board gets before the file's and the listing's
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("stored");  // the board asked for the bytes later and got the file
    QTest::addColumn<bool>("listed");

    const QString path = QStringLiteral("<0>");
    const QStringList one{QStringLiteral("one.raw")};
    const QStringList announced = Announcement(path, QStringLiteral("one.raw"), QStringLiteral("100000"), 4096);
    QTest::newRow("write-ready query")
        << QByteArray() << one
        << QStringList{QString(), QStringLiteral(">> WR?"), QStringLiteral("Saber Not Ready to Write File, aborting.")}
        << QByteArray("HOLD\n") << QList<QByteArray>{"HOLD"} << false << true;
    // no free space known: the file is announced without it and goes
    QTest::newRow("free query") << QByteArray("WR?") << one
                                << (Announcement(path, QStringLiteral("one.raw"), QString(), 4096)
                                    << QStringLiteral(">> OK, Write Started"))
                                << QByteArray("WR?\nWR=one.raw,4096\n\nOK, Write Started\n")
                                << QList<QByteArray>{"WR?", "WR=one.raw,4096", "", Started} << true << true;
    // no write reply: the empty one goes back once the board reads again
    QTest::newRow("write request") << QByteArray("FREE?") << one << (QStringList(announced) << QStringLiteral(">> "))
                                   << QByteArray("WR?\nFREE?\n\n") << QList<QByteArray>{"WR?", "FREE?", ""} << false
                                   << true;
    QTest::newRow("reply sent back")
        << QByteArray("WR=one.raw,4096") << (QStringList(one) << QStringLiteral("two.raw"))
        << (QStringList(announced) << QStringLiteral(">> OK, Write Started")
                                   << QStringLiteral("Upload of <0> stopped before its bytes: the saber did not take "
                                                     "a line of the handshake whole; switch the saber off and on before "
                                                     "connecting again.")
                                   << QStringLiteral("Not uploaded: <1>."))
        << QByteArray("WR?\nFREE?\nWR=one.raw,4096\n\n") << QList<QByteArray>{"WR?", "FREE?", "WR=one.raw,4096", ""}
        << false << false;
}

void TestUploadHandshake::handshake_line_dropped_whole_sends_no_byte_as_a_command()
{
    QFETCH(QByteArray, fillAfter);
    QFETCH(QStringList, names);
    QFETCH(QStringList, tail);
    QFETCH(QByteArray, wire);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, stored);
    QFETCH(bool, listed);

    FormHarness h;
    // no progress line: the log ends with the reply's echo
    const QByteArray bytes = Content(4096);
    QStringList paths;
    for (const QString &name : names)
        paths << MakeFile(h, name, bytes);
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    AnswerUpload(board, "one.raw", bytes.size());
    board.ClearRecord();
    if (fillAfter.isEmpty()) {
        board.PauseAfter("HOLD", 600);
        form.Writeln(QStringLiteral("HOLD"));
        QVERIFY(h.WaitFor([&] { return board.Has("HOLD"); }));
        QVERIFY(board.FillLink() > 0);
    } else {
        // the board reads again soon, so the handshake's later lines go through
        board.FillLinkAfter(fillAfter, 200);
    }
    const qsizetype before = h.LogLines().size();

    RunUpload(h, paths);
    // a listing waits until the board reads again, or it would be dropped too
    form.TimerRX->stop();

    for (qsizetype i = 0; i < paths.size(); ++i)
        tail.replaceInStrings(QStringLiteral("<%1>").arg(i), paths[i]);
    QCOMPARE(h.LogSince(before), tail);
    QCOMPARE(FormProbe::CommandQueue(form), listed ? QStringList{QStringLiteral("LIST?")} : QStringList());
    // nothing of the dropped line went out: the link goes on
    QVERIFY(FormProbe::SerialPort(form)->IsOpen());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QCOMPARE(h.dialogs.Calls.size(), 1);  // the open dialog alone
    QVERIFY(h.WaitFor([&] { return board.Idle(); }, 5000));
    form.TimerRX->start();
    // with a listing, up to it; else until nothing more comes
    QVERIFY(listed ? h.WaitFor([&] { return board.Has("LIST?"); }) : h.Settle());

    // No file byte reached the board as a line; the listing, when there is
    // one, follows as a command of its own (and the sound queries its reply brings).
    const QByteArray data = stored ? bytes : QByteArray();
    QCOMPARE(board.Data(), data);
    const QByteArray raw = board.Raw();
    QCOMPARE(raw.left(wire.size() + data.size()), wire + data);
    QCOMPARE(raw.mid(wire.size() + data.size()).left(6), listed ? QByteArray("LIST?\n") : QByteArray());
    QCOMPARE(board.LineTexts().mid(0, lines.size() + 1), lines + (listed ? QList<QByteArray>{"LIST?"} : QList<QByteArray>{}));
}

QTEST_MAIN(TestUploadHandshake)
#include "test_uploadhandshake.moc"
