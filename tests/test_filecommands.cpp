// What the four file commands share: their dialogs, the files they refuse
// at once (missing, special, too large), a write that fails part-way, and
// one command at a time while a capture or a load lets events run.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "filesharness.h"
#include "platform/systemerror.h"

namespace {

// Files beyond `bytes` cannot grow while it lives: writes past it fail with
// EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }

private:
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

// A FIFO that a reader blocked on is freed after a while: a writer comes and
// goes at once, so a load that waits for it ends (with an empty file) instead
// of hanging the suite.
class FifoRescue {
public:
    explicit FifoRescue(const QString &path) : name(QFile::encodeName(path).toStdString())
    {
        rescuer = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() < deadline)
                    continue;
                // succeeds only while a reader has it open
                const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
    }
    ~FifoRescue()
    {
        done = true;
        rescuer.join();
    }

private:
    std::string name;
    std::atomic<bool> done{false};
    std::thread rescuer;
};

// The process cannot take more than `bytes` of address space beyond what it
// holds now, so a read that grows without end fails instead of eating memory.
class MemoryLimit {
public:
    explicit MemoryLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_AS, &saved);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + bytes;
        setrlimit(RLIMIT_AS, &limited);
    }
    ~MemoryLimit() { setrlimit(RLIMIT_AS, &saved); }

private:
    rlimit saved{};
};

constexpr qsizetype MiB = 1024 * 1024;

// `head` followed by one comment line that brings the file to `size` bytes.
QByteArray PaddedTo(const QByteArray &head, qsizetype size)
{
    return head + '#' + QByteArray(size - head.size() - 2, 'x') + '\n';
}

using Command = void (TForm1::*)(QObject *);
Command CommandNamed(const QString &name)
{
    if (name == QLatin1String("save bank"))
        return &TForm1::miSaveBankClick;
    if (name == QLatin1String("load bank"))
        return &TForm1::miLoadBankClick;
    if (name == QLatin1String("save all"))
        return &TForm1::miSaveAllClick;
    return &TForm1::miLoadAllClick;
}

}  // namespace

class TestFileCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void each_dialog_is_set_up_and_cancelling_changes_nothing_data();
    void each_dialog_is_set_up_and_cancelling_changes_nothing();
    void unreadable_file_shows_the_error_box_and_keeps_the_pending_replay_data();
    void unreadable_file_shows_the_error_box_and_keeps_the_pending_replay();
    void failed_write_keeps_the_old_file_data();
    void failed_write_keeps_the_old_file();
    void file_commands_do_nothing_while_a_capture_or_load_runs_data();
    void file_commands_do_nothing_while_a_capture_or_load_runs();
    void files_that_are_not_small_regular_files_are_refused_at_once_data();
    void files_that_are_not_small_regular_files_are_refused_at_once();
    void a_file_of_exactly_the_bound_still_loads_data();
    void a_file_of_exactly_the_bound_still_loads();
    void error_box_cuts_a_long_value_data();
    void error_box_cuts_a_long_value();
    void error_box_cut_never_splits_a_character();
};

void TestFileCommands::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestFileCommands::each_dialog_is_set_up_and_cancelling_changes_nothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("options");

    const int save = ofOverwritePrompt | ofEnableSizing | ofDontAddToRecent;
    const int open = ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
    QTest::newRow("save bank") << "save bank" << "Select an UlvarindBank File" << "Ulvarind Bank|*.ulvarindBank"
                               << "unnamed.ulvarindBank" << "ulvarindBank" << save;
    QTest::newRow("load bank") << "load bank" << "Select an UlvarindBank File" << "Ulvarind Bank|*.ulvarindBank"
                               << "" << "" << open;
    QTest::newRow("save all") << "save all" << "Select an UlvarindSettings File"
                              << "Ulvarind Settings|*.ulvarindSettings" << "unnamed.ulvarindSettings"
                              << "ulvarindSettings" << save;
    QTest::newRow("load all") << "load all" << "Select an UlvarindSettings File"
                              << "Ulvarind Settings|*.ulvarindSettings" << "" << "" << open;
}

void TestFileCommands::each_dialog_is_set_up_and_cancelling_changes_nothing()
{
    QFETCH(QString, command);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, fileName);
    QFETCH(QString, suffix);
    QFETCH(int, options);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    const QList<int> bars = Bars(form, "main");
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    // shown twice: the start folder is set again before every showing
    h.dialogs.Files = {std::nullopt, std::nullopt};
    (form.*CommandNamed(command))(nullptr);
    (form.*CommandNamed(command))(nullptr);

    QCOMPARE(h.dialogs.FileSetups.size(), 2);
    for (const TFileDialogSetup &setup : h.dialogs.FileSetups) {
        QCOMPARE(setup.Title, title);
        QCOMPARE(setup.Filter, filter);
        QCOMPARE(setup.InitialDir, h.Documents());
        QCOMPARE(setup.FileName, fileName);
        QCOMPARE(setup.DefaultExt, suffix);
        // one file only, also for the open dialog the upload shares
        QCOMPARE(setup.Options, options);
    }
    QCOMPARE(h.dialogs.Calls.size(), 2);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QCOMPARE(Bars(form, "main"), bars);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(h.LogSince(before), QStringList());
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), Lines());
    QCOMPARE(FilesIn(h.Documents()), QStringList());
}

void TestFileCommands::unreadable_file_shows_the_error_box_and_keeps_the_pending_replay_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("load bank") << "load bank";
    QTest::newRow("load all") << "load all";
}

void TestFileCommands::unreadable_file_shows_the_error_box_and_keeps_the_pending_replay()
{
    QFETCH(QString, command);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    h.Board().ClearRecord();
    QDir().mkpath(h.Path("folder.ulvarindSettings"));

    // as the handlers run from the menu: the failure ends in the default error box
    h.dialogs.Files = {h.Path("gone.ulvarindBank"), h.Path("folder.ulvarindSettings")};
    QAction *item = command == QLatin1String("load bank") ? form.miLoadBank : form.miLoadAll;
    item->trigger();
    item->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors.at(0).text.contains(h.Path("gone.ulvarindBank")));
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), Lines());
    // nothing is left marked as running
    h.dialogs.Files = {std::nullopt};
    item->trigger();
    QCOMPARE(h.dialogs.FileSetups.size(), 3);
}

void TestFileCommands::failed_write_keeps_the_old_file_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("save bank") << "save bank";
    QTest::newRow("save all") << "save all";
}

void TestFileCommands::failed_write_keeps_the_old_file()
{
    QFETCH(QString, command);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    const QString name = command == QLatin1String("save bank") ? "kept.ulvarindBank" : "kept.ulvarindSettings";
    const QByteArray old = "the user's old file\n";
    Put(h.Path(name), old);

    h.dialogs.Files = {h.Path(name)};
    {
        // the new file's first bytes go out, the rest cannot
        FileSizeLimit limit(8);
        (command == QLatin1String("save bank") ? form.miSaveBank : form.miSaveAll)->trigger();
    }

    QCOMPARE(Contents(h.Path(name)), old);
    QCOMPARE(FilesIn(h.Documents()), QStringList{name});
    QCOMPARE(h.dialogs.CallsOf("error").size(), 1);
    QVERIFY(h.dialogs.CallsOf("error").at(0).text.contains(h.Path(name)));
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QVERIFY(form.TimerRX->isActive());
}

void TestFileCommands::file_commands_do_nothing_while_a_capture_or_load_runs_data()
{
    QTest::addColumn<QString>("running");
    QTest::newRow("load bank") << "load bank";
    QTest::newRow("load all") << "load all";
    QTest::newRow("save all") << "save all";
}

void TestFileCommands::file_commands_do_nothing_while_a_capture_or_load_runs()
{
    QFETCH(QString, running);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    Put(h.Path("in.ulvarindBank"), "c=1,2,3,4\nf=5,6,7,8\n");
    Put(h.Path("in.ulvarindSettings"), "c0?\nf0?\n");
    h.dialogs.Files = {running == QLatin1String("load bank")  ? h.Path("in.ulvarindBank")
                       : running == QLatin1String("load all") ? h.Path("in.ulvarindSettings")
                                                              : h.Path("out.ulvarindSettings")};

    // the user picks every file command and a capture starts while the first one runs
    bool tried = false;
    TForm1::TCaptureOutcome inner = TForm1::TCaptureOutcome::Completed;
    QStringList innerLines = {QStringLiteral("untouched")};
    QTimer::singleShot(0, &form, [&] {
        tried = true;
        for (QAction *item : {form.miSaveBank, form.miLoadBank, form.miSaveAll, form.miLoadAll})
            item->trigger();
        inner = form.CaptureSettings(TForm1::SaveAllCapture(), innerLines);
    });
    (form.*CommandNamed(running))(nullptr);

    QVERIFY(tried);
    QCOMPARE(h.dialogs.FileSetups.size(), 1);
    QCOMPARE(inner, TForm1::TCaptureOutcome::Refused);
    QCOMPARE(innerLines, QStringList{"untouched"});
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);

    // afterwards the commands work again
    h.dialogs.Files = {std::nullopt};
    form.miLoadBank->trigger();
    QCOMPARE(h.dialogs.FileSetups.size(), 2);
}

void TestFileCommands::files_that_are_not_small_regular_files_are_refused_at_once_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");

    const QString notRegular = QStringLiteral("Unable to open file \"%1\": not a regular file");
    const QString tooLarge = QStringLiteral("Unable to open file \"%1\": larger than 1048576 bytes");
    for (const char *command : {"load bank", "load all"}) {
        QTest::addRow("%s, FIFO", command) << command << "fifo" << notRegular;
        QTest::addRow("%s, /dev/zero", command) << command << "/dev/zero" << notRegular;
        QTest::addRow("%s, directory", command) << command << "directory" << notRegular;
        QTest::addRow("%s, 2 MiB", command) << command << "2 MiB" << tooLarge;
        QTest::addRow("%s, one byte past 1 MiB", command) << command << "1 MiB + 1" << tooLarge;
        // a regular file whose size says 0, read only up to the bound
        QTest::addRow("%s, more than its size says", command)
            << command << "/proc/kallsyms" << "Unable to read file \"%1\": larger than 1048576 bytes";
    }
}

void TestFileCommands::files_that_are_not_small_regular_files_are_refused_at_once()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    QFETCH(QString, failure);

    if (kind == QLatin1String("/proc/kallsyms")) {
        QFile proc(kind);
        if (!proc.open(QIODevice::ReadOnly) || proc.read(MiB + 1).size() <= MiB)
            QSKIP("this system's /proc/kallsyms is not past 1 MiB");
    }
    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    const bool bank = command == QLatin1String("load bank");
    const QString path = kind.startsWith(QLatin1Char('/')) ? kind : h.Path(bank ? "in.ulvarindBank" : "in.ulvarindSettings");
    // had the big files loaded, the main page or the board would show it
    const QByteArray head = bank ? "c=9,9,9,9\n" : "B=3\n";
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("2 MiB"))
        Put(path, PaddedTo(head, 2 * MiB));
    else if (kind == QLatin1String("1 MiB + 1"))
        Put(path, PaddedTo(head, MiB + 1));
    SetRawDisplay(form, true);
    QVERIFY(h.Settle());
    const QList<int> main = Bars(form, "main"), clash = Bars(form, "clash"), swing = Bars(form, "swing");
    FormProbe::SettingsBuffer(form) = Pending;
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {path};
    QElapsedTimer clock;
    {
        std::optional<FifoRescue> rescue;
        if (kind == QLatin1String("fifo"))
            rescue.emplace(path);
        MemoryLimit limit(256 * MiB);
        clock.start();
        (bank ? form.miLoadBank : form.miLoadAll)->trigger();
    }
    const qint64 took = clock.elapsed();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).text, failure.arg(path));
    // refused at once: no wait for a writer, no endless read of a device
    QVERIFY2(took < 2000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QCOMPARE(Bars(form, "main"), main);
    QCOMPARE(Bars(form, "clash"), clash);
    QCOMPARE(Bars(form, "swing"), swing);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QCOMPARE(h.LogSince(before), QStringList());
    QVERIFY(h.Settle());
    QCOMPARE(h.Board().LineTexts(), Lines());
    QVERIFY(!FormProbe::LongOperationRunning(form));
}

void TestFileCommands::a_file_of_exactly_the_bound_still_loads_data()
{
    // the two load commands, as for an unreadable file
    unreadable_file_shows_the_error_box_and_keeps_the_pending_replay_data();
}

void TestFileCommands::a_file_of_exactly_the_bound_still_loads()
{
    QFETCH(QString, command);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    const bool bank = command == QLatin1String("load bank");
    const QString path = h.Path(bank ? "in.ulvarindBank" : "in.ulvarindSettings");
    const QByteArray bytes = PaddedTo(bank ? "c=9,9,9,9\n" : "B=3\n", MiB);
    QCOMPARE(bytes.size(), MiB);
    Put(path, bytes);
    SetRawDisplay(form, true);
    QVERIFY(h.Settle());
    h.Board().ClearRecord();

    h.dialogs.Files = {path};
    (bank ? form.miLoadBank : form.miLoadAll)->trigger();

    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);
    if (bank) {
        QCOMPARE(Bars(form, "main"), (QList<int>{9, 9, 9, 9}));
    } else {
        QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= 2; }));
        QCOMPARE(h.Board().LineTexts().mid(0, 2), (Lines{"B=3", "B?"}));
    }
}

void TestFileCommands::error_box_cuts_a_long_value_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");

    const QString reason = QStringLiteral("\" is an invalid integer");
    QTest::newRow("short value, as it stands") << QByteArray("zz") << QStringLiteral("\"zz") + reason;
    // 500 characters in all are still shown whole
    QTest::newRow("longest text shown whole")
        << QByteArray(476, '7') << QStringLiteral("\"") + QString(476, u'7') + reason;
    // beyond that the start and the reason stay, the cut is marked
    QTest::newRow("one character more")
        << QByteArray(477, '7') << QStringLiteral("\"") + QString(299, u'7') + QChar(0x2026) + QString(77, u'7') + reason;
    QTest::newRow("a line of almost 1 MiB")
        << QByteArray(MiB - 16, '7')
        << QStringLiteral("\"") + QString(299, u'7') + QChar(0x2026) + QString(77, u'7') + reason;
    // a NUL is a character like any other: the cut is the same, on either side of it
    const QChar nul(0x0000);
    QTest::newRow("a NUL in the start")
        << QByteArray("12\0", 3) + QByteArray(474, '7')
        << QStringLiteral("\"12") + nul + QString(296, u'7') + QChar(0x2026) + QString(77, u'7') + reason;
    QTest::newRow("a NUL in the end")
        << QByteArray(470, '7') + QByteArray("\0" "123456", 7)
        << QStringLiteral("\"") + QString(299, u'7') + QChar(0x2026) + QString(70, u'7') + nul +
               QStringLiteral("123456") + reason;
}

void TestFileCommands::error_box_cuts_a_long_value()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, text);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    Put(h.Path("bad.ulvarindBank"), "c=1,2," + value + ",4\n");

    h.dialogs.Files = {h.Path("bad.ulvarindBank")};
    form.miLoadBank->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).text, text);
}

void TestFileCommands::error_box_cut_never_splits_a_character()
{
    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    // A chosen file that is gone, its path long enough to be cut, with a
    // character outside the basic plane (two UTF-16 units) across each cut.
    const QString prefix = QStringLiteral("Unable to open file \"");
    const QString reason = QStringLiteral("\": ") + SystemError(ENOENT);
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    QString filler;
    while (prefix.size() + h.Documents().size() + filler.size() < 299)
        filler += filler.size() % 100 == 99 ? QLatin1Char('/') : QLatin1Char('a');
    const QString path = h.Documents() + filler + face + QLatin1Char('/') + QString(150, u'm') + QLatin1Char('/') +
                         QString(150, u'm') + face + QString(99 - reason.size(), u'z');
    const QString full = prefix + path + reason;
    QVERIFY(full.at(299).isHighSurrogate());
    QVERIFY(full.at(full.size() - 100).isLowSurrogate());

    h.dialogs.Files = {path};
    form.miLoadBank->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).text, full.left(299) + QChar(0x2026) + full.right(99));
}

QTEST_MAIN(TestFileCommands)
#include "test_filecommands.moc"
