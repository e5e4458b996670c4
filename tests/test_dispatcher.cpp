// The reply dispatcher: identification and bank names, build and serial lines
// before identification, the earliest firmware builds with the external
// updater, the file listing, the live bank, serial numbers, colour replies,
// the end of a pass and the replay of kept settings on identification.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QElapsedTimer>
#include <QTest>
#include <thread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "formharness.h"
#include "platform/paths.h"

namespace {

// Bank names expected for builds that compare below "V=1.9.16" byte by byte. There are eight
// entries, and entry i begins with the digit i.
const QStringList FirstGeneration = {"0 - [Red]",    "1 - [Green]", "2 - [Blue]",   "3 - [Yellow]",
                                     "4 - [Acqua]",  "5 - [Purple]", "6 - [Orange]", "7 - [White]"};
// Bank names expected for builds at or above the threshold. They hold the same colours in another
// order, so entry 1 ("Green" here, "Orange" there) shows which generation was chosen.
const QStringList SecondGeneration = {"0 - [Red]",   "1 - [Orange]", "2 - [Yellow]", "3 - [Green]",
                                      "4 - [White]", "5 - [Acqua]",  "6 - [Blue]",   "7 - [Purple]"};

// The seven queries the window sends once a file listing ends. There is one per sound list, in the
// same order as SoundLists.
const QList<QByteArray> SoundQueries = {"sON?", "sOFF?", "sHUM?", "sSW?", "sCL?", "sSMA?", "sSMB?"};

// The text of the confirmation box. %1 is filled with the whole build line as it arrived, and each
// \r starts a new line in the box.
const char *const EarlyQuestion =
    "You have the initial release of\rUlvarind Saber Firmware %1\r\rUpgrade Required for Colour Control, "
    "\r\rDo you want to update the saber now?";

// The device path the harness serves for the fake board. After a good identification the window
// records it as the saber's port.
QString PortPath(const FormHarness &h) { return h.Devices() + QStringLiteral("/cu.usbmodemTEST"); }

// Where the window looks for the external updater, under ExecutableFolder. WriteStubUpdater writes
// there, and the failure test looks for this path in the error text.
QString UpdaterPath() { return ExecutableFolder() + QStringLiteral("firmware\\upload.cmd"); }

// A stand-in for the external updater: records how many arguments it got and
// each of them, one a line, then ends with the given exit code.
void WriteStubUpdater(const QString &record, const QString &ending = QStringLiteral("exit 0"),
                      bool executable = true)
{
    // QFile::open does not create folders, so the executable folder is made first. That includes
    // the one with a blank and a dollar in its name.
    QDir().mkpath(ExecutableFolder());
    QFile script(UpdaterPath());
    // A failing QVERIFY here only returns from this helper, so each caller checks
    // QTest::currentTestFailed before going on.
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The script writes its argument count ($#) to the record file, then appends each argument on
    // its own line, then runs the ending. A run with no arguments leaves the record holding just
    // "0". The single quotes keep the record path literal for the shell.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "echo \"$#\" > '%1'\n"
                                "for a in \"$@\"; do echo \"$a\" >> '%1'; done\n"
                                "%2\n")
                     .arg(record, ending)
                     .toUtf8());
    script.close();
    // Only the owner gets permissions. Without ExeOwner the script exists but cannot be started,
    // which is how the "not executable" failure row is made.
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        mode |= QFile::ExeOwner;
    QVERIFY(script.setPermissions(mode));
}

// Returns an empty list when the file cannot be opened, so an updater that never ran reads as {}.
QStringList ReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splits on newlines. The trailing empty piece left by a final newline is dropped, so "0\n"
    // reads as {"0"}.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Answers the first "V?" with the given line and every later one with `later`.
void AnswerFirstQuery(FakeBoard &board, const QByteArray &first, const QByteArray &later = {},
                      std::function<void()> onLater = {})
{
    // The count lives in a shared_ptr so that every copy of the responder lambda counts on one
    // value. It is atomic so it stays right whichever thread calls the responder.
    auto asked = std::make_shared<std::atomic<int>>(0);
    board.SetResponder([asked, first, later, onLater](const QByteArray &line) -> QByteArray {
        // Only "V?" gets an answer. An empty reply means the board sends nothing back.
        if (line != "V?")
            return {};
        // fetch_add returns the old value, so only the first "V?" sees 0 and gets `first`. The
        // second and later ones go on to `later`.
        if (asked->fetch_add(1) == 0)
            return first + "\n";
        // onLater runs before the later answer is returned. The early-firmware test uses it to
        // check that the updater had finished by the time the window asked again.
        if (onLater)
            onLater();
        // An empty `later` sends nothing at all. A bare "\n" would be an empty line, and an empty
        // line ends a read pass.
        return later.isEmpty() ? QByteArray() : later + "\n";
    });
}

// Starts the window against a board that answers only "V?", and lets the
// identification's three queries go out. Automatic previews are switched off
// so that the wire shows only what the dispatcher causes.
bool StartIdentified(FormHarness &h, const QByteArray &version = "V=1.9.16")
{
    // Every "V?" gets the same fixed answer, so any reopening also identifies.
    FakeBoard &board = h.AttachBoard();
    board.Answer("V?", version + "\n");
    TForm1 &form = h.Start();
    // Auto-preview is switched off before identification so no preview lines reach the board.
    form.miAutoPreview->setChecked(false);
    // Returns false if either the identification or the settling times out. Callers wrap the call
    // in QVERIFY.
    if (!h.WaitIdentified() || !h.Settle())
        return false;
    // Drops the identification's lines from the board's record, so a test sees only what its own
    // lines cause.
    board.ClearRecord();
    return true;
}

// Sends unasked lines and waits until the window has dealt with them.
bool SendAndSettle(FormHarness &h, const QByteArray &bytes)
{
    // Sends raw bytes exactly as given; callers add the "\n" themselves.
    h.Board().Send(bytes);
    return h.Settle();
}

// "clash" and "swing" pick their tabs, and every other name gives the main tab.
QWidget *PageNamed(TForm1 &form, const QString &name)
{
    if (name == QLatin1String("clash"))
        return form.TabClash;
    if (name == QLatin1String("swing"))
        return form.TabSwing;
    return form.TabMain;
}

// Returns the texts of the red, green, blue and white edit boxes for a page, in that order. An
// unknown page gives the main page's boxes.
QStringList Boxes(TForm1 &form, const QString &page)
{
    QList<QLineEdit *> boxes = {form.ledCRed, form.ledCGreen, form.ledCBlue, form.ledCWhite};
    if (page == QLatin1String("clash"))
        boxes = {form.ledFRed, form.ledFGreen, form.ledFBlue, form.ledFWhite};
    else if (page == QLatin1String("swing"))
        boxes = {form.ledSwRed, form.ledSwGreen, form.ledSwBlue, form.ledSwWhite};
    QStringList texts;
    for (QLineEdit *box : boxes)
        texts << box->text();
    return texts;
}

// The order matches SoundQueries: on, off, hum, swing, clash, smooth A, smooth B.
QList<TCheckListBox *> SoundLists(TForm1 &form)
{
    return {form.chOn, form.chOff, form.chHum, form.chSwing, form.chClash, form.chSmoothA, form.chSmoothB};
}

// Returns false for an empty list as well as for one with nothing ticked.
bool AnyChecked(TCheckListBox *list)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Checked(i))
            return true;
    }
    return false;
}

// Counts lines equal to `line`; lines that merely contain it do not count.
int CountOf(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

// Reports whether any line begins with the prefix. It is used to spot the "switching to live bank"
// log line, whatever bank it names.
bool AnyStartsWith(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// Passes every box on to the scripted answerer, and lets a test look at the
// window at the moment a message box is asked.
class ObservingDialogs final : public IDialogs {
public:
    // Installs itself as the dialog handler for its whole lifetime. Every box the window asks for
    // then passes through here before the scripted answer is taken.
    ObservingDialogs(ScriptedDialogs &scripted, std::function<void()> observer)
        : inner(scripted), onMessage(std::move(observer))
    {
        SetDialogs(this);
    }
    // Puts the scripted answerer back, so later code in the same test still gets scripted answers.
    ~ObservingDialogs() override { SetDialogs(&inner); }

    // The observer runs before the scripted answer is taken, so it sees the window as it was when
    // the question was asked.
    int MessageDlg(const QString &caption, const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        if (onMessage)
            onMessage();
        return inner.MessageDlg(caption, text, type, buttons);
    }
    // The other kinds of box go straight through to the scripted answerer with no observer.
    void ShowMessage(const QString &text) override { inner.ShowMessage(text); }
    void ErrorBox(const QString &text) override { inner.ErrorBox(text); }
    QString InputBox(const QString &caption, const QString &prompt, const QString &def) override
    {
        return inner.InputBox(caption, prompt, def);
    }
    QString OpenFile(const QString &title, const QString &filter, const QString &folder) override
    {
        return inner.OpenFile(title, filter, folder);
    }
    QString SaveFile(const QString &title, const QString &filter, const QString &folder,
                     const QString &fileName) override
    {
        return inner.SaveFile(title, filter, folder, fileName);
    }
    bool PickColour(uint32_t initial, uint32_t &chosen) override { return inner.PickColour(initial, chosen); }
    void EndApplication(int exitCode) override { inner.EndApplication(exitCode); }

private:
    // Held by reference, so the scripted answerer must outlive this object. In the tests it is the
    // harness's member, which does.
    ScriptedDialogs &inner;
    // Left empty, this makes MessageDlg a plain pass-through.
    std::function<void()> onMessage;
};

}  // namespace

// Each private slot is one test case. Each "_data" slot fills the rows that QFETCH reads in the
// slot of the same name.
class TestDispatcher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void identification_chooses_generation_names_data();
    void identification_chooses_generation_names();
    void repeated_identification_refills_the_list_and_asks_again();
    void build_line_before_identification_data();
    void build_line_before_identification();
    void early_firmware_yes_runs_updater_then_reopens_data();
    void early_firmware_yes_runs_updater_then_reopens();
    void early_firmware_no_leaves_link_closed();
    void early_firmware_updater_failure_leaves_link_closed_data();
    void early_firmware_updater_failure_leaves_link_closed();
    void serial_line_before_identification_shows_and_asks_again_data();
    void serial_line_before_identification_shows_and_asks_again();
    void build_and_serial_lines_after_identification_are_ignored();
    void live_bank_reply_selects_and_queries_bank_data();
    void live_bank_reply_selects_and_queries_bank();
    void serial_number_reply_data();
    void serial_number_reply();
    void colour_reply_shown_on_its_page_data();
    void colour_reply_shown_on_its_page();
    void malformed_letter_reply_is_ignored_data();
    void malformed_letter_reply_is_ignored();
    void colour_reply_that_does_not_parse_ends_the_pass_data();
    void colour_reply_that_does_not_parse_ends_the_pass();
    void file_listing_fills_all_sound_lists();
    void listing_line_gives_entry_name_data();
    void listing_line_gives_entry_name();
    void listing_header_counts_anywhere_in_its_line();
    void empty_line_ends_the_pass();
    void hostile_lines_leave_the_window_working();
    void replay_sends_kept_lines_then_save_without_dispatching_data();
    void replay_sends_kept_lines_then_save_without_dispatching();
    void replay_stops_when_link_closes_meanwhile();
    void replay_stops_when_link_is_reopened_meanwhile();
    void replay_cut_by_a_closing_goes_again_whole_data();
    void replay_cut_by_a_closing_goes_again_whole();
    void a_pass_stops_at_its_bound_and_the_next_goes_on_data();
    void a_pass_stops_at_its_bound_and_the_next_goes_on();
};

void TestDispatcher::initTestCase()
{
    // Keeps the application running when a test's window closes, so the following tests still have
    // an event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

// The version is compared byte by byte, not as numbers. "V=1.10.0" is below "V=1.9.16" because at
// the fifth byte '1' < '9'. "V=1.9.2" is above it because '2' > '1' after "V=1.9.". "V=1.9.16\r"
// is above it because it is longer with the same start.
void TestDispatcher::identification_chooses_generation_names_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("1.9.15") << QByteArray("V=1.9.15") << FirstGeneration;
    QTest::newRow("1.9.1") << QByteArray("V=1.9.1") << FirstGeneration;
    QTest::newRow("1.10.0 is smaller in byte order") << QByteArray("V=1.10.0") << FirstGeneration;
    QTest::newRow("1.9.16 threshold") << QByteArray("V=1.9.16") << SecondGeneration;
    QTest::newRow("1.9.2 is greater in byte order") << QByteArray("V=1.9.2") << SecondGeneration;
    QTest::newRow("2.0") << QByteArray("V=2.0") << SecondGeneration;
    QTest::newRow("1.9.16 with CR") << QByteArray("V=1.9.16\r") << SecondGeneration;
}

// Identification from a "V=" reply: the port is recorded, the bank names for the generation are
// filled, the controls are enabled, and three follow-up queries go out.
void TestDispatcher::identification_chooses_generation_names()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, names);

    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    board.Answer("V?", reply + "\n");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());

    // After a "V=" reply the window takes the harness's device path as the saber's port.
    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
    QStringList items;
    for (int i = 0; i < form.ComboBank->count(); ++i)
        items << form.ComboBank->itemText(i);
    QCOMPARE(items, names);
    // no entry until the live-bank reply picks one, which this board never sends
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Disconnect/Save"));
    // The build label shows the reply line whole, including any CR, after "Build: ".
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: ") + QString::fromLatin1(reply));
    QVERIFY(form.ComboBank->isEnabled());
    QVERIFY(form.btnSendBanks->isEnabled());
    QVERIFY(form.GroupBanks->isEnabled());
    QVERIFY(form.pageControl->isEnabled());
    // an empty settings buffer replays nothing and sends no "SAVE"
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"V?", "S?", "B?", "LIST?"}));
    // Each opening logs a separator, the path and "Port Open". Sent lines are logged with ">> " in
    // front and received lines as they are.
    QCOMPARE(form.Memo1->Lines(),
             (QStringList{"-----------------", "Opening " + PortPath(h), "Port Open", ">> V?",
                          QString::fromLatin1(reply), ">> S?", ">> B?", ">> LIST?"}));
}

// An unasked second "V=" reply runs identification again: the list is refilled with the names for
// the new build, the selection is cleared, and the three follow-up queries go out again, with no
// new "V?".
void TestDispatcher::repeated_identification_refills_the_list_and_asks_again()
{
    FormHarness h;
    QVERIFY(StartIdentified(h, "V=1.9.16"));
    TForm1 &form = h.Form();
    // Bank 4 is selected first so that the reset to -1 can be seen.
    QVERIFY(SendAndSettle(h, "B=4\n"));
    QCOMPARE(form.ComboBank->currentIndex(), 4);
    h.Board().ClearRecord();

    QVERIFY(SendAndSettle(h, "V=1.9.1\n"));
    QCOMPARE(form.ComboBank->count(), 8);
    // Entry 1 tells the generations apart. "V=1.9.1" is above the threshold in byte order, so it
    // gets the second-generation names.
    QCOMPARE(form.ComboBank->itemText(1), QStringLiteral("1 - [Green]"));
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: V=1.9.1"));
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QCOMPARE(h.Board().LineTexts(), (QList<QByteArray>{"S?", "B?", "LIST?"}));
}

// In these rows a build line counts as early when it begins with "Build: 1.9.1" and is no greater
// than "Build: 1.9.12" byte by byte. "1.9.100" is early, while "1.9.12\r", "1.9.13", "1.9.2" and
// "1.9.0" are not.
void TestDispatcher::build_line_before_identification_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("early");

    QTest::newRow("1.9.1") << QByteArray("Build: 1.9.1") << true;
    QTest::newRow("1.9.10") << QByteArray("Build: 1.9.10") << true;
    QTest::newRow("1.9.11") << QByteArray("Build: 1.9.11") << true;
    QTest::newRow("1.9.12") << QByteArray("Build: 1.9.12") << true;
    QTest::newRow("1.9.100 is smaller in byte order") << QByteArray("Build: 1.9.100") << true;
    QTest::newRow("1.9.11 with CR is still smaller") << QByteArray("Build: 1.9.11\r") << true;
    QTest::newRow("1.9.13") << QByteArray("Build: 1.9.13") << false;
    QTest::newRow("1.9.2") << QByteArray("Build: 1.9.2") << false;
    QTest::newRow("1.9.12 with CR is greater") << QByteArray("Build: 1.9.12\r") << false;
    QTest::newRow("1.9.0 does not begin 1.9.1") << QByteArray("Build: 1.9.0") << false;
}

// A "Build:" line before identification. An early build asks whether to update and closes the
// link. Any other build only updates the label and asks "V?" again.
void TestDispatcher::build_line_before_identification()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, early);

    FormHarness h;
    // The box is answered No, so no updater runs in the early rows.
    h.dialogs.Answers = {mrNo};
    FakeBoard &board = h.AttachBoard();
    // No later answer is given, so the second "V?" goes unanswered and identification never
    // completes.
    AnswerFirstQuery(board, line);
    TForm1 &form = h.Start();
    const QString text = QString::fromLatin1(line);

    if (early) {
        // For an early build, wait until the confirmation box has been asked.
        QVERIFY(h.WaitFor([&] { return !h.dialogs.CallsOf("message").isEmpty(); }));
        QVERIFY(h.Settle());
        const QList<ScriptedDialogs::Call> calls = h.dialogs.CallsOf("message");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].caption, QStringLiteral("Early Ulvarind Saber Detected"));
        QCOMPARE(calls[0].text, QString::fromLatin1(EarlyQuestion).arg(text));
        QCOMPARE(calls[0].buttons, int(mbYes | mbNo));
        QVERIFY(calls[0].type == TMsgDlgType::mtConfirmation);
        QCOMPARE(form.labBuild->text(), text);
        QCOMPARE(form.labStatus->text(), QStringLiteral("Early Ulvarind Detected"));
        QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
        // The link is closed by the time the box is answered, and "V?" went out only once.
        QVERIFY(FormProbe::SerialPort(form) == nullptr);
        QCOMPARE(board.Count("V?"), 1);
    } else {
        // For a build that is not early, the window asks "V?" again on the same open link, and no
        // box appears.
        QVERIFY(h.WaitFor([&] { return board.Count("V?") == 2; }));
        QVERIFY(h.Settle());
        QCOMPARE(form.labBuild->text(), text);
        QCOMPARE(board.LineTexts(), (QList<QByteArray>{"V?", "V?"}));
        QVERIFY(h.dialogs.Calls.isEmpty());
        QVERIFY(FormProbe::SerialPort(form) != nullptr);
        // The port stays open, but with no "V=" reply it is not recorded as the saber's port.
        QVERIFY(FormProbe::SaberPort(form).isEmpty());
        QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
    }
}

// The rows show the same outcome however the updater ends, whether with exit 0, exit 1 or a
// signal.
void TestDispatcher::early_firmware_yes_runs_updater_then_reopens_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("exit 0") << QStringLiteral("exit 0");
    // the updater's exit code is not looked at
    QTest::newRow("exit 1") << QStringLiteral("exit 1");
    // "kill -9 $$" kills the shell running the script, after it has written its record.
    QTest::newRow("ended by a signal") << QStringLiteral("kill -9 $$");
}

void TestDispatcher::early_firmware_yes_runs_updater_then_reopens()
{
    QFETCH(QString, ending);

    FormHarness h;
    // a blank and a dollar in the folder would break a shell's command line
    SetExecutableFolder(h.Folder() + QStringLiteral("/exe dir $HOME"));
    const QString record = h.Folder() + QStringLiteral("/updater-ran");
    // The QVERIFY failures inside WriteStubUpdater only return from that helper, hence the check
    // just below.
    WriteStubUpdater(record, ending);
    if (QTest::currentTestFailed())
        return;

    FakeBoard &board = h.AttachBoard();
    // Set when the second "V?" arrives, telling whether the updater's record file already existed
    // by then.
    auto ranBeforeReopen = std::make_shared<std::atomic<bool>>(false);
    // The first "V?" gets the early build line and each later one gets a current "V=" reply, so
    // the reopened link identifies.
    AnswerFirstQuery(board, "Build: 1.9.12", "V=1.9.16", [ranBeforeReopen, record] {
        ranBeforeReopen->store(QFile::exists(record));
    });

    // The window's state captured when the box is asked. updaterRan starts true so that the check
    // that the updater had not yet run fails if the observer never ran.
    struct Seen {
        bool linkClosed = false;
        QString status, button;
        bool updaterRan = true;
        FakeBoard::Clock::time_point asked{};
    } seen;
    // Set right after Start. The observer fires only once the first reply has come in, and that
    // comes after Start.
    TForm1 *window = nullptr;
    // Declared before Start, so the window's confirmation box goes through the observer.
    ObservingDialogs observing(h.dialogs, [&] {
        seen.linkClosed = FormProbe::SerialPort(*window) == nullptr;
        seen.status = window->labStatus->text();
        seen.button = window->btnDisconnect->text();
        seen.updaterRan = QFile::exists(record);
        seen.asked = FakeBoard::Clock::now();
    });
    // Yes runs the updater and then opens the port again.
    h.dialogs.Answers = {mrYes};
    TForm1 &form = h.Start();
    window = &form;
    form.miAutoPreview->setChecked(false);

    // The longer wait leaves time for the updater to run and for the pause before reopening.
    QVERIFY(h.WaitIdentified(8000));
    QVERIFY(h.Settle());

    const QList<ScriptedDialogs::Call> calls = h.dialogs.CallsOf("message");
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].caption, QStringLiteral("Early Ulvarind Saber Detected"));
    QCOMPARE(calls[0].text, QString::fromLatin1(EarlyQuestion).arg(QStringLiteral("Build: 1.9.12")));
    // Before asking, the window has closed the link and shows the early-build status and a
    // "Connect" button. The updater has not yet run.
    QVERIFY(seen.linkClosed);
    QCOMPARE(seen.status, QStringLiteral("Early Ulvarind Detected"));
    QCOMPARE(seen.button, QStringLiteral("Connect"));
    QVERIFY(!seen.updaterRan);

    // started without arguments, and ended before the port was opened again
    QCOMPARE(ReadLines(record), QStringList{"0"});
    // The updater had finished before the reopened link asked "V?".
    QVERIFY(ranBeforeReopen->load());
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    // Only the two "V?" lines come first: nothing is sent between the closing and the reopening.
    QCOMPARE(board.LineTexts().mid(0, 2), (QList<QByteArray>{"V?", "V?"}));
    // the port opens again no sooner than 250 ms after the answer
    QVERIFY(board.Lines().at(1).at - seen.asked >= std::chrono::milliseconds(250));
    // The log shows two openings, each starting with its own separator line.
    QCOMPARE(form.Memo1->Lines().mid(0, 9),
             (QStringList{"-----------------", "Opening " + PortPath(h), "Port Open", ">> V?", "Build: 1.9.12",
                          "-----------------", "Opening " + PortPath(h), "Port Open", ">> V?"}));
    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
}

// Answering No leaves the link closed. No updater runs, and only one "V?" ever goes out, yet the
// poll timer keeps running.
void TestDispatcher::early_firmware_no_leaves_link_closed()
{
    FormHarness h;
    const QString record = h.Folder() + QStringLiteral("/updater-ran");
    WriteStubUpdater(record);
    if (QTest::currentTestFailed())
        return;
    FakeBoard &board = h.AttachBoard();
    AnswerFirstQuery(board, "Build: 1.9.10", "V=1.9.16");
    h.dialogs.Answers = {mrNo};
    TForm1 &form = h.Start();

    QVERIFY(h.WaitFor([&] { return !h.dialogs.Calls.isEmpty(); }));
    QVERIFY(h.Settle());
    // Waits longer than the 250 ms pause that comes before a reopening, so a reopening would have
    // shown.
    QTest::qWait(300);

    QCOMPARE(h.dialogs.Calls.size(), 1);
    QVERIFY(!QFile::exists(record));
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Early Ulvarind Detected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: 1.9.10"));
    QVERIFY(form.TimerRX->isActive());
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"V?"});
}

// A missing script, one that cannot be run, and exit 127 are all reported as a failed start. Exit
// 1 in the success rows is not.
void TestDispatcher::early_firmware_updater_failure_leaves_link_closed_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("not executable") << QStringLiteral("not executable");
    QTest::newRow("exit 127") << QStringLiteral("exit 127");
}

void TestDispatcher::early_firmware_updater_failure_leaves_link_closed()
{
    QFETCH(QString, kind);

    FormHarness h;
    const QString record = h.Folder() + QStringLiteral("/updater-ran");
    // The "missing" row writes no script at all.
    if (kind == QLatin1String("not executable"))
        WriteStubUpdater(record, QStringLiteral("exit 0"), false);
    else if (kind == QLatin1String("exit 127"))
        WriteStubUpdater(record, QStringLiteral("exit 127"));
    if (QTest::currentTestFailed())
        return;
    FakeBoard &board = h.AttachBoard();
    AnswerFirstQuery(board, "Build: 1.9.1", "V=1.9.16");
    h.dialogs.Answers = {mrYes};
    TForm1 &form = h.Start();

    // Waits up to 5 s for the error box reporting the failed start.
    QVERIFY(h.WaitFor([&] { return !h.dialogs.CallsOf("error").isEmpty(); }, 5000));
    QVERIFY(h.Settle());
    // Waits past the 250 ms pause, so any reopening would have reached the board.
    QTest::qWait(400);

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    // The error text names the updater's path. It is printed if the check fails.
    QVERIFY2(errors[0].text.contains(UpdaterPath()), qPrintable(errors[0].text));
    // The question itself was asked exactly once, before the failed start.
    QCOMPARE(h.dialogs.CallsOf("message").size(), 1);
    // no pause and no reopening after a failed start
    QCOMPARE(board.LineTexts(), QList<QByteArray>{"V?"});
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Early Ulvarind Detected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(form.TimerRX->isActive());
}

// "Serial:" lines before identification, with and without a trailing CR.
void TestDispatcher::serial_line_before_identification_shows_and_asks_again_data()
{
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QByteArray("Serial: 0042A7");
    QTest::newRow("with CR") << QByteArray("Serial: 77\r");
}

// A "Serial:" line before identification is shown whole, CR included, and "V?" is asked again. It
// does not count as an identification.
void TestDispatcher::serial_line_before_identification_shows_and_asks_again()
{
    QFETCH(QByteArray, line);

    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    AnswerFirstQuery(board, line);
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return board.Count("V?") == 2; }));
    QVERIFY(h.Settle());

    QCOMPARE(form.labSerial->text(), QString::fromLatin1(line));
    QCOMPARE(board.LineTexts(), (QList<QByteArray>{"V?", "V?"}));
    // mid(3) skips the separator, the opening line and "Port Open".
    QCOMPARE(form.Memo1->Lines().mid(3), (QStringList{">> V?", QString::fromLatin1(line), ">> V?"}));
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
}

// Once identified, "Build:" and "Serial:" lines are only logged. They send nothing, ask nothing
// and change no label.
void TestDispatcher::build_and_serial_lines_after_identification_are_ignored()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    const QString serial = form.labSerial->text();
    // The log length before the send. LogSince returns only the lines after it.
    const qsizetype mark = h.LogLines().size();

    QVERIFY(SendAndSettle(h, "Build: 1.9.12\nSerial: 99\nBuild: 1.9.13\n"));

    QCOMPARE(h.LogSince(mark), (QStringList{"Build: 1.9.12", "Serial: 99", "Build: 1.9.13"}));
    QVERIFY(h.Board().LineTexts().isEmpty());
    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: V=1.9.16"));
    QCOMPARE(form.labSerial->text(), serial);
    QCOMPARE(form.labStatus->text(), QStringLiteral("Connected."));
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
}

// The bank is the code of the one byte after "B=" minus '0'. "B=" alone gives 0 - 48 = -48, and
// "B=/" gives 47 - 48 = -1. The log names that number. The queries use the list's index after the
// attempt: 9 and 8 are past the eight entries and leave 2 selected, while -1 clears the selection
// and queries "c-1?".
void TestDispatcher::live_bank_reply_selects_and_queries_bank_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<QByteArray>>("queued");

    // The queries and echo expected when the selection stays at bank 2.
    const QList<QByteArray> bank2 = {"c2?", "f2?", "w2?", "B=2"};
    QTest::newRow("3") << QByteArray() << QByteArray("B=3") << "switching to live bank 3" << 3
                       << QList<QByteArray>{"c3?", "f3?", "w3?", "B=3"};
    QTest::newRow("7 last entry") << QByteArray() << QByteArray("B=7") << "switching to live bank 7" << 7
                                  << QList<QByteArray>{"c7?", "f7?", "w7?", "B=7"};
    QTest::newRow("0 with CR") << QByteArray() << QByteArray("B=0\r") << "switching to live bank 0" << 0
                               << QList<QByteArray>{"c0?", "f0?", "w0?", "B=0"};
    QTest::newRow("9 keeps selection") << QByteArray("B=2") << QByteArray("B=9") << "switching to live bank 9" << 2
                                       << bank2;
    QTest::newRow("8 one past the list") << QByteArray("B=2") << QByteArray("B=8") << "switching to live bank 8"
                                         << 2 << bank2;
    QTest::newRow("bare B= counts as code 0") << QByteArray("B=2") << QByteArray("B=")
                                              << "switching to live bank -48" << 2 << bank2;
    QTest::newRow("slash selects none") << QByteArray("B=2") << QByteArray("B=/") << "switching to live bank -1"
                                        << -1 << QList<QByteArray>{"c-1?", "f-1?", "w-1?", "B=-1"};
}

void TestDispatcher::live_bank_reply_selects_and_queries_bank()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, line);
    QFETCH(QString, logged);
    QFETCH(int, selected);
    QFETCH(QList<QByteArray>, queued);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    // Some rows select bank 2 first, then clear the board's record so only the tested line's
    // queries remain.
    if (!before.isEmpty()) {
        QVERIFY(SendAndSettle(h, before + "\n"));
        h.Board().ClearRecord();
    }
    const qsizetype mark = h.LogLines().size();

    QVERIFY(SendAndSettle(h, line + "\n"));

    QStringList log = {QString::fromLatin1(line), logged};
    // Expected log: the received line, the switching line, then each query as sent.
    for (const QByteArray &query : queued)
        log << ">> " + QString::fromLatin1(query);
    QCOMPARE(h.LogSince(mark), log);
    QCOMPARE(form.ComboBank->currentIndex(), selected);
    // The wire carries exactly the colour queries for the main, clash and swing pages, then "B="
    // with the index.
    QCOMPARE(h.Board().LineTexts(), queued);
}

// Every "S=" in the line becomes "Serial No. ", and a trailing CR is kept. "S=12S=34" shows as
// "Serial No. 12Serial No. 34".
void TestDispatcher::serial_number_reply_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QByteArray("S=1234") << "Serial No. 1234";
    QTest::newRow("every occurrence") << QByteArray("S=12S=34") << "Serial No. 12Serial No. 34";
    QTest::newRow("empty") << QByteArray("S=") << "Serial No. ";
    QTest::newRow("CR stays") << QByteArray("S=55\r") << "Serial No. 55\r";
}

void TestDispatcher::serial_number_reply()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    const qsizetype mark = h.LogLines().size();
    QVERIFY(SendAndSettle(h, line + "\n"));

    QCOMPARE(h.Form().labSerial->text(), shown);
    QCOMPARE(h.LogSince(mark), QStringList{QString::fromLatin1(line)});
    // A serial reply is logged and shown, and nothing is sent.
    QVERIFY(h.Board().LineTexts().isEmpty());
}

// Rows for colour replies: c/C, f/F and w/W go to the main, clash and swing pages. Raw mode shows
// the sent values. Otherwise the shown values come back through the correction: 170 alone shows
// 67, yet 170 beside a 255 shows 100. Colour text may be eight hex digits instead of four numbers.
void TestDispatcher::colour_reply_shown_on_its_page_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<int>>("bars");

    // bank 2 is selected in every row: the bank a reply names is not looked at
    QTest::newRow("other bank, correction undone") << QByteArray("c5=10,20,30,40") << false << "main"
                                                   << QList<int>{6, 8, 12, 16};
    QTest::newRow("capital C") << QByteArray("C0=1,2,3,4") << true << "main" << QList<int>{1, 2, 3, 4};
    QTest::newRow("red 170 back to full") << QByteArray("c0=170,255,0,0") << false << "main"
                                          << QList<int>{100, 100, 0, 0};
    QTest::newRow("raw mode shows the saber value") << QByteArray("c0=170,255,0,0") << true << "main"
                                                    << QList<int>{170, 255, 0, 0};
    QTest::newRow("red alone is not corrected") << QByteArray("c0=170,0,0,0") << false << "main"
                                                << QList<int>{67, 0, 0, 0};
    QTest::newRow("hex colour text") << QByteArray("c1=AA00FF00") << false << "main"
                                     << QList<int>{100, 0, 100, 0};
    QTest::newRow("clash") << QByteArray("f3=0,0,255,255") << false << "clash" << QList<int>{0, 0, 100, 100};
    QTest::newRow("capital F raw") << QByteArray("F3=9,8,7,6") << true << "clash" << QList<int>{9, 8, 7, 6};
    QTest::newRow("swing") << QByteArray("w7=34,0,0,51") << false << "swing" << QList<int>{20, 0, 0, 20};
    QTest::newRow("capital W raw") << QByteArray("W1=255,128,64,32") << true << "swing"
                                   << QList<int>{255, 128, 64, 32};
}

void TestDispatcher::colour_reply_shown_on_its_page()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, raw);
    QFETCH(QString, page);
    QFETCH(QList<int>, bars);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    // The menu is switched through its click handler so the window's own state follows the row's
    // raw setting.
    if (raw != form.miRGBW255->isChecked())
        form.miRGBW255Click(nullptr);
    QCOMPARE(form.miRGBW255->isChecked(), raw);
    // Bank 2 is selected first. A reply naming bank 5 or 0 still lands on the shown page and
    // leaves the selection at 2.
    QVERIFY(SendAndSettle(h, "B=2\n"));
    QCOMPARE(form.ComboBank->currentIndex(), 2);
    QWidget *tab = PageNamed(form, page);
    // The clash and swing tabs are hidden until a reply for them arrives.
    if (tab != form.TabMain)
        QVERIFY(!form.pageControl->TabVisible(tab));

    QVERIFY(SendAndSettle(h, line + "\n"));

    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    QVERIFY(form.pageControl->TabVisible(tab));
    // The bars and the edit boxes show the same numbers.
    QCOMPARE(Bars(form, page), bars);
    QStringList texts;
    for (int value : bars)
        texts << QString::number(value);
    QCOMPARE(Boxes(form, page), texts);
    QCOMPARE(form.ComboBank->currentIndex(), 2);
}

// A reply needs one letter from the colour set, one bank digit and "="; anything else is only
// logged.
void TestDispatcher::malformed_letter_reply_is_ignored_data()
{
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("no bank digit") << QByteArray("c=1,2,3,4");
    QTest::newRow("two digit bank") << QByteArray("w10=1,2,3,4");
    QTest::newRow("other letter") << QByteArray("x0=1,2,3,4");
    QTest::newRow("too short") << QByteArray("f=");
}

void TestDispatcher::malformed_letter_reply_is_ignored()
{
    QFETCH(QByteArray, line);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    const QList<int> main = Bars(form, "main"), clash = Bars(form, "clash"), swing = Bars(form, "swing");
    const qsizetype mark = h.LogLines().size();

    QVERIFY(SendAndSettle(h, line + "\n"));

    // The line is logged and nothing else happens: no box, no bar change, no tab shown.
    QCOMPARE(h.LogSince(mark), QStringList{QString::fromLatin1(line)});
    QVERIFY(h.dialogs.Calls.isEmpty());
    QCOMPARE(Bars(form, "main"), main);
    QCOMPARE(Bars(form, "clash"), clash);
    QCOMPARE(Bars(form, "swing"), swing);
    QVERIFY(!form.pageControl->TabVisible(form.TabClash));
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
}

// These replies have the right shape but their text does not parse. A trailing CR counts as not
// parsing here, unlike in "B=" and "S=" lines.
void TestDispatcher::colour_reply_that_does_not_parse_ends_the_pass_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("page");

    QTest::newRow("ending in CR") << QByteArray("w0=1,2,3,4\r") << "swing";
    QTest::newRow("letter in a field") << QByteArray("f1=1,2,x,4") << "clash";
    QTest::newRow("too few fields") << QByteArray("w4=1,2") << "swing";
    QTest::newRow("empty text") << QByteArray("C2=") << "main";
    QTest::newRow("not hex") << QByteArray("c3=GG000000") << "main";
}

// A colour reply that does not parse shows one error box and ends the pass. The tab is still
// shown, the bars are unchanged, and the next line is handled by a later pass.
void TestDispatcher::colour_reply_that_does_not_parse_ends_the_pass()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, page);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    const QList<int> before = Bars(form, page);
    QWidget *tab = PageNamed(form, page);
    QVERIFY(!form.pageControl->TabVisible(tab));
    const qsizetype mark = h.LogLines().size();

    // one write: the line after the bad reply is already waiting when the pass ends
    QVERIFY(SendAndSettle(h, line + "\nB=3\n"));

    const QList<ScriptedDialogs::Call> errors = h.dialogs.CallsOf("error");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(h.dialogs.Calls.size(), 1);
    QVERIFY(form.pageControl->TabVisible(tab));
    QCOMPARE(Bars(form, page), before);
    QVERIFY(form.TimerRX->isActive());
    const QStringList log = h.LogSince(mark);
    // The line after the bad reply is still dispatched as a live-bank reply.
    QCOMPARE(log.mid(0, 3), (QStringList{QString::fromLatin1(line), "B=3", "switching to live bank 3"}));
    QCOMPARE(form.ComboBank->currentIndex(), 3);
    QCOMPARE(h.Board().LineTexts(), (QList<QByteArray>{"c3?", "f3?", "w3?", "B=3"}));
}

// After "Files on memory:", each line up to the ending line gives a name, except that "config.ini"
// does not appear. Old entries are replaced, none are ticked, the listing flag clears, and the
// seven sound queries go out.
void TestDispatcher::file_listing_fills_all_sound_lists()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    for (TCheckListBox *list : SoundLists(form))
        list->AddItem(QStringLiteral("stale.raw"), true);

    QVERIFY(SendAndSettle(h, "Files on memory:\non.raw 1234\nmy sound.raw 5678\nconfig.ini 12\n"
                             "Serial Flash Chip W25Q128\n"));

    for (TCheckListBox *list : SoundLists(form)) {
        QCOMPARE(Entries(list), (QStringList{"on.raw", "my sound.raw"}));
        QVERIFY(!AnyChecked(list));
    }
    QVERIFY(!FormProbe::ListingFiles(form));
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

// The name is the text before the last space, trimmed. "my sound.raw 5678" gives "my sound.raw"
// and "nospace" gives "". Each ending line in these rows ends the listing. While listing, bank,
// colour and sound replies are taken as names, not dispatched.
void TestDispatcher::listing_line_gives_entry_name_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("ending");

    QTest::newRow("simple") << QByteArray("on.raw 1234") << "on.raw" << QByteArray("Memory Size: 1");
    QTest::newRow("blank inside the name") << QByteArray("my sound.raw 5678") << "my sound.raw"
                                           << QByteArray("JEDEC ID: EF4018");
    QTest::newRow("no space gives an empty name") << QByteArray("nospace") << "" << QByteArray("Memory Free: 1");
    QTest::newRow("blanks and tabs trimmed") << QByteArray(" \tpad.raw \t 12") << "pad.raw"
                                             << QByteArray("Memory Used: 1");
    // only codes 32 and below are trimmed: control codes go, a no-break space stays
    QTest::newRow("control codes trimmed") << QByteArray("\x01\x1f" "ctl.raw\x02 12") << "ctl.raw"
                                           << QByteArray("Memory Size: 1");
    QTest::newRow("no-break space kept") << QByteArray("\xa0nb.raw\xa0 12") << QString::fromLatin1("\xa0nb.raw\xa0")
                                         << QByteArray("Memory Size: 1");
    QTest::newRow("CR after the size") << QByteArray("trail.raw 12\r") << "trail.raw"
                                       << QByteArray("Block Size: 4096");
    QTest::newRow("bank reply while listing") << QByteArray("B=3 x") << "B=3"
                                              << QByteArray("Serial Flash Chip X");
    QTest::newRow("colour reply while listing") << QByteArray("c0=1,2,3,4 9") << "c0=1,2,3,4"
                                                << QByteArray("Memory Size: 1");
    QTest::newRow("sound reply while listing") << QByteArray("sON=on.raw 5") << "sON=on.raw"
                                               << QByteArray("Memory Size: 1");
}

void TestDispatcher::listing_line_gives_entry_name()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(QByteArray, ending);

    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    QVERIFY(SendAndSettle(h, "Files on memory:\n" + line + "\n" + ending + "\n"));

    for (TCheckListBox *list : SoundLists(form))
        QCOMPARE(Entries(list), QStringList{name});
    // "B=3 x" inside the listing was never dispatched as a live-bank reply.
    QVERIFY(!AnyStartsWith(h.LogLines(), QStringLiteral("switching to live bank")));
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

// The header counts even with text before and after "Files on memory:" on its line.
void TestDispatcher::listing_header_counts_anywhere_in_its_line()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();
    for (TCheckListBox *list : SoundLists(form))
        list->AddItem(QStringLiteral("stale.raw"), true);

    QVERIFY(SendAndSettle(h, "2 Files on memory: 1\non.raw 1234\nMemory Size: 1\n"));

    for (TCheckListBox *list : SoundLists(form))
        QCOMPARE(Entries(list), QStringList{"on.raw"});
    QCOMPARE(h.Board().LineTexts(), SoundQueries);
}

// An empty line ends the current pass, and the line after it waits for the next tick's pass.
void TestDispatcher::empty_line_ends_the_pass()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    const qsizetype mark = h.LogLines().size();

    QVERIFY(SendAndSettle(h, "B=3\n\nB=5\n"));

    // the tick that ran the first pass sends one queued line before the next pass
    const QStringList log = h.LogSince(mark);
    QCOMPARE(log.mid(0, 5),
             (QStringList{"B=3", "switching to live bank 3", ">> c3?", "B=5", "switching to live bank 5"}));
    QCOMPARE(h.Form().ComboBank->currentIndex(), 5);
}

// A mix of empty, truncated, overflowing, non-text, very long and misplaced lines. Afterwards the
// window still dispatches a plain bank reply normally.
void TestDispatcher::hostile_lines_leave_the_window_working()
{
    FormHarness h;
    QVERIFY(StartIdentified(h));
    TForm1 &form = h.Form();

    const QList<QByteArray> lines = {
        "V=",
        "B=\xff",
        "S=",
        "c0=",
        "c0=,,,",
        "f0=99999999999,1,1,1",
        "w0=-5,-5,-5,-5",
        "c0=1,2,3,4,5",
        "C1=2147483647,2147483647,2147483647,2147483647",
        "sON=\x01,\x02",
        "sSMB=a,b,c,,,",
        "sXYZ=1",
        QByteArray("\x00\x01\x02", 3),
        "\xff\xfe\xfd",
        "\r",
        "\r\r\r",
        "Build: 1.9.1",
        "Serial: ",
        QByteArray(5000, 'c'),
        "Files on memory:",
        QByteArray(3000, 'x') + " 1",
        "B=9 9",
        "Memory Size:",
        "Serial Flash Chip",
        "config.ini",
    };
    // All the lines are sent before settling, so they reach the window back to back.
    for (const QByteArray &line : lines)
        h.Board().Send(line + "\n");
    QVERIFY(h.Settle());

    QVERIFY(SendAndSettle(h, "B=1\n"));
    QCOMPARE(form.ComboBank->currentIndex(), 1);
    QCOMPARE(form.ComboBank->count(), 8);
    QVERIFY(FormProbe::SerialPort(form) != nullptr);
    QVERIFY(form.TimerRX->isActive());
    // "Build: 1.9.1" after identification asks no question.
    QVERIFY(h.dialogs.CallsOf("message").isEmpty());
    // The log ends with the four lines that bank 1 sends, so nothing queued earlier comes after
    // them.
    QCOMPARE(h.LogLines().last(4), (QStringList{">> c1?", ">> f1?", ">> w1?", ">> B=1"}));
}

// Rows change the settings buffer while the replay is running. Refilling or emptying it does not
// change what this replay sends.
void TestDispatcher::replay_sends_kept_lines_then_save_without_dispatching_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("bufferAfter");

    QTest::newRow("nothing else") << QString() << QStringList{};
    // lines are taken out of the buffer before the replay runs events
    QTest::newRow("buffer refilled meanwhile") << QStringLiteral("refill") << QStringList{"EXTRA"};
    QTest::newRow("buffer emptied meanwhile") << QStringLiteral("empty") << QStringList{};
}

// On identification, the kept settings lines go out in order, then "SAVE", and only then the three
// follow-up queries. Replies that arrive meanwhile are logged but not dispatched.
void TestDispatcher::replay_sends_kept_lines_then_save_without_dispatching()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, bufferAfter);

    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    // the board answers each replayed line with a live-bank reply that must not be dispatched
    board.Answer(kept[1], "B=5\n");
    board.Answer(kept[2], "B=5\n");
    board.Answer("SAVE", "B=6\nSaved.\n");
    TForm1 &form = h.Start();
    form.miAutoPreview->setChecked(false);
    // Waits for the first "V?", which this board does not answer yet, so identification comes only
    // from the unasked reply below.
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());

    auto ranDuringReplay = std::make_shared<std::atomic<bool>>(false);
    TForm1 *window = &form;
    // The responder for the first kept line queues a call on the window's thread. It runs only
    // when the replay lets events run.
    board.SetResponder([window, meanwhile, ranDuringReplay, first = kept[0]](const QByteArray &line) -> QByteArray {
        if (line != first)
            return {};
        if (!meanwhile.isEmpty()) {
            QMetaObject::invokeMethod(
                window,
                [window, meanwhile, ranDuringReplay] {
                    // True only if "SAVE" had not yet been logged, that is, the call ran during
                    // the replay.
                    ranDuringReplay->store(!window->Memo1->Lines().contains(QStringLiteral(">> SAVE")));
                    if (meanwhile == QLatin1String("refill"))
                        FormProbe::SettingsBuffer(*window).append(QStringLiteral("EXTRA"));
                    else
                        FormProbe::SettingsBuffer(*window).clear();
                },
                Qt::QueuedConnection);
        }
        // The first kept line is answered "B=5" too, giving three "B=5" lines in all.
        return "B=5\n";
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    // The buffer is set directly before the unasked "V=" reply sets off the replay.
    FormProbe::SettingsBuffer(form) = buffer;
    const qsizetype mark = h.LogLines().size();

    board.Send("V=1.9.16\n");
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());

    if (!meanwhile.isEmpty())
        QVERIFY2(ranDuringReplay->load(), "the buffer change should have come while the replay ran");
    QCOMPARE(board.LineTexts(),
             (QList<QByteArray>{"V?", kept[0], kept[1], kept[2], "SAVE", "S?", "B?", "LIST?"}));
    const QStringList log = h.LogSince(mark);
    // Three "B=5", one per kept line, and the "SAVE" answer are all logged, yet no bank is
    // switched.
    QCOMPARE(CountOf(log, "B=5"), 3);
    QCOMPARE(CountOf(log, "B=6"), 1);
    QCOMPARE(CountOf(log, "Saved."), 1);
    QVERIFY(!AnyStartsWith(log, QStringLiteral("switching to live bank")));
    QCOMPARE(form.ComboBank->currentIndex(), -1);
    // A line added during the replay stays for the next identification; an emptied buffer stays
    // empty.
    QCOMPARE(FormProbe::SettingsBuffer(form), bufferAfter);
    // the replies are only logged; which read takes each depends on when it arrives
    QStringList sent;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String(">> ")))
            sent << line;
    }
    QCOMPARE(sent, (QStringList{">> c0=255,0,0,0", ">> f0=0,0,255,0", ">> sON=on.raw", ">> SAVE", ">> S?", ">> B?",
                                ">> LIST?"}));
    QCOMPARE(log.first(), QStringLiteral("V=1.9.16"));
}

// A link closed while the replay runs gets nothing more: no "SAVE", no follow-up queries and no
// error, and the status reads "Disconnected".
void TestDispatcher::replay_stops_when_link_closes_meanwhile()
{
    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    board.Answer(kept[1], "B=5\n");
    board.Answer(kept[2], "B=5\n");
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());

    TForm1 *window = &form;
    board.SetResponder([window, first = kept[0]](const QByteArray &line) -> QByteArray {
        if (line != first)
            return {};
        // The closing is queued and runs when the replay next lets events run.
        QMetaObject::invokeMethod(window, [window] { window->CloseSerial(); }, Qt::QueuedConnection);
        return "B=5\n";
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    FormProbe::SettingsBuffer(form) = buffer;

    board.Send("V=1.9.16\n");
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form) == nullptr; }));
    // Waits so that anything sent after the closing would have shown on the board.
    QTest::qWait(300);

    QVERIFY(!board.Has("SAVE"));
    QVERIFY(!board.Has("S?"));
    QVERIFY(!h.LogLines().contains(QStringLiteral(">> SAVE")));
    QVERIFY(!AnyStartsWith(h.LogLines(), QStringLiteral("switching to live bank")));
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
}

void TestDispatcher::replay_stops_when_link_is_reopened_meanwhile()
{
    // a new link in place of the old one must not receive the rest of the replay
    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());

    TForm1 *window = &form;
    // No line gets an answer, so the reopened link's "V?" goes unanswered and the window does not
    // identify it.
    board.SetResponder([window, first = kept[0]](const QByteArray &line) -> QByteArray {
        if (line == first)
            QMetaObject::invokeMethod(window, [window] { window->ComboBox1Select(nullptr); }, Qt::QueuedConnection);
        return {};
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    FormProbe::SettingsBuffer(form) = buffer;

    board.Send("V=1.9.16\n");
    // A second "V?" shows that the reopened link has started.
    QVERIFY(h.WaitFor([&] { return board.Count("V?") == 2; }));
    QVERIFY(h.Settle());

    // the reopening comes while one of the replayed lines lets events run;
    // nothing of the replay follows it
    QList<QByteArray> lines = board.LineTexts();
    // The last line is the new link's "V?". Before it comes a start of the replay of at least two
    // lines, shorter than the whole.
    QCOMPARE(lines.takeLast(), QByteArray("V?"));
    const QList<QByteArray> whole = {"V?", kept[0], kept[1], kept[2]};
    QVERIFY2(lines.size() >= 2 && lines.size() < whole.size() && whole.mid(0, lines.size()) == lines,
             qPrintable(QString::fromLatin1(board.LineTexts().join(' '))));
    QVERIFY(!board.Has("SAVE"));
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    // Nothing of the replay is left queued for the new link.
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Not an Ulvarind Saber"));
}

// The replay is cut once, either by a closing and a later opening, or by a reopening whose board
// answers.
void TestDispatcher::replay_cut_by_a_closing_goes_again_whole_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("link closed, opened again later") << false;
    // the old replay must not go on over the new link, whose board answers
    QTest::newRow("link replaced by one that answers") << true;
}

// A replay cut by a closing keeps every line. The next identification sends the whole list again,
// then "SAVE" and the follow-up queries, and empties the buffer.
void TestDispatcher::replay_cut_by_a_closing_goes_again_whole()
{
    QFETCH(bool, replaced);

    const QList<QByteArray> kept = {"c0=255,0,0,0", "f0=0,0,255,0", "sON=on.raw"};
    FormHarness h;
    FakeBoard &board = h.AttachBoard();
    TForm1 &form = h.Start();
    form.miAutoPreview->setChecked(false);
    QVERIFY(h.WaitFor([&] { return board.Has("V?"); }));
    QVERIFY(h.Settle());
    // From now on "V?" is answered, so any reopening identifies.
    board.Answer("V?", "V=1.9.16\n");

    TForm1 *window = &form;
    auto cut = std::make_shared<std::atomic<bool>>(false);
    board.SetResponder([window, replaced, cut, first = kept[0]](const QByteArray &line) -> QByteArray {
        // exchange(true) cuts only the first sending of the first kept line, so the second replay
        // runs through.
        if (line == first && !cut->exchange(true)) {
            QMetaObject::invokeMethod(
                window,
                [window, replaced] {
                    if (replaced)
                        window->ComboBox1Select(nullptr);
                    else
                        window->CloseSerial();
                },
                Qt::QueuedConnection);
        }
        return {};
    });
    QStringList buffer;
    for (const QByteArray &line : kept)
        buffer << QString::fromLatin1(line);
    FormProbe::SettingsBuffer(form) = buffer;
    // The record is cleared so the board's lines start with the replay.
    board.ClearRecord();

    board.Send("V=1.9.16\n");
    QVERIFY(h.WaitFor([&] { return cut->load(); }));
    if (!replaced) {
        QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form) == nullptr; }));
        QVERIFY(h.Settle());
        QVERIFY(!board.Has("SAVE"));
        // the board got no "SAVE": every line waits for the next identification
        QCOMPARE(FormProbe::SettingsBuffer(form), buffer);
        // Reopens by hand for the row where the link was only closed.
        form.ComboBox1Select(nullptr);
    }
    QVERIFY(h.WaitFor([&] { return board.Has("LIST?"); }));
    QVERIFY(h.Settle());

    // a part of the list, cut by the closing; then the whole list again and "SAVE"
    const QList<QByteArray> lines = board.LineTexts();
    // ask is the index of the reopened "V?". Before it comes a start of the kept list, one to
    // three lines long.
    const qsizetype ask = lines.indexOf("V?");
    QVERIFY2(ask >= 1 && ask <= kept.size() && lines.mid(0, ask) == kept.mid(0, ask),
             qPrintable(QString::fromLatin1(lines.join(' '))));
    QCOMPARE(lines.mid(ask), (QList<QByteArray>{"V?", kept[0], kept[1], kept[2], "SAVE", "S?", "B?", "LIST?"}));
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    QCOMPARE(FormProbe::SaberPort(form), PortPath(h));
    QVERIFY(h.dialogs.CallsOf("error").isEmpty());
}

void TestDispatcher::a_pass_stops_at_its_bound_and_the_next_goes_on_data()
{
    // gap between the board's lines: none, all waiting at once (the line bound
    // ends the pass), or a line every few ms, never silent for a read's
    // time-out (the time bound ends it)
    QTest::addColumn<int>("gapMs");
    QTest::newRow("500 lines waiting") << 0;
    QTest::newRow("a line every 3 ms") << 3;
}

// Calls RxData directly with the timer stopped, so one pass can be timed. A pass ends after
// PassLines lines, or after PassReadMs when no read times out.
void TestDispatcher::a_pass_stops_at_its_bound_and_the_next_goes_on()
{
    QFETCH(int, gapMs);
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    FakeBoard &board = h.Board();
    // this test runs the first pass itself
    form.TimerRX->stop();
    // Makes lines "n0\n", "n1\n" and so on, so the log can be checked for order.
    auto numbered = [](qint64 i) { return "n" + QByteArray::number(i) + '\n'; };
    const qsizetype from = h.LogLines().size();
    std::thread burst;
    if (gapMs == 0) {
        QByteArray lines;
        for (int i = 0; i < 500; ++i)
            lines += numbered(i);
        // The burst is written from another thread. The wait below holds until the port has
        // buffered every byte, so all the lines are waiting when the pass starts.
        burst = std::thread([&board, lines] { board.Send(lines); });
        QVERIFY(h.WaitFor([&] { return FormProbe::SerialPort(form)->BufferedBytes() >= lines.size(); }));
    } else {
        board.StartStream(numbered, 1500, gapMs);
        // Lets a few streamed lines arrive before the pass starts.
        QTest::qWait(30);
    }
    QElapsedTimer took;
    took.start();
    form.RxData();
    const qint64 ms = took.elapsed();
    const qsizetype read = h.LogLines().size() - from;
    if (gapMs == 0) {
        // With all lines waiting, the line bound ends the pass at exactly PassLines lines.
        QCOMPARE(read, qsizetype(TForm1::PassLines));
    } else {
        QVERIFY2(read > 0 && read < TForm1::PassLines, qPrintable(QString::number(read)));
        // With a steady stream, the time bound ends the pass before the line bound. It ends at
        // PassReadMs or up to 60 ms later.
        QVERIFY2(ms >= TForm1::PassReadMs && ms < TForm1::PassReadMs + 60, qPrintable(QString::number(ms)));
    }
    // the poll timer is on again, and its ticks read the rest in order
    QVERIFY(form.TimerRX->isActive());
    // The expected count is 500 for the burst. For the stream, the test waits up to 5 s for it to
    // stop and takes EndStream's count.
    const qint64 sent = gapMs == 0 ? 500 : (QTest::qWaitFor([&] { return !board.Streaming(); }, 5000), board.EndStream());
    // The sending thread is joined before it is destroyed.
    if (burst.joinable())
        burst.join();
    QStringList expected;
    for (qint64 i = 0; i < sent; ++i)
        expected << QString::fromLatin1(numbered(i).chopped(1));
    QVERIFY(h.WaitFor([&] { return h.LogLines().size() - from >= sent; }, 10000));
    // The timer's ticks read the rest. The log holds every line once, in order, across the pass
    // boundary.
    QCOMPARE(h.LogSince(from).mid(0, sent), expected);
}

// Creates the application and runs every test slot in declaration order.
QTEST_MAIN(TestDispatcher)
#include "test_dispatcher.moc"
