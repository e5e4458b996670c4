// The Tools menu: the three stored preferences, the debug-log commands, the
// extra-debug mark and the manual command.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextCursor>
#include <optional>

#include "formharness.h"
#include "settings/reg1.h"
#include "settings/registry.h"

namespace {

// The one key that every helper here writes, reads or opens, so values set before a start and
// values checked after it always refer to the same place.
const QString ToolKey = QStringLiteral("\\SOFTWARE\\Morvelex\\Veloranthe");

// Points TReg1 at ToolKey before each write, so the value lands where the later Stored checks
// look, whatever key TReg1 was last pointed at.
void StoreBoolean(const QString &name, bool value)
{
    TReg1::SetBaseKey(ToolKey);
    TReg1::WriteBoolean(name, value);
}

// The value as stored, read past TReg1 so that reading writes nothing back;
// nullopt when the key or the value is missing or the value is no integer.
std::optional<int32_t> Stored(const QString &name)
{
    TRegistry reg;
    // A missing key gives nullopt just as a missing value does, so on a first run every name
    // compares equal to std::nullopt.
    if (!reg.OpenKeyReadOnly(ToolKey))
        return std::nullopt;
    try {
        // Booleans are read back as integers here: a stored true reads as 1 and a stored false as
        // 0, which is what the tests compare against.
        return reg.ReadInteger(name);
    } catch (const ERegistryError &) {
        return std::nullopt;
    }
}

bool KeyExists()
{
    TRegistry reg;
    // Opening read-only means checking whether the key exists does not itself create it.
    return reg.OpenKeyReadOnly(ToolKey);
}

bool RawModeShown(TForm1 &form)
{
    // Raw mode counts as shown only when three things hold together: one colour slider and one
    // swing slider both top out at 255, and the red label carries the raw text. A half-applied
    // switch fails this check.
    return form.trackCRed->maximum() == 255 && form.TrackSwWhite->maximum() == 255 &&
           form.labColourRed->text() == QStringLiteral("Color Red  Raw 0-255");
}

bool PercentModeShown(TForm1 &form)
{
    // The percent counterpart of RawModeShown: both sliders top out at 100 and the label carries
    // the percentage wording.
    return form.trackCRed->maximum() == 100 && form.TrackSwWhite->maximum() == 100 &&
           form.labColourRed->text() == QStringLiteral("Color Red  %age 0-100");
}

// Looks the action up by object name so that data rows can name menu items as strings. A name with
// no matching child gives null.
QAction *ItemNamed(TForm1 &form, const QString &name) { return form.findChild<QAction *>(name); }

// The log is shown within the window (the window itself stays unshown in most tests).
bool LogShown(TForm1 &form) { return !form.Memo1->isHidden(); }

}  // namespace

class TestTools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void first_run_gives_defaults_and_stores_nothing();
    void stored_preferences_apply_at_start_data();
    void stored_preferences_apply_at_start();
    void missing_preferences_are_stored_while_read();
    void toggle_writes_at_once_and_survives_a_restart_data();
    void toggle_writes_at_once_and_survives_a_restart();
    void advanced_options_show_and_hide_items_keeping_display_mode();
    void debug_log_items_follow_the_log_mark_and_the_last_master_wins();
    void manual_command_empty_or_cancel_does_nothing_data();
    void manual_command_empty_or_cancel_does_nothing();
    void manual_command_is_sent_as_typed_and_shows_the_log_data();
    void manual_command_is_sent_as_typed_and_shows_the_log();
    void manual_command_goes_out_ahead_of_queued_lines();
    void clear_log_asks_and_empties_only_on_yes_data();
    void clear_log_asks_and_empties_only_on_yes();
    void extra_debug_mark_outlives_the_hidden_log();
    void display_mode_toggle_reads_the_live_bank_again();
    void log_past_its_bounds_drops_its_oldest_lines_and_says_so();
};

void TestTools::initTestCase()
{
    // Several tests stop the form and start a new one in the same process, so closing a window
    // must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // no test here checks the poll tick's pacing
    FormHarness::SetPollInterval(FormHarness::FastPollMs);
}

void TestTools::first_run_gives_defaults_and_stores_nothing()
{
    FormHarness h;
    TForm1 &form = h.Start();

    // On a fresh store the defaults are: auto preview checked, everything else unchecked, the
    // advanced and log items hidden, and percent units shown.
    QVERIFY(form.miAutoPreview->isChecked());
    QVERIFY(!form.miAdvancedOptions->isChecked());
    QVERIFY(!form.miSendCommand->isVisible());
    QVERIFY(!form.miRGBW255->isVisible());
    QVERIFY(!form.miRGBW255->isChecked());
    QVERIFY(PercentModeShown(form));
    QVERIFY(!form.miDebug->isChecked());
    QVERIFY(!LogShown(form));
    QVERIFY(!form.miExtraDebugInfo->isVisible());
    QVERIFY(!form.miExtraDebugInfo->isChecked());
    QVERIFY(!form.miClearLog->isVisible());
    // No store file exists yet, so the start applied its defaults without writing them back.
    QVERIFY(!QFileInfo::exists(h.StoreFile()));

    // showing the log is no preference: still nothing stored
    form.miDebug->trigger();
    form.miDebug->trigger();
    QVERIFY(!QFileInfo::exists(h.StoreFile()));

    // The first real preference change creates the file and stores only that value. AutoPreview
    // goes from checked to unchecked, so 0 is stored, and the other two names stay absent.
    form.miAutoPreview->trigger();
    QVERIFY(QFileInfo::exists(h.StoreFile()));
    QCOMPARE(Stored(QStringLiteral("AutoPreview")), std::optional<int32_t>(0));
    QCOMPARE(Stored(QStringLiteral("AdvancedOptions")), std::nullopt);
    QCOMPARE(Stored(QStringLiteral("Show255")), std::nullopt);
}

void TestTools::stored_preferences_apply_at_start_data()
{
    QTest::addColumn<int>("autoPreview");  // -1: not stored
    QTest::addColumn<int>("advanced");
    QTest::addColumn<int>("show255");

    // Show255 of 1 with AdvancedOptions of 0 checks that raw units apply even while their menu
    // item is hidden.
    QTest::newRow("raw mode with its item hidden") << -1 << 0 << 1;
    QTest::newRow("advanced shows both items") << -1 << 1 << 0;
    QTest::newRow("advanced and raw mode") << 1 << 1 << 1;
    QTest::newRow("auto preview off") << 0 << 0 << 0;
}

void TestTools::stored_preferences_apply_at_start()
{
    QFETCH(int, autoPreview);
    QFETCH(int, advanced);
    QFETCH(int, show255);

    FormHarness h;
    // With -1 nothing is written, so the default has to apply. That is why the check below uses
    // autoPreview != 0, which is true both for -1 and for 1.
    if (autoPreview >= 0)
        StoreBoolean(QStringLiteral("AutoPreview"), autoPreview == 1);
    StoreBoolean(QStringLiteral("AdvancedOptions"), advanced == 1);
    StoreBoolean(QStringLiteral("Show255"), show255 == 1);
    TForm1 &form = h.Start();

    QCOMPARE(form.miAutoPreview->isChecked(), autoPreview != 0);
    QCOMPARE(form.miAdvancedOptions->isChecked(), advanced == 1);
    QCOMPARE(form.miSendCommand->isVisible(), advanced == 1);
    QCOMPARE(form.miRGBW255->isVisible(), advanced == 1);
    QCOMPARE(form.miRGBW255->isChecked(), show255 == 1);
    QVERIFY(show255 == 1 ? RawModeShown(form) : PercentModeShown(form));
    // The main colour button appears only in raw mode and only while its tab is visible, so it is
    // compared with that conjunction rather than with show255 alone.
    QCOMPARE(form.ColorButtonMain->isVisibleTo(&form), show255 == 1 && form.TabMain->isVisibleTo(&form));
}

void TestTools::missing_preferences_are_stored_while_read()
{
    FormHarness h;
    StoreBoolean(QStringLiteral("AutoPreview"), false);
    // AdvancedOptions is confirmed absent before the start, so a 0 found afterwards can only have
    // been written by the start.
    QCOMPARE(Stored(QStringLiteral("AdvancedOptions")), std::nullopt);
    TForm1 &form = h.Start();

    QVERIFY(!form.miAutoPreview->isChecked());
    QVERIFY(!form.miAdvancedOptions->isChecked());
    QVERIFY(!form.miRGBW255->isChecked());
    // Here the key already exists, and the start writes each missing preference with its default
    // as it reads it. All three names end up stored as 0, unlike the first run, where nothing is
    // written.
    QCOMPARE(Stored(QStringLiteral("AutoPreview")), std::optional<int32_t>(0));
    QCOMPARE(Stored(QStringLiteral("AdvancedOptions")), std::optional<int32_t>(0));
    QCOMPARE(Stored(QStringLiteral("Show255")), std::optional<int32_t>(0));
}

void TestTools::toggle_writes_at_once_and_survives_a_restart_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("initial");

    // The third column is the state each item has on a fresh start; one trigger flips it.
    QTest::newRow("auto preview") << "miAutoPreview" << "AutoPreview" << true;
    QTest::newRow("advanced options") << "miAdvancedOptions" << "AdvancedOptions" << false;
    QTest::newRow("raw display mode") << "miRGBW255" << "Show255" << false;
}

void TestTools::toggle_writes_at_once_and_survives_a_restart()
{
    QFETCH(QString, item);
    QFETCH(QString, value);
    QFETCH(bool, initial);
    const QStringList names = {QStringLiteral("AutoPreview"), QStringLiteral("AdvancedOptions"),
                               QStringLiteral("Show255")};

    FormHarness h;
    // One trigger writes only its own value. For "advanced options", false becomes true, so Stored
    // gives 1 while the other two names stay nullopt.
    ItemNamed(h.Start(), item)->trigger();
    QCOMPARE(ItemNamed(h.Form(), item)->isChecked(), !initial);
    QCOMPARE(Stored(value), std::optional<int32_t>(initial ? 0 : 1));
    for (const QString &other : names) {
        if (other != value)
            QCOMPARE(Stored(other), std::nullopt);
    }

    // Stop then Start builds a new form over the same store, so the checked state seen next can
    // only come from the stored value.
    h.Stop();
    TForm1 &again = h.Start();
    QCOMPARE(ItemNamed(again, item)->isChecked(), !initial);
    // The restored state must also show its effect, not just the mark: raw units for Show255, and
    // both hidden items for AdvancedOptions.
    if (value == QLatin1String("Show255"))
        QVERIFY(RawModeShown(again));
    if (value == QLatin1String("AdvancedOptions"))
        QVERIFY(again.miSendCommand->isVisible() && again.miRGBW255->isVisible());
    // the start filled in the two that were never written
    for (const QString &other : names) {
        if (other != value)
            QVERIFY(Stored(other).has_value());
    }

    // A second toggle writes the opposite value, and a further restart must keep it. This shows
    // each change is written every time, not only the first.
    ItemNamed(again, item)->trigger();
    QCOMPARE(ItemNamed(again, item)->isChecked(), initial);
    QCOMPARE(Stored(value), std::optional<int32_t>(initial ? 1 : 0));
    h.Stop();
    QCOMPARE(ItemNamed(h.Start(), item)->isChecked(), initial);
}

void TestTools::advanced_options_show_and_hide_items_keeping_display_mode()
{
    FormHarness h;
    StoreBoolean(QStringLiteral("AdvancedOptions"), true);
    StoreBoolean(QStringLiteral("Show255"), true);
    TForm1 &form = h.Start();
    QVERIFY(form.miSendCommand->isVisible());
    QVERIFY(form.miRGBW255->isVisible());
    QVERIFY(RawModeShown(form));
    // The red colour box shows "0" after this start. It is checked again after each toggle because
    // applying the display mode anew would empty the boxes.
    QCOMPARE(form.ledCRed->text(), QStringLiteral("0"));

    form.miAdvancedOptions->trigger();
    QVERIFY(!form.miAdvancedOptions->isChecked());
    QVERIFY(!form.miSendCommand->isVisible());
    QVERIFY(!form.miRGBW255->isVisible());
    // Hiding the raw-units item keeps its mark, and Show255 stays stored as 1, so the display
    // stays raw.
    QVERIFY(form.miRGBW255->isChecked());
    QVERIFY(RawModeShown(form));
    QCOMPARE(Stored(QStringLiteral("AdvancedOptions")), std::optional<int32_t>(0));
    QCOMPARE(Stored(QStringLiteral("Show255")), std::optional<int32_t>(1));
    // the display mode was not applied again (that would empty the boxes)
    QCOMPARE(form.ledCRed->text(), QStringLiteral("0"));

    form.miAdvancedOptions->trigger();
    QVERIFY(form.miAdvancedOptions->isChecked());
    QVERIFY(form.miSendCommand->isVisible());
    QVERIFY(form.miRGBW255->isVisible());
    QVERIFY(form.miRGBW255->isChecked());
    QVERIFY(RawModeShown(form));
    QCOMPARE(form.ledCRed->text(), QStringLiteral("0"));
}

void TestTools::debug_log_items_follow_the_log_mark_and_the_last_master_wins()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // more lines than the panel shows, scrolled to the first
    QStringList lines{QStringLiteral("first")};
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    lines << QStringLiteral("last");
    for (const QString &line : lines)
        form.Memo1->AppendLine(line);
    // Scrolling to the top lets the next steps prove that showing the log moves the view to its
    // end.
    form.Memo1->verticalScrollBar()->setValue(0);

    // advanced options off: showing the log shows its items and the manual command
    form.miDebug->trigger();
    QVERIFY(form.miDebug->isChecked());
    QVERIFY(LogShown(form));
    QVERIFY(form.miSendCommand->isVisible());
    QVERIFY(form.miExtraDebugInfo->isVisible());
    QVERIFY(form.miClearLog->isVisible());
    QVERIFY(!form.miRGBW255->isVisible());
    QVERIFY(form.Memo1->AtEnd());
    QVERIFY(form.Memo1->verticalScrollBar()->maximum() > 0);
    QCOMPARE(form.Memo1->verticalScrollBar()->value(), form.Memo1->verticalScrollBar()->maximum());

    form.miDebug->trigger();
    QVERIFY(!form.miDebug->isChecked());
    QVERIFY(!LogShown(form));
    QVERIFY(!form.miSendCommand->isVisible());
    QVERIFY(!form.miExtraDebugInfo->isVisible());
    QVERIFY(!form.miClearLog->isVisible());

    // advanced options on: hiding the log hides the manual command all the same
    form.miAdvancedOptions->trigger();
    QVERIFY(form.miSendCommand->isVisible());
    form.miDebug->trigger();
    QVERIFY(form.miSendCommand->isVisible());
    form.miDebug->trigger();
    QVERIFY(!form.miSendCommand->isVisible());
    QVERIFY(form.miRGBW255->isVisible());
    QVERIFY(form.miAdvancedOptions->isChecked());

    // until advanced options act again
    form.miAdvancedOptions->trigger();
    QVERIFY(!form.miSendCommand->isVisible());
    form.miAdvancedOptions->trigger();
    QVERIFY(form.miSendCommand->isVisible());
    QVERIFY(!form.miClearLog->isVisible());
    QVERIFY(!form.miExtraDebugInfo->isVisible());
    // None of the menu toggles touch the log's content: all 202 lines remain, in order.
    QCOMPARE(form.Memo1->Lines(), lines);
}

void TestTools::manual_command_empty_or_cancel_does_nothing_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancel") << true;
    QTest::newRow("empty answer") << false;
}

void TestTools::manual_command_empty_or_cancel_does_nothing()
{
    QFETCH(bool, cancel);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // The record is cleared after identification, so Raw() holds only what this command might
    // send.
    h.Board().ClearRecord();
    const QStringList logBefore = h.LogLines();
    const qsizetype callsBefore = h.dialogs.Calls.size();
    // One scripted answer: nullopt plays a cancelled dialog, and an empty string plays an accepted
    // empty entry.
    h.dialogs.Inputs << (cancel ? std::nullopt : std::optional<QString>(QString()));

    form.miSendCommand->trigger();

    QCOMPARE(h.dialogs.Calls.size(), callsBefore + 1);
    const ScriptedDialogs::Call &call = h.dialogs.Calls.last();
    QCOMPARE(call.kind, QStringLiteral("input"));
    QCOMPARE(call.caption, QStringLiteral("Send Manual Command..."));
    QCOMPARE(call.text, QStringLiteral("Enter the command to be sent to the saber"));
    // Cancel gives back the offered default, which must be empty to send nothing
    QCOMPARE(call.cancelled, cancel);
    QCOMPARE(call.offered, QString());
    QCOMPARE(h.LogLines(), logBefore);
    QVERIFY(!LogShown(form));
    QVERIFY(!form.miDebug->isChecked());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    // Waiting 400 ms lets any command that would go out on a later poll tick reach the board
    // before Raw() is checked.
    QTest::qWait(400);
    QCOMPARE(h.Board().Raw(), QByteArray());
}

void TestTools::manual_command_is_sent_as_typed_and_shows_the_log_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("version query") << "V?";
    // Blanks alone are not an empty answer, so they are sent as typed rather than dropped.
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("blanks around kept") << " sON? ";
}

void TestTools::manual_command_is_sent_as_typed_and_shows_the_log()
{
    QFETCH(QString, command);

    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // Identification sent "V?" exactly once. Clearing the record afterwards lets the "version
    // query" row see only its own send.
    QCOMPARE(h.Board().Count("V?"), 1);
    h.Board().ClearRecord();
    const qsizetype logBefore = h.LogLines().size();
    QVERIFY(!LogShown(form));
    h.dialogs.Inputs << command;

    form.miSendCommand->trigger();

    // The only new log line is ">> " followed by the command unchanged; " sON? ", for example,
    // keeps both of its blanks.
    QCOMPARE(h.LogLines().mid(logBefore), QStringList{QStringLiteral(">> ") + command});
    QVERIFY(LogShown(form));
    QVERIFY(form.miDebug->isChecked());
    // The command shows the log itself, yet the log's items and the command item stay hidden. This
    // differs from showing the log through miDebug.
    QVERIFY(!form.miClearLog->isVisible());
    QVERIFY(!form.miExtraDebugInfo->isVisible());
    QVERIFY(!form.miSendCommand->isVisible());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    // The expected bytes are the Latin-1 text plus a newline, so "V?" gives the 3 bytes "V?\n".
    // Only that prefix is compared, since other lines may follow on the wire.
    const QByteArray wire = command.toLatin1() + '\n';
    QVERIFY(h.WaitFor([&] { return h.Board().Raw().size() >= wire.size(); }));
    QCOMPARE(h.Board().Raw().left(wire.size()), wire);
}

void TestTools::manual_command_goes_out_ahead_of_queued_lines()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    h.Board().ClearRecord();
    form.PushLn(QStringLiteral("S?"));
    form.PushLn(QStringLiteral("B?"));
    h.dialogs.Inputs << QStringLiteral("hello");

    form.miSendCommand->trigger();
    // Both queued lines are still waiting after the trigger, so the manual command did not go
    // through the queue.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList({"S?", "B?"}));
    QVERIFY(h.Settle());
    // The board must see "hello" before the two lines that were queued earlier.
    QCOMPARE(h.Board().LineTexts().mid(0, 3), QList<QByteArray>({"hello", "S?", "B?"}));
}

void TestTools::clear_log_asks_and_empties_only_on_yes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("emptied");
    // The modal results are carried as int because the data column is declared int.
    QTest::newRow("yes") << int(mrYes) << true;
    QTest::newRow("no") << int(mrNo) << false;
    QTest::newRow("cancel") << int(mrCancel) << false;
}

void TestTools::clear_log_asks_and_empties_only_on_yes()
{
    QFETCH(int, answer);
    QFETCH(bool, emptied);

    FormHarness h;
    TForm1 &form = h.Start();
    form.Memo1->AppendLine(QStringLiteral("one"));
    form.Memo1->AppendLine(QStringLiteral("two\r"));
    const QStringList before = form.Memo1->Lines();
    const qsizetype callsBefore = h.dialogs.Calls.size();
    h.dialogs.Answers << answer;

    form.miClearLog->trigger();

    QCOMPARE(h.dialogs.Calls.size(), callsBefore + 1);
    const ScriptedDialogs::Call &call = h.dialogs.Calls.last();
    QCOMPARE(call.kind, QStringLiteral("message"));
    QCOMPARE(call.caption, QStringLiteral("Debug Log"));
    QCOMPARE(call.text, QStringLiteral("Do you wish to clear the debug log ?"));
    // Only Yes and No are offered; the Cancel row checks that a dialog closed any other way leaves
    // the log as it was.
    QCOMPARE(call.buttons, mbYes | mbNo);
    QVERIFY(call.type == TMsgDlgType::mtConfirmation);
    if (emptied) {
        QVERIFY(form.Memo1->Lines().isEmpty());
        QVERIFY(form.Memo1->toPlainText().isEmpty());
    } else {
        QCOMPARE(form.Memo1->Lines(), before);
    }
}

void TestTools::extra_debug_mark_outlives_the_hidden_log()
{
    FormHarness h;
    h.Simulate();
    QVERIFY(h.StartIdentified());
    TForm1 &form = h.Form();
    // The slider changes below assume that identification has already selected a bank.
    QVERIFY(FormProbe::BankSelected(form));

    form.miDebug->trigger();
    QVERIFY(form.miExtraDebugInfo->isVisible());
    form.miExtraDebugInfo->trigger();
    QVERIFY(form.miExtraDebugInfo->isChecked());
    form.miDebug->trigger();
    QVERIFY(!LogShown(form));
    QVERIFY(!form.miExtraDebugInfo->isVisible());
    QVERIFY(form.miExtraDebugInfo->isChecked());
    // Neither the log nor the extra-debug mark is a stored preference, so AutoPreview is still
    // absent from the store.
    QCOMPARE(Stored(QStringLiteral("AutoPreview")), std::nullopt);

    // Counts the lines the board received that start with "P=", which are the previews.
    auto previewsSent = [&] {
        int n = 0;
        for (const QByteArray &line : h.Board().LineTexts())
            n += line.startsWith("P=") ? 1 : 0;
        return n;
    };
    // Counts the log lines from index `from` onward that begin with the given prefix.
    auto countLines = [&](qsizetype from, const char *prefix) {
        int n = 0;
        for (const QString &line : h.LogLines().mid(from))
            n += line.startsWith(QLatin1String(prefix)) ? 1 : 0;
        return n;
    };

    // hidden log, mark on: traces and echoed previews go on
    h.Board().ClearRecord();
    qsizetype from = h.LogLines().size();
    form.trackCRed->setValue(40);
    QVERIFY(countLines(from, "setRed 1,") > 0);
    QVERIFY(countLines(from, ">> P=") > 0);
    QVERIFY(h.WaitFor([&] { return previewsSent() > 0; }));
    // Settle lets the outgoing traffic finish, so the next ClearRecord starts from a quiet wire.
    QVERIFY(h.Settle());

    // mark off: previews go out without echo and without traces
    form.miExtraDebugInfo->trigger();
    QVERIFY(!form.miExtraDebugInfo->isChecked());
    h.Board().ClearRecord();
    from = h.LogLines().size();
    form.trackCRed->setValue(60);
    QCOMPARE(countLines(from, "setRed 1,"), 0);
    QCOMPARE(countLines(from, ">> P="), 0);
    // Even without the mark, a line starting "preview " is still logged for each preview sent.
    QVERIFY(countLines(from, "preview ") > 0);
    QVERIFY(h.WaitFor([&] { return previewsSent() > 0; }));
    QVERIFY(h.Settle());

    // mark on, auto preview off: the page is still read with its trace, nothing previewed
    form.miExtraDebugInfo->trigger();
    // This is the run's first AutoPreview trigger, so it goes from checked to unchecked.
    form.miAutoPreview->trigger();
    QVERIFY(!form.miAutoPreview->isChecked());
    h.Board().ClearRecord();
    from = h.LogLines().size();
    form.trackCRed->setValue(80);
    QVERIFY(countLines(from, "setRed 1,") > 0);
    QCOMPARE(countLines(from, "preview "), 0);
    QCOMPARE(countLines(from, ">> P="), 0);
    QVERIFY(h.Settle());
    // With auto preview off, the slider change must send no "P=" line at all.
    QCOMPARE(previewsSent(), 0);
}

void TestTools::display_mode_toggle_reads_the_live_bank_again()
{
    FormHarness h;
    SimulatedBoard &sim = h.Simulate();
    // Bank 3 is the live bank. Rows 0, 1 and 2 hold the colour, flash and swing values, and they
    // end up in the ledC, ledF and ledSw boxes.
    sim.LiveBank = 3;
    sim.Colours[3][0] = "128,64,32,16";
    sim.Colours[3][1] = "10,20,30,40";
    sim.Colours[3][2] = "1,2,3,4";
    TForm1 &form = h.Start();
    QVERIFY(h.WaitIdentified());
    QVERIFY(h.Settle());
    QCOMPARE(form.ComboBank->currentIndex(), 3);
    QVERIFY(PercentModeShown(form));
    // In percent mode the swing boxes already show converted values after identification.
    QVERIFY(!form.ledSwRed->text().isEmpty());
    h.Board().ClearRecord();

    form.miRGBW255->trigger();

    QVERIFY(form.miRGBW255->isChecked());
    QCOMPARE(Stored(QStringLiteral("Show255")), std::optional<int32_t>(1));
    QVERIFY(RawModeShown(form));
    // The switch empties all eight colour and flash boxes until the replies arrive, while the
    // swing boxes keep their text.
    for (QLineEdit *box : {form.ledCRed, form.ledCGreen, form.ledCBlue, form.ledCWhite, form.ledFRed, form.ledFGreen,
                           form.ledFBlue, form.ledFWhite})
        QCOMPARE(box->text(), QString());
    QVERIFY(!form.ledSwRed->text().isEmpty());
    // Switching queues the colour, flash and swing queries for bank 3, then "B=3", in that order.
    QCOMPARE(FormProbe::CommandQueue(form), QStringList({"c3?", "f3?", "w3?", "B=3"}));

    QVERIFY(h.Settle());
    QList<QByteArray> queries;
    for (const QByteArray &line : h.Board().LineTexts()) {
        // Preview lines are skipped, so only the queries are compared.
        if (!line.startsWith("P="))
            queries << line;
    }
    QCOMPARE(queries, QList<QByteArray>({"c3?", "f3?", "w3?", "B=3"}));
    // the replies shown in raw units, without the saber's red correction
    auto texts = [](std::initializer_list<QLineEdit *> boxes) {
        QStringList t;
        for (QLineEdit *box : boxes)
            t << box->text();
        return t;
    };
    // The replies appear in raw units exactly as the board sent them, for example 128 for red.
    QCOMPARE(texts({form.ledCRed, form.ledCGreen, form.ledCBlue, form.ledCWhite}),
             QStringList({"128", "64", "32", "16"}));
    QCOMPARE(texts({form.ledFRed, form.ledFGreen, form.ledFBlue, form.ledFWhite}),
             QStringList({"10", "20", "30", "40"}));
    QCOMPARE(texts({form.ledSwRed, form.ledSwGreen, form.ledSwBlue, form.ledSwWhite}),
             QStringList({"1", "2", "3", "4"}));
    // The red slider takes the raw 128, which lies within its 0-255 range.
    QCOMPARE(form.trackCRed->value(), 128);
}

void TestTools::log_past_its_bounds_drops_its_oldest_lines_and_says_so()
{
    FormHarness h;
    TForm1 &form = h.Start();
    TMemo &log = *form.Memo1;
    log.Clear();
    log.setVisible(true);
    // The window and the log are shown, so each append also bears the cost of a visible widget.
    form.show();

    // past the line bound: whole blocks of the oldest lines go, each quickly
    const qsizetype total = TMemo::MaxLines + 5000;
    qint64 slowestNs = 0;
    QElapsedTimer append;
    for (qsizetype i = 0; i < total; ++i) {
        append.start();
        log.AppendLine(QStringLiteral("line %1").arg(i));
        // The slowest single append is kept rather than the total, so every trim of old lines must
        // itself be quick.
        slowestNs = std::max(slowestNs, append.nsecsElapsed());
    }
    QVERIFY2(slowestNs < 250'000'000, qPrintable(QStringLiteral("%1 ns").arg(slowestNs)));
    QVERIFY(log.LineCount() <= TMemo::MaxLines);
    // Trimming drops whole blocks: the count ends at no more than MaxLines and above MaxLines
    // minus two blocks.
    QVERIFY(log.LineCount() > TMemo::MaxLines - 2 * TLogLines::BlockLines);
    // LineCount includes the notice, so LineCount - 1 numbered lines remain. If LineCount were
    // 195000, the first kept index would be total - 194999.
    const qsizetype firstKept = total - (log.LineCount() - 1);
    QStringList expected{TMemo::TrimmedNotice};
    for (qsizetype i = firstKept; i < total; ++i)
        expected << QStringLiteral("line %1").arg(i);
    QVERIFY(log.Lines() == expected);
    QCOMPARE(log.Line(0), QStringLiteral("Older lines were dropped to keep the log within 200000 lines and 64 MiB."));
    form.miCopyDebug->trigger();
    // Copying the log puts its lines on the clipboard joined by "\n", with the notice first.
    QVERIFY(QGuiApplication::clipboard()->text() == expected.join(QLatin1Char('\n')));

    // past the byte bound, with few lines
    log.Clear();
    QCOMPARE(log.LineCount(), 0);
    // Each line is about 1 MiB, so 100 of them pass the byte bound well before the line bound.
    const QString big(1024 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 100; ++i)
        log.AppendLine(big + QString::number(i));
    QCOMPARE(log.Line(0), TMemo::TrimmedNotice);
    // With the 64 MiB the notice names, at most 64 + 1 = 65 of these lines stay after the notice.
    QVERIFY(log.LineCount() - 1 <= TMemo::MaxBytes / big.size() + 1);
    QCOMPARE(log.Line(log.LineCount() - 1), big + QStringLiteral("99"));
    // A long line is shown cut to ShownChars characters followed by an ellipsis, while Line still
    // returns it whole.
    QCOMPARE(log.ShownText(log.LineCount() - 1), big.left(TMemo::ShownChars) + QChar(0x2026));
}

QTEST_MAIN(TestTools)
#include "test_tools.moc"
