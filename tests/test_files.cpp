// Bank files, settings files and the settings capture: the bytes written, the
// lines read back, the traffic on the fake board's wire, and the lines that
// must never be lost (pending replays, old files).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "formharness.h"
#include "mainwindow/qtdialogs.h"
#include "platform/paths.h"

namespace {

using Lines = QList<QByteArray>;

// Qt Test cases that drive the main window through scripted file dialogs and a fake board: bank
// files are saved and loaded, settings files are loaded line by line onto the wire, and the
// saber's settings are captured into a file. Each test builds its own FilesHarness, whose home
// folder holds a Documents folder the dialogs start in. Each entry of dialogs.Files answers the
// next file dialog, and std::nullopt is the answer the cancelling tests give. Helpers read back
// file bytes and filter the log, and three scoped guards bound file size, FIFO waits and memory
// while a command runs.
const QString BankHeader = QStringLiteral("#filetype=Velorante Saber Bank");
// The first line every captured settings file must hold; the save-all test builds its expected
// file from it.
const QString SettingsHeader = QStringLiteral("#filetype=Velorante Saber Settings");
// Two lines put into the settings buffer before a command runs; most tests check the buffer still
// equals them afterwards, and a load that reached the board checks it emptied.
const QStringList Pending = {QStringLiteral("c0=1,2,3,4"), QStringLiteral("B=0")};

// A window whose home folder is the harness's own, with a Documents folder in it.
class FilesHarness : public FormHarness {
public:
    // Points the home folder at the harness's own folder before creating Documents, so every
    // dialog setup's InitialDir can be compared with Documents().
    FilesHarness()
    {
        SetHomeFolder(Folder());
        QDir().mkpath(Documents());
    }
    // An empty home folder is set back, so a later test starts from the platform's default.
    ~FilesHarness() { SetHomeFolder({}); }
    // Keeps the trailing slash: Path() appends names directly, and the dialog tests compare
    // InitialDir with this exact string.
    QString Documents() const { return Folder() + QStringLiteral("/Documents/"); }
    QString Path(const QString &name) const { return Documents() + name; }

    // No port in the device folder: the window starts without a link.
    TForm1 &StartUnlinked()
    {
        // Start() finds no port, so the window runs without a link.
        TForm1 &form = Start();
        // Dialog calls made while starting are dropped, so each test's counts cover only its own
        // command.
        dialogs.Calls.clear();
        return form;
    }

    // A simulated board that also answers the whole-saber queries "c?", "f?"
    // and "w?" (either case) with one line per bank, and "w?" only when asked to.
    // Null when the board did not identify itself, so the row fails.
    TForm1 *StartCapturing()
    {
        // The responder captures this board by reference, so it must be created before the
        // responder is set and outlive every query.
        SimulatedBoard &sim = Simulate();
        Board().SetResponder([&sim](const QByteArray &line) { return WholeSaber(sim, line); });
        // Callers QVERIFY the result, so a board that never identified itself fails the row
        // instead of running it against a half-started window.
        if (!StartIdentified())
            return nullptr;
        dialogs.Calls.clear();
        return &Form();
    }

    // A two-byte query of c, f or w (either case) followed by '?' is answered with the eight
    // per-bank replies joined; "W?" becomes the replies to "w0?" through "w7?". Any other line
    // goes to the simulated board unchanged. It is static so the save-all test can compute the
    // expected replies from a separate board.
    static QByteArray WholeSaber(SimulatedBoard &sim, const QByteArray &line)
    {
        if (line.size() == 2 && line[1] == '?' && QByteArray("cfwCFW").contains(line[0])) {
            // The per-bank queries are always sent in lower case, whatever case the whole-saber
            // query used.
            const char letter = static_cast<char>(QChar::fromLatin1(line[0]).toLower().toLatin1());
            QByteArray all;
            // Banks '0' to '7': each whole-saber query yields eight replies.
            for (char bank = '0'; bank <= '7'; ++bank)
                all += sim.Respond(QByteArray(1, letter) + bank + '?');
            return all;
        }
        return sim.Respond(line);
    }
};

// A file that cannot be opened yields "<missing>", so a comparison with expected bytes, even empty
// ones, fails instead of passing.
QByteArray Contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A fixture that cannot be written in full, short write included, ends the whole run through
// qFatal.
void Put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
}

QStringList ProgressLines(const QStringList &log)
{
    // Only lines of the form "#a/b : c" with digits count, such as "#17/18 : 4095".
    static const QRegularExpression progress(QStringLiteral("^#\\d+/\\d+ : \\d+$"));
    QStringList found;
    for (const QString &line : log) {
        if (progress.match(line).hasMatch())
            found << line;
    }
    return found;
}

// The passes' progress lines count up from pass 1, one per pass, against `expected`.
bool PassesCountUp(const QStringList &progress, int expected)
{
    // The i-th line must end with "/expected : i+1"; with 18 expected, the third line must end
    // "/18 : 3".
    for (qsizetype i = 0; i < progress.size(); ++i) {
        if (!progress.at(i).endsWith(QStringLiteral("/%1 : %2").arg(expected).arg(i + 1)))
            return false;
    }
    // An empty list fails, so a capture that logged no pass cannot pass the check.
    return !progress.isEmpty();
}

// Keeps the log lines that start with ">> ", the log's record of each line sent; tests compare
// them with the file's lines.
QStringList Echoes(const QStringList &log)
{
    QStringList found;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String(">> ")))
            found << line;
    }
    return found;
}

// Every regular file the folder holds, so a test can see that no half-written copy stayed.
QString DocumentsFolderOf(const QString &home) { return home + QStringLiteral("/Documents/"); }

// Hidden files count too, so a leftover temporary copy whose name starts with a dot would still
// show; the list is sorted by name.
QStringList FilesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Files beyond `bytes` cannot grow while it lives: writes past it fail with
// EFBIG instead of ending the process.
class FileSizeLimit {
public:
    // Only the soft limit changes, and the hard limit is kept, so the destructor can restore the
    // saved values. SIGXFSZ is ignored first, since its default action ends the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit before the handler, so no write between the two can raise the signal with
    // its default action back.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }

private:
    // The limits in force before construction.
    rlimit saved{};
    // The SIGXFSZ handler in force before construction.
    void (*previous)(int) = nullptr;
};

// A FIFO that a reader blocked on is freed after a while: a writer comes and
// goes at once, so a load that waits for it ends (with an empty file) instead
// of hanging the suite.
class FifoRescue {
public:
    // The path is encoded to local bytes for ::open. For the first five seconds the thread only
    // sleeps in 20 ms steps; after that it keeps opening the FIFO for writing. That bound is above
    // the test's 2000 ms limit, so a load that waited for a writer still fails the timing check
    // instead of passing.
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
        // Atomic, so the thread sees it after its next 20 ms sleep; the join then waits at most
        // about that long.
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
    // The first field of /proc/self/statm is the process's size in pages. With 50000 pages of 4096
    // bytes, the soft limit becomes about 195 MiB plus `bytes`. The hard limit is left as it was,
    // so the saved limit can be set again.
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

// The same 1048576 bytes the load errors name as their bound.
constexpr qsizetype MiB = 1024 * 1024;

// `head` followed by one comment line that brings the file to `size` bytes.
QByteArray PaddedTo(const QByteArray &head, qsizetype size)
{
    // The 2 covers the '#' and the final '\n'. With head "B=3\n" (4 bytes) and size 1 MiB, 1048570
    // x's are added: 4 + 1 + 1048570 + 1 = 1048576. The padding is a single line starting with
    // '#'.
    return head + '#' + QByteArray(size - head.size() - 2, 'x') + '\n';
}

using Command = void (TForm1::*)(QObject *);
// Any name other than the first three, "load all" included, gives the load-all handler. Tests call
// the result with a null sender.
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

// Qt Test runs each private slot as a test, and a slot named with _data fills the rows of the slot
// of the same name.
class TestFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void each_dialog_is_set_up_and_cancelling_changes_nothing_data();
    void each_dialog_is_set_up_and_cancelling_changes_nothing();
    void save_bank_writes_the_raw_colours_exactly_data();
    void save_bank_writes_the_raw_colours_exactly();
    void save_name_gets_the_extension_unless_it_ends_with_it_data();
    void save_name_gets_the_extension_unless_it_ends_with_it();
    void appended_extension_asks_before_replacing_a_file_data();
    void appended_extension_asks_before_replacing_a_file();
    void saved_bank_reads_back_into_the_same_colours_data();
    void saved_bank_reads_back_into_the_same_colours();
    void load_bank_applies_colour_lines_in_file_order_data();
    void load_bank_applies_colour_lines_in_file_order();
    void unreadable_file_shows_the_error_box_and_keeps_the_pending_replay_data();
    void unreadable_file_shows_the_error_box_and_keeps_the_pending_replay();
    void load_all_sends_every_line_but_comments_data();
    void load_all_sends_every_line_but_comments();
    void save_all_captures_the_saber_in_wire_order_data();
    void save_all_captures_the_saber_in_wire_order();
    void high_byte_goes_from_the_saber_to_the_file_and_back_unchanged();
    void firmware_capture_keeps_its_lines_and_the_poll_timer_off();
    void save_all_without_a_link_times_out_at_once();
    void save_all_of_a_silent_board_times_out_data();
    void save_all_of_a_silent_board_times_out();
    void failed_write_keeps_the_old_file_data();
    void failed_write_keeps_the_old_file();
    void file_commands_do_nothing_while_a_capture_or_load_runs_data();
    void file_commands_do_nothing_while_a_capture_or_load_runs();
    void real_save_dialog_completes_only_a_name_without_a_dot_data();
    void real_save_dialog_completes_only_a_name_without_a_dot();
    void files_that_are_not_small_regular_files_are_refused_at_once_data();
    void files_that_are_not_small_regular_files_are_refused_at_once();
    void a_file_of_exactly_the_bound_still_loads_data();
    void a_file_of_exactly_the_bound_still_loads();
    void error_box_cuts_a_long_value_data();
    void error_box_cuts_a_long_value();
    void error_box_cut_never_splits_a_character();
    void load_all_keeps_a_waiting_replay_unless_the_board_got_the_file_data();
    void load_all_keeps_a_waiting_replay_unless_the_board_got_the_file();
};

// Runs once, before any test.
void TestFiles::initTestCase()
{
    // Without this, closing one harness's window would end the application before the next test.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestFiles::each_dialog_is_set_up_and_cancelling_changes_nothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("options");

    // The save dialogs prompt before overwriting; the open dialogs require an existing file. Both
    // share sizing and stay out of the recent list.
    const int save = ofOverwritePrompt | ofEnableSizing | ofDontAddToRecent;
    const int open = ofFileMustExist | ofEnableSizing | ofDontAddToRecent;
    // Open rows expect an empty file name and no default extension.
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

void TestFiles::each_dialog_is_set_up_and_cancelling_changes_nothing()
{
    QFETCH(QString, command);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, fileName);
    QFETCH(QString, suffix);
    QFETCH(int, options);

    // StartCapturing is used so that a linked board would record any line a cancelled command
    // sent.
    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    // The main page's bars before the commands, compared afterwards.
    const QList<int> bars = Bars(form, "main");
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    // shown twice: the start folder is set again before every showing
    h.dialogs.Files = {std::nullopt, std::nullopt};
    (form.*CommandNamed(command))(nullptr);
    (form.*CommandNamed(command))(nullptr);

    // One setup per showing, both checked field by field.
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
    // Only the two file dialogs were shown: no error or message box followed either cancel.
    QCOMPARE(h.dialogs.Calls.size(), 2);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QCOMPARE(Bars(form, "main"), bars);
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(h.LogSince(before), QStringList());
    // Gives the poll timer time to send anything a cancel had queued; the board must still have
    // received nothing.
    QTest::qWait(300);
    QCOMPARE(h.Board().LineTexts(), Lines());
    // A cancelled save leaves no file behind.
    QCOMPARE(FilesIn(h.Documents()), QStringList());
}

void TestFiles::save_bank_writes_the_raw_colours_exactly_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QList<int>>("main");
    QTest::addColumn<QList<int>>("clash");
    QTest::addColumn<QList<int>>("swing");
    // Bytes: the header line, then c=, f= and w= lines for main, clash and swing, each ended by
    // '\n'. Rounding goes to the even neighbour: 30 % is 76.5, written 76; 90 % is 229.5, written
    // 230; 1 % is 2.55, written 3.
    QTest::addColumn<QByteArray>("bytes");

    // percentages convert half to even: 50 % is 127.5, written 128; 10 % is 25.5, written 26
    QTest::newRow("percentage, half to even")
        << false << QList<int>{50, 10, 30, 70} << QList<int>{90, 100, 0, 1} << QList<int>{0, 0, 0, 0}
        << QByteArray("#filetype=Velorante Saber Bank\nc=128,26,76,178\nf=230,255,0,3\nw=0,0,0,0\n");
    // no red correction, whichever channels are lit
    QTest::newRow("raw, uncorrected")
        << true << QList<int>{255, 1, 2, 3} << QList<int>{0, 0, 0, 255} << QList<int>{9, 8, 7, 6}
        << QByteArray("#filetype=Velorante Saber Bank\nc=255,1,2,3\nf=0,0,0,255\nw=9,8,7,6\n");
}

void TestFiles::save_bank_writes_the_raw_colours_exactly()
{
    QFETCH(bool, raw);
    QFETCH(QList<int>, main);
    QFETCH(QList<int>, clash);
    QFETCH(QList<int>, swing);
    QFETCH(QByteArray, bytes);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    SetRawDisplay(form, raw);
    SetBars(form, "main", main);
    SetBars(form, "clash", clash);
    SetBars(form, "swing", swing);
    // The swing page is hidden, yet its colours must still be written.
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    FormProbe::SettingsBuffer(form) = Pending;
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("bank.ulvarindBank")};
    // Triggered through the menu action, as the user would do it.
    form.miSaveBank->trigger();

    QCOMPARE(Contents(h.Path("bank.ulvarindBank")), bytes);
    // Exactly one file: no temporary copy stayed next to it.
    QCOMPARE(FilesIn(h.Documents()), QStringList{"bank.ulvarindBank"});
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    // no box and no log line report the result
    QCOMPARE(h.dialogs.Calls.size(), 1);
    QCOMPARE(h.LogSince(before), QStringList());
}

void TestFiles::save_name_gets_the_extension_unless_it_ends_with_it_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    // A bare name is given the extension.
    QTest::newRow("bare name") << "bank" << "bank.ulvarindBank";
    QTest::newRow("exact extension") << "bank.ulvarindBank" << "bank.ulvarindBank";
    // The check is case-sensitive: an upper-case extension does not count, so the extension is
    // added once more.
    QTest::newRow("extension in other case") << "bank.ULVARINDBANK" << "bank.ULVARINDBANK.ulvarindBank";
    // Any other extension counts as part of the name.
    QTest::newRow("name with a dot") << "bank.v2" << "bank.v2.ulvarindBank";
}

void TestFiles::save_name_gets_the_extension_unless_it_ends_with_it()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    h.dialogs.Files = {h.Path(chosen)};
    // Called with the menu action as sender, where other tests pass null.
    form.miSaveBankClick(form.miSaveBank);

    // Only the completed name exists in the folder.
    QCOMPARE(FilesIn(h.Documents()), QStringList{written});
    QVERIFY(Contents(h.Path(written)).startsWith("#filetype=Velorante Saber Bank\n"));
    QCOMPARE(h.dialogs.Calls.size(), 1);
}

void TestFiles::appended_extension_asks_before_replacing_a_file_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");

    // The answers are stored as int for the scripted message box.
    QTest::newRow("yes replaces") << int(mrYes) << true;
    QTest::newRow("no keeps") << int(mrNo) << false;
}

void TestFiles::appended_extension_asks_before_replacing_a_file()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    // An older file already holds the name the tool will write after adding the extension.
    Put(h.Path("bank.v2.ulvarindBank"), "old\n");
    // the dialog asked about "bank.v2" only, so the tool asks about the name it writes
    h.dialogs.Files = {h.Path("bank.v2")};
    // The answer the next message box receives.
    h.dialogs.Answers = {answer};
    form.miSaveBankClick(nullptr);

    const QList<ScriptedDialogs::Call> asked = h.dialogs.CallsOf("message");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).caption, QStringLiteral("Select an UlvarindBank File"));
    // The question names only the written file name, not its folder, and uses '\r' between its two
    // sentences.
    QCOMPARE(asked.at(0).text, QStringLiteral("bank.v2.ulvarindBank already exists.\rDo you want to replace it?"));
    QCOMPARE(asked.at(0).buttons, mbYes | mbNo);
    // Only a "yes" replaces the old bytes with a bank file.
    QCOMPARE(Contents(h.Path("bank.v2.ulvarindBank")).startsWith(BankHeader.toLatin1()), replaced);
    // A "no" leaves the old file and writes no other one.
    QCOMPARE(FilesIn(h.Documents()), QStringList{"bank.v2.ulvarindBank"});

    // a name the dialog returned as it will be written was the dialog's own question
    h.dialogs.Calls.clear();
    // Here the chosen name already ends with the extension, so no second question is asked.
    Put(h.Path("other.ulvarindBank"), "old\n");
    h.dialogs.Files = {h.Path("other.ulvarindBank")};
    form.miSaveBankClick(nullptr);
    QCOMPARE(h.dialogs.CallsOf("message").size(), 0);
    QVERIFY(Contents(h.Path("other.ulvarindBank")).startsWith(BankHeader.toLatin1()));
}

void TestFiles::saved_bank_reads_back_into_the_same_colours_data()
{
    QTest::addColumn<bool>("savedRaw");
    QTest::addColumn<bool>("loadedRaw");
    // The bars after the load. Raw 128 shows as 50 %, 1 as 0 % and 254 as 100 %; 50 % saved is
    // written as 128 and 10 % as 26, so they load raw as those numbers.
    QTest::addColumn<QList<int>>("shown");

    QTest::newRow("percentage to percentage") << false << false << QList<int>{50, 10, 30, 70};
    QTest::newRow("percentage to raw") << false << true << QList<int>{128, 26, 76, 178};
    QTest::newRow("raw to raw") << true << true << QList<int>{255, 1, 128, 254};
    QTest::newRow("raw to percentage") << true << false << QList<int>{100, 0, 50, 100};
}

void TestFiles::saved_bank_reads_back_into_the_same_colours()
{
    QFETCH(bool, savedRaw);
    QFETCH(bool, loadedRaw);
    QFETCH(QList<int>, shown);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    SetRawDisplay(form, savedRaw);
    // Raw rows use byte values, percentage rows use percentages.
    const QList<int> saved = savedRaw ? QList<int>{255, 1, 128, 254} : QList<int>{50, 10, 30, 70};
    SetBars(form, "main", saved);
    // Clash and swing hold the same four values in other orders, so a channel or page mix-up
    // during save or load shows.
    SetBars(form, "clash", {saved[3], saved[2], saved[1], saved[0]});
    SetBars(form, "swing", {saved[1], saved[0], saved[3], saved[2]});
    h.dialogs.Files = {h.Path("round.ulvarindBank")};
    form.miSaveBankClick(nullptr);

    // All bars are zeroed before the load, so the values compared next can only come from the
    // file.
    SetRawDisplay(form, loadedRaw);
    for (const char *page : {"main", "clash", "swing"})
        SetBars(form, page, {0, 0, 0, 0});
    h.dialogs.Files = {h.Path("round.ulvarindBank")};
    form.miLoadBankClick(nullptr);

    QCOMPARE(Bars(form, "main"), shown);
    QCOMPARE(Bars(form, "clash"), (QList<int>{shown[3], shown[2], shown[1], shown[0]}));
    QCOMPARE(Bars(form, "swing"), (QList<int>{shown[1], shown[0], shown[3], shown[2]}));
    // The ledCBlue label shows the same number as the main page's third bar.
    QCOMPARE(form.ledCBlue->text(), QString::number(shown[2]));
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);
}

void TestFiles::load_bank_applies_colour_lines_in_file_order_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("main");
    QTest::addColumn<QList<int>>("clash");
    QTest::addColumn<QList<int>>("swing");
    QTest::addColumn<bool>("failed");

    // The bars each row starts from; rows that leave a page untouched expect these values.
    const QList<int> m{1, 1, 1, 1}, c{2, 2, 2, 2}, s{3, 3, 3, 3};  // as the editor held them
    // The file as a save writes it.
    QTest::newRow("as written")
        << QByteArray("#filetype=Velorante Saber Bank\nc=10,20,30,40\nf=50,60,70,80\nw=90,100,110,120\n")
        << QList<int>{10, 20, 30, 40} << QList<int>{50, 60, 70, 80} << QList<int>{90, 100, 110, 120} << false;
    // A UTF-8 byte order mark, a CRLF end, a lone CR end and a final line with no end: all three
    // colour lines still apply.
    QTest::newRow("mark, mixed line ends, last line open")
        << QByteArray("\xEF\xBB\xBF" "c=10,20,30,40\r\nf=50,60,70,80\rw=90,100,110,120") << QList<int>{10, 20, 30, 40}
        << QList<int>{50, 60, 70, 80} << QList<int>{90, 100, 110, 120} << false;
    // Upper-case letters are accepted and a later line for the same page replaces an earlier one.
    QTest::newRow("upper case and repeats, last wins")
        << QByteArray("C=1,2,3,4\nc=5,6,7,8\nF=9,9,9,9\nW=7,7,7,7\nw=6,6,6,6\n") << QList<int>{5, 6, 7, 8}
        << QList<int>{9, 9, 9, 9} << QList<int>{6, 6, 6, 6} << false;
    // A line with a bank digit, one starting with a space, one with another letter and an empty
    // line change nothing; only the f= line applies.
    QTest::newRow("bank digit and other lines ignored")
        << QByteArray("c0=10,20,30,40\n c=4,4,4,4\nx=5,5,5,5\n\nf=50,60,70,80\n") << m << QList<int>{50, 60, 70, 80}
        << s << false;
    // Eight hex digits, in either case, give four values: FF000080 is 255, 0, 0, 128.
    QTest::newRow("hex colours") << QByteArray("c=FF000080\nw=00ff00Fe\n") << QList<int>{255, 0, 0, 128} << c
                                 << QList<int>{0, 255, 0, 254} << false;
    // A file with no colour lines is no error and keeps every page.
    QTest::newRow("header only") << QByteArray("#filetype=Velorante Saber Bank\n") << m << c << s << false;
    QTest::newRow("empty file") << QByteArray() << m << c << s << false;
    // Lines before the bad one are applied, the bad line and all after it are not, and one error
    // box is shown.
    QTest::newRow("bad line part-way")
        << QByteArray("c=10,20,30,40\nf=zz\nw=90,100,110,120\n") << QList<int>{10, 20, 30, 40} << c << s << true;
}

void TestFiles::load_bank_applies_colour_lines_in_file_order()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, main);
    QFETCH(QList<int>, clash);
    QFETCH(QList<int>, swing);
    QFETCH(bool, failed);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    // Raw display makes the bars show the byte values the rows list.
    SetRawDisplay(form, true);
    SetBars(form, "main", {1, 1, 1, 1});
    SetBars(form, "clash", {2, 2, 2, 2});
    SetBars(form, "swing", {3, 3, 3, 3});
    // Clash is made the active page so the test can check that loading does not switch pages.
    ShowPage(form, QStringLiteral("clash"));
    FormProbe::SettingsBuffer(form) = Pending;
    Put(h.Path("in.ulvarindBank"), bytes);

    h.dialogs.Files = {h.Path("in.ulvarindBank")};
    form.miLoadBank->trigger();

    QCOMPARE(Bars(form, "main"), main);
    QCOMPARE(Bars(form, "clash"), clash);
    QCOMPARE(Bars(form, "swing"), swing);
    // The ledSwWhite label shows the swing page's fourth value.
    QCOMPARE(form.ledSwWhite->text(), QString::number(swing[3]));
    QCOMPARE(h.dialogs.CallsOf("error").size(), failed ? 1 : 0);
    // a hidden page is filled and stays hidden; the active page stays
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    QCOMPARE(form.pageControl->ActivePage(), form.TabClash);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
}

void TestFiles::unreadable_file_shows_the_error_box_and_keeps_the_pending_replay_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("load bank") << "load bank";
    QTest::newRow("load all") << "load all";
}

void TestFiles::unreadable_file_shows_the_error_box_and_keeps_the_pending_replay()
{
    QFETCH(QString, command);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    h.Board().ClearRecord();
    // A directory named like a settings file, which cannot be read as one.
    QDir().mkpath(h.Path("folder.ulvarindSettings"));

    // as the handlers run from the menu: the failure ends in the default error box
    h.dialogs.Files = {h.Path("gone.ulvarindBank"), h.Path("folder.ulvarindSettings")};
    // Both rows trigger the same action twice: the first answer is a missing path, the second a
    // directory.
    QAction *item = command == QLatin1String("load bank") ? form.miLoadBank : form.miLoadAll;
    item->trigger();
    item->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 2);
    // The first box names the missing path.
    QVERIFY(errors.at(0).text.contains(h.Path("gone.ulvarindBank")));
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QTest::qWait(300);
    // After a wait, nothing reached the board from either failed load.
    QCOMPARE(h.Board().LineTexts(), Lines());
    // nothing is left marked as running
    h.dialogs.Files = {std::nullopt};
    item->trigger();
    // A third setup proves the command ran again after both failures.
    QCOMPARE(h.dialogs.FileSetups.size(), 3);
}

void TestFiles::load_all_sends_every_line_but_comments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Lines>("sent");
    // True when the load ends by queuing "B?" and emptying the settings buffer.
    QTest::addColumn<bool>("readBack");  // "B?" queued and the pending replay dropped

    // lines the board takes without answering, so no reply of its own comes between them

    QTest::newRow("comments skipped, the rest as it stands")
        << QByteArray("#filetype=Velorante Saber Settings\n!note\nB=3\n #kept\n\nc3=1,2,3,4\r\n")
        << Lines{"B=3", " #kept", "", "c3=1,2,3,4"} << true;
    // The byte order mark is dropped, CR ends a line, and a last line with no end is still sent.
    QTest::newRow("mark and CR line ends")
        << QByteArray("\xEF\xBB\xBF" "sON=hum.raw\rsOFF=off.raw") << Lines{"sON=hum.raw", "sOFF=off.raw"} << true;
    // A file holding only "\n" sends one empty line.
    QTest::newRow("a lone line end is one empty command") << QByteArray("\n") << Lines{""} << true;
    // one byte, one character: the line goes out as the file holds it
    QTest::newRow("high byte") << QByteArray("sON=caf\xE9.raw\n") << Lines{"sON=caf\xE9.raw"} << true;
    // A file of comments alone sends nothing, yet still queues "B?" and empties the buffer; only
    // an empty file leaves both untouched.
    QTest::newRow("comments only") << QByteArray("#a\n!b\n") << Lines{} << true;
    QTest::newRow("empty file") << QByteArray() << Lines{} << false;
}

void TestFiles::load_all_sends_every_line_but_comments()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Lines, sent);
    QFETCH(bool, readBack);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    Put(h.Path("all.ulvarindSettings"), bytes);
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("all.ulvarindSettings")};
    form.miLoadAll->trigger();

    QStringList echoes;
    for (const QByteArray &line : sent)
        echoes << QStringLiteral(">> ") + QString::fromLatin1(line);
    QCOMPARE(Echoes(h.LogSince(before)), echoes);
    // After the load, only "B?" is queued.
    QCOMPARE(FormProbe::CommandQueue(form), readBack ? QStringList{"B?"} : QStringList());
    QCOMPARE(FormProbe::SettingsBuffer(form), readBack ? QStringList() : Pending);
    // the poll timer keeps running through the load
    QVERIFY(form.TimerRX->isActive());

    // What the board must receive: the file's lines in order, then "B?" when a read-back follows.
    Lines wire = sent;
    if (readBack)
        wire << "B?";
    // With nothing expected the list is empty and the wait ends at once.
    QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= wire.size(); }));
    // When nothing should be sent, 300 ms more lets the poll timer send anything wrongly queued
    // before the check.
    QTest::qWait(readBack ? 0 : 300);
    QCOMPARE(h.Board().LineTexts().mid(0, wire.size()), wire);
    if (!readBack)
        QCOMPARE(h.Board().LineTexts(), Lines());
}

void TestFiles::save_all_captures_the_saber_in_wire_order_data()
{
    QTest::addColumn<bool>("swingShown");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("stale");  // late lines waiting when the capture starts

    // With swing hidden the file holds 18 lines, header included; with swing shown, 26.
    QTest::newRow("swing hidden") << false << 18 << 1;
    QTest::newRow("swing shown") << true << 26 << 1;
    // the bank write's drop takes four lines, however many wait
    QTest::newRow("four stale lines") << false << 18 << 4;
}

void TestFiles::save_all_captures_the_saber_in_wire_order()
{
    QFETCH(bool, swingShown);
    QFETCH(int, expected);
    QFETCH(int, stale);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    // Raw display, so the bank write sends the bars' byte values.
    SetRawDisplay(form, true);
    // Lets the start's own traffic end before the bars change.
    QVERIFY(h.Settle());
    SetBars(form, "main", {10, 20, 30, 40});
    SetBars(form, "clash", {1, 2, 3, 4});
    SetBars(form, "swing", {5, 6, 7, 8});
    // Lets the colour changes reach the board before its record is cleared.
    QVERIFY(h.Settle());
    form.pageControl->SetTabVisible(form.TabSwing, swingShown);
    FormProbe::SettingsBuffer(form) = Pending;
    h.Board().ClearRecord();
    // a command already waiting, and late lines the bank write's drop takes away
    form.TimerRX->stop();
    FormProbe::CommandQueue(form) = {QStringLiteral("S?")};
    QStringList late;
    for (int i = 1; i <= stale; ++i)
        late << QStringLiteral("late%1").arg(i);
    // The late lines as one block, each ended by '\n'.
    h.Board().Send((late.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLatin1());
    // Waits until the form's port reports data readable, so the late lines are waiting when the
    // save starts.
    QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form)->CanReadEx(5); }));
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("saber")};
    form.miSaveAll->trigger();

    // The expected wire: the bank write from the three pages' bars, "B?", the "S?" already queued,
    // the per-bank queries for bank 0, then the whole-saber queries.
    const Lines commands = {"c0=10,20,30,40", "f0=1,2,3,4", "w0=5,6,7,8", "B?", "S?", "c0?",
                            "f0?",            "w0?",        "w?",         "c?", "f?"};
    // the last query may still be on its way to the board when the count is reached
    QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= commands.size(); }));
    QCOMPARE(h.Board().LineTexts().mid(0, commands.size()), commands);
    // the replies in their order of arrival, cut at the expected count
    QStringList answered;
    // A separate board with bank 0 set as the bank write leaves it gives the replies the capture
    // should store, command by command, from "B?" on.
    SimulatedBoard shadow;
    shadow.Colours[0][0] = "10,20,30,40";
    shadow.Colours[0][1] = "1,2,3,4";
    shadow.Colours[0][2] = "5,6,7,8";
    for (const QByteArray &command : commands.mid(3)) {
        for (const QByteArray &line : FilesHarness::WholeSaber(shadow, command).split('\n')) {
            if (!line.isEmpty())
                answered << QString::fromLatin1(line);
        }
    }
    // The header counts toward `expected`, so 18 means the header and the first 17 replies.
    QStringList file = QStringList{SettingsHeader} + answered.mid(0, expected - 1);
    // Splitting on '\n' leaves one empty string after the final line end.
    QCOMPARE(QString::fromLatin1(Contents(h.Path("saber.ulvarindSettings"))).split(QLatin1Char('\n')),
             file + QStringList{QString()});
    QCOMPARE(FilesIn(h.Documents()), QStringList{"saber.ulvarindSettings"});

    const QStringList log = h.LogSince(before);
    // Each late line is logged but kept out of the file.
    for (const QString &line : late) {
        QVERIFY2(log.contains(line), qPrintable(line));
        QVERIFY2(!file.contains(line), qPrintable(line));
    }
    const QStringList progress = ProgressLines(log);
    QVERIFY2(PassesCountUp(progress, expected), qPrintable(progress.join(QLatin1Char(' '))));
    // The last progress line shows the count reached: "#18/18 : " when 18 are expected.
    QVERIFY(progress.last().startsWith(QStringLiteral("#%1/%1 : ").arg(expected)));
    QCOMPARE(h.dialogs.CallsOf("message").size(), 0);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    // the poll timer is back and handles the lines beyond the count
    QVERIFY(form.TimerRX->isActive());
    // Once the poll timer runs again, the lines past the count are handled and the queue empties.
    QVERIFY(h.Settle());
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
}

void TestFiles::high_byte_goes_from_the_saber_to_the_file_and_back_unchanged()
{
    FilesHarness h;
    SimulatedBoard &sim = h.Simulate();
    // once identified, the board adds a reply line with a byte above 127
    std::atomic<bool> high{false};
    // The extra line is only added after `high` is set, so identification during start sees the
    // normal replies.
    h.Board().SetResponder([&sim, &high](const QByteArray &line) {
        const QByteArray reply = FilesHarness::WholeSaber(sim, line);
        return line == "B?" && high ? reply + "name=Caf\xE9\n" : reply;
    });
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // With swing hidden the capture expects 18 lines.
    form.pageControl->SetTabVisible(form.TabSwing, false);
    high = true;

    h.dialogs.Files = {h.Path("high.ulvarindSettings")};
    form.miSaveAll->trigger();

    const QByteArray saved = Contents(h.Path("high.ulvarindSettings"));
    QVERIFY2(saved.contains("\nname=Caf\xE9\n"), saved.constData());
    // 18 lines plus the empty string after the final '\n'.
    QCOMPARE(saved.split('\n').size(), 18 + 1);

    // loaded back, the line reaches the saber as the same bytes
    QVERIFY(h.Settle());
    h.Board().ClearRecord();
    h.dialogs.Files = {h.Path("high.ulvarindSettings")};
    form.miLoadAll->trigger();
    // "B?" is queued after the file's lines, so once it arrives every line before it has been
    // sent.
    QVERIFY(h.WaitFor([&] { return h.Board().Has("B?"); }));
    QCOMPARE(h.Board().Count("name=Caf\xE9"), 1);
    // Byte 0xC3 would begin a UTF-8 encoding of the character; its absence shows the line went out
    // as single bytes.
    QVERIFY(!h.Board().Raw().contains("\xC3"));
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);
}

void TestFiles::firmware_capture_keeps_its_lines_and_the_poll_timer_off()
{
    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    form.pageControl->SetTabVisible(form.TabSwing, false);
    h.Board().ClearRecord();
    const qsizetype before = h.LogLines().size();

    // the firmware update's parts, as the window's header shows them
    const TForm1::TSettingsCapture parts{.WriteBankFirst = false,
                                         .Header = {},
                                         .Queries = {"W?", "C?", "F?"},
                                         .Expected = 17,
                                         .ExpectedWithSwing = 25,
                                         .TimeoutLog = "Firmware update aborted",
                                         .TimeoutText = "Saving data from saber timed out,\r\rFirmware update aborted.",
                                         .PollTimerOnWhenCompleted = false};
    QStringList &buffer = FormProbe::SettingsBuffer(form);
    buffer = Pending;

    // Called directly, with the settings buffer as the target.
    QCOMPARE(form.CaptureSettings(parts, buffer), TForm1::TCaptureOutcome::Completed);

    // The buffer is refilled from the replies: the pending lines are gone, the "B?" reply comes
    // first and the "W?" replies follow.
    QCOMPARE(buffer.size(), 17);
    QCOMPARE(buffer.first(), QStringLiteral("B=0"));
    QCOMPARE(buffer.at(1), QStringLiteral("w0=0,0,0,0"));
    QVERIFY(!form.TimerRX->isActive());
    QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= 4; }));
    // No bank write precedes the queries.
    QCOMPARE(h.Board().LineTexts().mid(0, 4), (Lines{"B?", "W?", "C?", "F?"}));
    QVERIFY(PassesCountUp(ProgressLines(h.LogSince(before)), 17));
}

void TestFiles::save_all_without_a_link_times_out_at_once()
{
    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    const qsizetype before = h.LogLines().size();

    h.dialogs.Files = {h.Path("none.ulvarindSettings")};
    form.miSaveAllClick(nullptr);

    const QStringList log = h.LogSince(before);
    QCOMPARE(log.first(), QStringLiteral(">> B?"));
    // One echo, 4096 progress lines (one per pass) and the two abort lines.
    QCOMPARE(log.size(), 1 + 4096 + 2);
    // Without a link, every pass shows the same first number, 1.
    QCOMPARE(log.at(1), QStringLiteral("#1/18 : 1"));
    QCOMPARE(log.at(4096), QStringLiteral("#1/18 : 4096"));
    QCOMPARE(log.mid(4097), (QStringList{"Saving data from saber timed out.", "Save settings aborted."}));
    const QList<ScriptedDialogs::Call> boxes = h.dialogs.CallsOf("message");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("Save Saber Settings"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Saving data from saber timed out,\r\rSave settings aborted."));
    // The box offers only OK.
    QCOMPARE(boxes.at(0).buttons, int(mbOK));
    // A timed-out capture writes no file.
    QCOMPARE(FilesIn(h.Documents()), QStringList());
}

void TestFiles::save_all_of_a_silent_board_times_out_data()
{
    QTest::addColumn<bool>("lastLineOnLastPass");
    QTest::newRow("silent") << false;
    QTest::newRow("count reached by the last pass") << true;
}

void TestFiles::save_all_of_a_silent_board_times_out()
{
    QFETCH(bool, lastLineOnLastPass);

    FilesHarness h;
    // A fake board that answers nothing unless told to, so it never identifies itself.
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    QVERIFY(h.Settle());
    // a board that never identifies itself; the other variant gives all but one line at once
    if (lastLineOnLastPass) {
        // Sixteen replies to "B?": one short of the 17 lines an 18-line file needs after its
        // header.
        QByteArray sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen += "line" + QByteArray::number(i) + "\n";
        board.Answer("B?", sixteen);
    }
    board.ClearRecord();
    FormProbe::SettingsBuffer(form) = Pending;
    const qsizetype before = h.LogLines().size();

    // The last line arrives during the events of pass 4096, ready for its read.
    QTimer lastPass;
    // A zero-interval timer fires during the events the capture processes between passes.
    lastPass.setInterval(0);
    bool sent = false;
    connect(&lastPass, &QTimer::timeout, this, [&] {
        // Acts only when the log's last line shows pass 4095 with the first number at 17, so
        // "last" is sent during that pass's events.
        if (!lastLineOnLastPass || sent || form.Memo1->Lines().last() != QLatin1String("#17/18 : 4095"))
            return;
        sent = true;
        board.Send("last\n");
        // Waits until the port holds the line, so the read of pass 4096 finds it.
        QVERIFY(QTest::qWaitFor([&] { return FormProbe::SerialPort(form)->CanReadEx(1); }));
    });
    lastPass.start();

    h.dialogs.Files = {h.Path("silent.ulvarindSettings")};
    form.miSaveAllClick(nullptr);
    // Stopped once the capture returns, so it cannot fire during the checks.
    lastPass.stop();

    const QStringList log = h.LogSince(before);
    const QStringList progress = ProgressLines(log);
    // 4096 passes in both rows.
    QCOMPARE(progress.size(), 4096);
    QVERIFY(PassesCountUp(progress, 18));
    // In the second row the count is reached on pass 4096, yet the log's last two lines below are
    // still the timeout lines.
    QCOMPARE(progress.last(), lastLineOnLastPass ? QStringLiteral("#18/18 : 4096") : QStringLiteral("#1/18 : 4096"));
    QCOMPARE(log.mid(log.size() - 2), (QStringList{"Saving data from saber timed out.", "Save settings aborted."}));
    const QList<ScriptedDialogs::Call> boxes = h.dialogs.CallsOf("message");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, QStringLiteral("Save Saber Settings"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Saving data from saber timed out,\r\rSave settings aborted."));
    // The timeout box is of the confirmation type.
    QCOMPARE(boxes.at(0).type, TMsgDlgType::mtConfirmation);
    QCOMPARE(FilesIn(h.Documents()), QStringList());
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    // not identified: no bank write, only the queries, one per pass
    QCOMPARE(board.LineTexts(), (Lines{"B?", "w?", "c?", "f?"}));
    QVERIFY(form.TimerRX->isActive());
    // the poll timer sends what is queued after the capture
    form.PushLn(QStringLiteral("S?"));
    QVERIFY(h.WaitFor([&] { return board.Has("S?"); }));
}

void TestFiles::failed_write_keeps_the_old_file_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("save bank") << "save bank";
    QTest::newRow("save all") << "save all";
}

void TestFiles::failed_write_keeps_the_old_file()
{
    QFETCH(QString, command);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    FormProbe::SettingsBuffer(form) = Pending;
    // Each row has its own old file, named as the command writes it.
    const QString name = command == QLatin1String("save bank") ? "kept.ulvarindBank" : "kept.ulvarindSettings";
    const QByteArray old = "the user's old file\n";
    Put(h.Path(name), old);

    h.dialogs.Files = {h.Path(name)};
    {
        // the new file's first bytes go out, the rest cannot
        FileSizeLimit limit(8);
        (command == QLatin1String("save bank") ? form.miSaveBank : form.miSaveAll)->trigger();
    }

    // The old bytes survive a failed save.
    QCOMPARE(Contents(h.Path(name)), old);
    // No partial or temporary file stays beside the old one.
    QCOMPARE(FilesIn(h.Documents()), QStringList{name});
    QCOMPARE(h.dialogs.CallsOf("error").size(), 1);
    // The error box names the path that could not be written.
    QVERIFY(h.dialogs.CallsOf("error").at(0).text.contains(h.Path(name)));
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QVERIFY(form.TimerRX->isActive());
}

void TestFiles::file_commands_do_nothing_while_a_capture_or_load_runs_data()
{
    QTest::addColumn<QString>("running");
    QTest::newRow("load bank") << "load bank";
    QTest::newRow("load all") << "load all";
    QTest::newRow("save all") << "save all";
}

void TestFiles::file_commands_do_nothing_while_a_capture_or_load_runs()
{
    QFETCH(QString, running);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    // Input files for the two load rows; the save-all row writes out.ulvarindSettings.
    Put(h.Path("in.ulvarindBank"), "c=1,2,3,4\nf=5,6,7,8\n");
    Put(h.Path("in.ulvarindSettings"), "c0?\nf0?\n");
    h.dialogs.Files = {running == QLatin1String("load bank")  ? h.Path("in.ulvarindBank")
                       : running == QLatin1String("load all") ? h.Path("in.ulvarindSettings")
                                                              : h.Path("out.ulvarindSettings")};

    // the user picks every file command and a capture starts while the first one runs
    bool tried = false;
    TForm1::TCaptureOutcome inner = TForm1::TCaptureOutcome::Completed;
    QStringList innerLines = {QStringLiteral("untouched")};
    // A zero-delay single shot runs from the event loop. QVERIFY(tried) shows it ran before the
    // command returned, so the other commands are tried while the first is still running.
    QTimer::singleShot(0, &form, [&] {
        tried = true;
        for (QAction *item : {form.miSaveBank, form.miLoadBank, form.miSaveAll, form.miLoadAll})
            item->trigger();
        // A second capture started from inside the running command.
        inner = form.CaptureSettings(TForm1::SaveAllCapture(), innerLines);
    });
    (form.*CommandNamed(running))(nullptr);

    QVERIFY(tried);
    // Only the first command's dialog was set up; the four inner triggers showed none.
    QCOMPARE(h.dialogs.FileSetups.size(), 1);
    // The inner capture is refused and leaves its target list as it was.
    QCOMPARE(inner, TForm1::TCaptureOutcome::Refused);
    QCOMPARE(innerLines, QStringList{"untouched"});
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);

    // afterwards the commands work again
    h.dialogs.Files = {std::nullopt};
    form.miLoadBank->trigger();
    // A second setup shows the command ran once the first had ended.
    QCOMPARE(h.dialogs.FileSetups.size(), 2);
}

void TestFiles::real_save_dialog_completes_only_a_name_without_a_dot_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("returned");

    // The dialog completes a name without a dot.
    QTest::newRow("bare name") << "bank" << "bank.ulvarindBank";
    // A name with a dot comes back as typed; the bank save then adds the extension itself.
    QTest::newRow("name with a dot") << "bank.v2" << "bank.v2";
}

void TestFiles::real_save_dialog_completes_only_a_name_without_a_dot()
{
    QFETCH(QString, typed);
    QFETCH(QString, returned);

    // A real temporary folder, removed when the test ends.
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/Documents"));
    SetHomeFolder(home.path());
    TFileDialogSetup setup;
    setup.Title = QStringLiteral("Select an UlvarindBank File");
    setup.Filter = QStringLiteral("Ulvarind Bank|*.ulvarindBank");
    setup.InitialDir = DocumentsFolder();
    setup.FileName = QStringLiteral("unnamed.ulvarindBank");
    setup.DefaultExt = QStringLiteral("ulvarindBank");
    // The same setup the save-bank row of the dialog test expects.
    setup.Options = ofOverwritePrompt | ofEnableSizing | ofDontAddToRecent;

    // the user types a name into the real dialog and confirms it; what the
    // dialog was given is looked at once it has closed
    QString title, folder, suffix;
    QStringList filters;
    bool saving = false, asks = false, sizable = false;
    QTimer typing;
    typing.setInterval(10);
    // Polls every 10 ms until the real file dialog is the active modal widget, then stops so it
    // acts only once.
    connect(&typing, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        typing.stop();
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        // A trailing slash is added to match DocumentsFolderOf.
        folder = dialog->directory().absolutePath() + QLatin1Char('/');
        suffix = dialog->defaultSuffix();
        saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        asks = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        sizable = dialog->isSizeGripEnabled();
        // typed into the name box (selectFile leaves a focused box alone)
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(typed);
        static_cast<QDialog *>(dialog)->accept();  // as the Save button does
    });
    typing.start();
    TQtDialogs real;
    const QString chosen = real.ExecuteSave(setup);
    // The home folder is reset before any compare, so a failing one cannot leave it set.
    SetHomeFolder({});

    QCOMPARE(title, setup.Title);
    // "Name|*.ext" is shown as "Name (*.ext)".
    QCOMPARE(filters, QStringList{"Ulvarind Bank (*.ulvarindBank)"});
    QCOMPARE(folder, DocumentsFolderOf(home.path()));
    QCOMPARE(suffix, QStringLiteral("ulvarindBank"));
    QVERIFY(saving && asks && sizable);
    // The returned path is the typed name, completed or not, in the Documents folder.
    QCOMPARE(chosen, DocumentsFolderOf(home.path()) + returned);
}

void TestFiles::files_that_are_not_small_regular_files_are_refused_at_once_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");

    const QString notRegular = QStringLiteral("Unable to open file \"%1\": not a regular file");
    const QString tooLarge = QStringLiteral("Unable to open file \"%1\": larger than 1048576 bytes");
    // Six kinds for each load command, twelve rows in all.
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

// The sizes rows create their files with a comment line padding them past the bound.
void TestFiles::files_that_are_not_small_regular_files_are_refused_at_once()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    QFETCH(QString, failure);

    // Skipped where /proc/kallsyms cannot be read past 1 MiB, since that row needs a read that
    // goes over the bound.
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
    // Kinds starting with '/' are used as the path itself.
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
        // The rescue is built before the memory limit and outlives it, so its thread is joined
        // after the limit is lifted.
        std::optional<FifoRescue> rescue;
        if (kind == QLatin1String("fifo"))
            rescue.emplace(path);
        // 256 MiB above the current size, so an endless read of /dev/zero fails instead of
        // exhausting memory.
        MemoryLimit limit(256 * MiB);
        // Started just before the trigger, so the time covers only the load.
        clock.start();
        (bank ? form.miLoadBank : form.miLoadAll)->trigger();
    }
    // Read after the scope, so the rescue's join is counted too.
    const qint64 took = clock.elapsed();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    // The expected message with the path inserted where %1 stands.
    QCOMPARE(errors.at(0).text, failure.arg(path));
    // refused at once: no wait for a writer, no endless read of a device
    QVERIFY2(took < 2000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QCOMPARE(Bars(form, "main"), main);
    QCOMPARE(Bars(form, "clash"), clash);
    QCOMPARE(Bars(form, "swing"), swing);
    QCOMPARE(FormProbe::SettingsBuffer(form), Pending);
    QCOMPARE(FormProbe::CommandQueue(form), QStringList());
    QCOMPARE(h.LogSince(before), QStringList());
    QTest::qWait(300);
    QCOMPARE(h.Board().LineTexts(), Lines());
    // The refusal leaves no long operation marked as running.
    QVERIFY(!FormProbe::LongOperationRunning(form));
}

void TestFiles::a_file_of_exactly_the_bound_still_loads_data()
{
    // the two load commands, as for an unreadable file
    unreadable_file_shows_the_error_box_and_keeps_the_pending_replay_data();
}

void TestFiles::a_file_of_exactly_the_bound_still_loads()
{
    QFETCH(QString, command);

    FilesHarness h;
    TForm1 *started = h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    const bool bank = command == QLatin1String("load bank");
    const QString path = h.Path(bank ? "in.ulvarindBank" : "in.ulvarindSettings");
    // Exactly 1048576 bytes: a data line then one padding comment.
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
        // The bank's c= line reached the main page.
        QCOMPARE(Bars(form, "main"), (QList<int>{9, 9, 9, 9}));
    } else {
        QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= 2; }));
        // The padding comment is not sent: "B=3" is followed straight by "B?".
        QCOMPARE(h.Board().LineTexts().mid(0, 2), (Lines{"B=3", "B?"}));
    }
}

void TestFiles::error_box_cuts_a_long_value_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");

    // 23 characters: the closing quote and the reason.
    const QString reason = QStringLiteral("\" is an invalid integer");
    QTest::newRow("short value, as it stands") << QByteArray("zz") << QStringLiteral("\"zz") + reason;
    // 500 characters in all are still shown whole
    QTest::newRow("longest text shown whole")
        << QByteArray(476, '7') << QStringLiteral("\"") + QString(476, u'7') + reason;
    // beyond that the start and the reason stay, the cut is marked
    QTest::newRow("one character more")
        << QByteArray(477, '7') << QStringLiteral("\"") + QString(299, u'7') + QChar(0x2026) + QString(77, u'7') + reason;
    // However long the value, the cut text is the same 401 characters.
    QTest::newRow("a line of almost 1 MiB")
        << QByteArray(MiB - 16, '7')
        << QStringLiteral("\"") + QString(299, u'7') + QChar(0x2026) + QString(77, u'7') + reason;
}

void TestFiles::error_box_cuts_a_long_value()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, text);

    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    // The value becomes the third number of a c= line.
    Put(h.Path("bad.ulvarindBank"), "c=1,2," + value + ",4\n");

    h.dialogs.Files = {h.Path("bad.ulvarindBank")};
    form.miLoadBank->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).text, text);
}

void TestFiles::error_box_cut_never_splits_a_character()
{
    FilesHarness h;
    TForm1 &form = h.StartUnlinked();
    // A chosen file that is gone, its path long enough to be cut, with a
    // character outside the basic plane (two UTF-16 units) across each cut.
    const QString prefix = QStringLiteral("Unable to open file \"");
    const QString reason = QStringLiteral("\": No such file or directory");
    // One character outside the basic plane, two UTF-16 units.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    QString filler;
    // Grows the path until the message reaches 299 units, so the face's first unit sits at 299; a
    // '/' every 100 characters keeps each folder name short.
    while (prefix.size() + h.Documents().size() + filler.size() < 299)
        filler += filler.size() % 100 == 99 ? QLatin1Char('/') : QLatin1Char('a');
    // The tail puts 99 units after the second face (z's plus the reason), so its low unit sits 100
    // from the end.
    const QString path = h.Documents() + filler + face + QLatin1Char('/') + QString(150, u'm') + QLatin1Char('/') +
                         QString(150, u'm') + face + QString(99 - reason.size(), u'z');
    const QString full = prefix + path + reason;
    // Keeping 300 units would split the first face, and keeping 100 at the end would split the
    // second.
    QVERIFY(full.at(299).isHighSurrogate());
    QVERIFY(full.at(full.size() - 100).isLowSurrogate());

    h.dialogs.Files = {path};
    form.miLoadBank->trigger();

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    // Each cut steps inward by one unit: 299 kept at the start and 99 at the end.
    QCOMPARE(errors.at(0).text, full.left(299) + QChar(0x2026) + full.right(99));
}

void TestFiles::load_all_keeps_a_waiting_replay_unless_the_board_got_the_file_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<Lines>("wire");
    QTest::addColumn<bool>("kept");

    // Without a link nothing reaches a board and the pending replay stays.
    QTest::newRow("no link") << "none" << Lines{} << true;
    QTest::newRow("port closed") << "closed" << Lines{} << true;
    // The port closes after the first line, so only it arrives and the replay stays.
    QTest::newRow("port closed after the first line") << "closed part-way" << Lines{"B=3"} << true;
    // With an open link both lines and the "B?" read-back arrive, and the replay is dropped.
    QTest::newRow("open link") << "open" << Lines{"B=3", "sON=hum.raw", "B?"} << false;
}

void TestFiles::load_all_keeps_a_waiting_replay_unless_the_board_got_the_file()
{
    QFETCH(QString, link);
    QFETCH(Lines, wire);
    QFETCH(bool, kept);

    FilesHarness h;
    TForm1 *started = link == QLatin1String("none") ? &h.StartUnlinked() : h.StartCapturing();
    QVERIFY(started);
    TForm1 &form = *started;
    // The "closed" row disconnects before the load starts.
    if (link == QLatin1String("closed"))
        form.btnDisconnectClick(nullptr);
    // a firmware update's capture, waiting for the board's next identification
    FormProbe::SettingsBuffer(form) = Pending;
    Put(h.Path("all.ulvarindSettings"), "#filetype=Velorante Saber Settings\nB=3\nsON=hum.raw\n");
    // Rows with a board let the start's traffic end before recording.
    if (link != QLatin1String("none")) {
        QVERIFY(h.Settle());
        h.Board().ClearRecord();
    }
    const qsizetype before = h.LogLines().size();
    // the user disconnects while the events after the first sent line run
    bool closed = false;
    QTimer user;
    user.setInterval(0);
    // Runs during the events the load processes, and disconnects once, right after the log shows
    // "B=3" sent.
    connect(&user, &QTimer::timeout, this, [&] {
        if (link != QLatin1String("closed part-way") || closed || form.Memo1->Lines().last() != QLatin1String(">> B=3"))
            return;
        closed = true;
        form.btnDisconnectClick(nullptr);
    });
    user.start();

    h.dialogs.Files = {h.Path("all.ulvarindSettings")};
    form.miLoadAll->trigger();
    user.stop();

    QCOMPARE(closed, link == QLatin1String("closed part-way"));
    // Both lines are logged as sent in every row, whether or not a board received them.
    QCOMPARE(Echoes(h.LogSince(before)), (QStringList{">> B=3", ">> sON=hum.raw"}));
    // The replay is dropped only when the open link received the whole file.
    QCOMPARE(FormProbe::SettingsBuffer(form), kept ? Pending : QStringList());
    QCOMPARE(h.dialogs.CallsOf("error").size(), 0);
    if (link == QLatin1String("none"))
        return;
    if (!kept) {
        // the board then answers "B?" and the bank's queries follow
        QVERIFY(h.WaitFor([&] { return h.Board().LineTexts().size() >= wire.size(); }));
        QCOMPARE(h.Board().LineTexts().mid(0, wire.size()), wire);
        return;
    }
    // After a wait, the board has received exactly the rows' lines and nothing more.
    QTest::qWait(300);
    QCOMPARE(h.Board().LineTexts(), wire);
}

// Creates the application object and runs every test slot; the moc include is needed because
// TestFiles declares Q_OBJECT in this .cpp.
QTEST_MAIN(TestFiles)
#include "test_files.moc"
