// Program start-up: the window's creation order, its design state, the
// question asked when no saber is connected, and its destruction.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QTimer>

#include "formharness.h"
#include "platform/version.h"
#include "settings/reg1.h"

namespace {

// The question uses carriage returns as its line breaks and holds one %1 placeholder. The tests
// fill %1 with the window caption, so the question names the program by the same text the title
// bar shows.
const char *const NoSaberQuestion =
    "No USB Sabers Ports Detected.\r\rConnect an Ulvarind saber.\rUse a Good Quality USB Cable that is for "
    "Data.\r\rDo you wish to Start %1 anyway?";

// The build's own version, written the way the caption shows it.
QString BuildVersionText()
{
    // Pads a number with zeros to at least two digits but never cuts it, so 3 becomes "03", 10
    // stays "10" and 100 stays "100". The major number is passed straight to arg, so it is never
    // padded.
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1.%2.%3.%4")
        .arg(VELORANTHE_VERSION_MAJOR)
        .arg(two(VELORANTHE_VERSION_MINOR), two(VELORANTHE_VERSION_PATCH), two(VELORANTHE_VERSION_TWEAK));
}

// PortableText writes key names the same way on every platform, for example "Ctrl+Shift+S", so the
// data table can hold expected shortcuts as plain strings. An action without a shortcut gives an
// empty string, which is what the table uses for "no shortcut".
QString ShortcutText(const QAction *action) { return action->shortcut().toString(QKeySequence::PortableText); }

// Keeps the menu's order, and separators are QActions too. That is why the expected lists below
// include separator names such as "miSep10" and "N1".
QStringList ActionNames(const QList<QAction *> &actions)
{
    QStringList names;
    for (const QAction *action : actions)
        names << action->objectName();
    return names;
}

// The caption a control shows, whatever kind of control it is.
QString ControlText(const QWidget *widget)
{
    // The casts are tried in turn: label, then any button, then group box, then combo box. For a
    // combo box the current text is used, so an editable combo box with no items still reports its
    // edit text.
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    // A marker that no expected caption equals, so a control of an unhandled kind fails the
    // comparison instead of matching an empty caption.
    return QStringLiteral("<no text>");
}

// The base key is set again before every write, so each preference lands under the same key
// whatever base key was set last. The tests call this after the harness exists but before Start,
// so the form reads these values while it is being built.
void StorePreference(const QString &name, bool value)
{
    TReg1::SetBaseKey(QStringLiteral("\\SOFTWARE\\Morvelex\\Veloranthe"));
    TReg1::WriteBoolean(name, value);
}

}  // namespace

// Each test makes its own FormHarness and starts a new form from it. A test therefore sees the
// form just as the constructor left it, plus only the changes that test makes itself.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void padded_version_text_data();
    void padded_version_text();
    void caption_shows_product_and_padded_version();
    void no_saber_question_is_asked_while_the_window_is_created();
    void no_saber_answered_no_ends_with_code_zero();
    void no_saber_answered_yes_gives_the_initial_state();
    void creation_leaves_log_hidden_boxes_zero_and_previews_plain();
    void hidden_items_stay_hidden_whatever_the_preferences_data();
    void hidden_items_stay_hidden_whatever_the_preferences();
    void menu_bar_holds_the_menus_in_order();
    void menu_items_as_designed_data();
    void menu_items_as_designed();
    void popup_menu_items();
    void timers_run_from_creation();
    void design_captions_data();
    void design_captions();
    void bank_list_holds_the_design_banks();
    void pages_in_order_with_captions();
    void debug_log_design();
    void exit_item_closes_the_window();
    void destroy_releases_the_link_and_shows_closed_state_data();
    void destroy_releases_the_link_and_shows_closed_state();
};

// Runs once, before the first test.
void TestStartup::initTestCase()
{
    // closing the window in a test must not end the test run
    QApplication::setQuitOnLastWindowClosed(false);
}

// Each row gives four numbers and two texts. The padded text pads minor, release and build to two
// digits. The plain text prints every number as it is.
void TestStartup::padded_version_text_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("padded");
    QTest::addColumn<QString>("plain");

    QTest::newRow("single digits") << 1 << 3 << 0 << 1 << "1.03.00.01" << "1.3.0.1";
    QTest::newRow("three digits are not cut") << 2 << 10 << 100 << 7 << "2.10.100.07" << "2.10.100.7";
    QTest::newRow("all zero") << 0 << 0 << 0 << 0 << "0.00.00.00" << "0.0.0.0";
    // A major of 10 with a minor of 9 shows that only the last three numbers get a leading zero.
    QTest::newRow("major is never filled") << 10 << 9 << 16 << 99 << "10.09.16.99" << "10.9.16.99";
    // 65535 is the largest value a uint16_t holds, so the cast below keeps it unchanged and the
    // widest text is checked.
    QTest::newRow("largest numbers") << 65535 << 65535 << 65535 << 65535 << "65535.65535.65535.65535"
                                     << "65535.65535.65535.65535";
}

void TestStartup::padded_version_text()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, release);
    QFETCH(int, build);
    QFETCH(QString, padded);
    QFETCH(QString, plain);

    // Each value is narrowed to uint16_t. All rows stay within 0 to 65535, so nothing wraps.
    const TFileVersion version{static_cast<uint16_t>(major), static_cast<uint16_t>(minor),
                               static_cast<uint16_t>(release), static_cast<uint16_t>(build)};
    QCOMPARE(PaddedVersionText(version), padded);
    QCOMPARE(PlainVersionText(version), plain);
}

void TestStartup::caption_shows_product_and_padded_version()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // The caption is a fixed product prefix followed by the padded build version.
    QCOMPARE(form.windowTitle(), QStringLiteral("Veloranthe v.") + BuildVersionText());
    QCOMPARE(FormProbe::AppVersion(form), BuildVersionText());
    // Ties three sources to one text: the caption, the version the form keeps, and the padded
    // version of the running program file.
    QCOMPARE(PaddedVersionText(ProgramFileVersion()), BuildVersionText());
}

void TestStartup::no_saber_question_is_asked_while_the_window_is_created()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // asked before the constructor returned, so before anything could show the window
    QVERIFY(!form.isVisible());
    // No board is attached here, so the port scan finds no saber and exactly one dialog is raised.
    // The harness answers it with its default answer, which lets construction go on.
    QCOMPARE(h.dialogs.Calls.size(), 1);
    const ScriptedDialogs::Call &call = h.dialogs.Calls.front();
    QCOMPARE(call.kind, QStringLiteral("message"));
    QCOMPARE(call.caption, form.windowTitle());
    QCOMPARE(call.caption, QStringLiteral("Veloranthe v.") + BuildVersionText());
    // The %1 in the question is filled with the caption. For example, the question ends "Do you
    // wish to Start " followed by the title text and "anyway?".
    QCOMPARE(call.text, QString::fromLatin1(NoSaberQuestion).arg(form.windowTitle()));
    // The two button flags are combined, so the question offers exactly Yes and No.
    QCOMPARE(call.buttons, mbYes | mbNo);
    QVERIFY(call.type == TMsgDlgType::mtConfirmation);
}

void TestStartup::no_saber_answered_no_ends_with_code_zero()
{
    FormHarness h;
    // With the answer No, the form asks to end. The harness records the exit code in EndedWith
    // instead of leaving the test process, so the form can still be inspected afterwards.
    h.dialogs.DefaultAnswer = mrNo;
    TForm1 &form = h.Start();
    QVERIFY(h.dialogs.EndedWith.has_value());
    QCOMPARE(*h.dialogs.EndedWith, 0);
    QCOMPARE(h.dialogs.Calls.size(), 1);
    // Ending at the question leaves no port opened and nothing written to the log.
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QVERIFY(form.Memo1->Lines().isEmpty());
}

void TestStartup::no_saber_answered_yes_gives_the_initial_state()
{
    FormHarness h;
    TForm1 &form = h.Start();
    // The default answer lets start-up carry on, so no exit code is recorded.
    QVERIFY(!h.dialogs.EndedWith.has_value());

    QCOMPARE(form.labStatus->text(), QStringLiteral("No Saber Found."));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QCOMPARE(form.labBuild->text(), QStringLiteral("Build: --"));
    QCOMPARE(form.labSerial->text(), QStringLiteral("Serial: --"));
    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    QVERIFY(FormProbe::SaberPort(form).isEmpty());
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    QVERIFY(!FormProbe::BankSelected(form));
    QVERIFY(!FormProbe::ListingFiles(form));

    // Before a saber is identified, the three colour pages are hidden and only the Sounds page is
    // shown.
    QVERIFY(!form.pageControl->TabVisible(form.TabMain));
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    QVERIFY(!form.pageControl->TabVisible(form.TabClash));
    QVERIFY(form.pageControl->TabVisible(form.TabSounds));

    QVERIFY(form.GroupBanks->isEnabled());
    QVERIFY(form.pageControl->isEnabled());
    QVERIFY(form.ComboBank->isEnabled());
    QVERIFY(form.btnSendBanks->isEnabled());
    // The receive timer is already running even though no port is open.
    QVERIFY(form.TimerRX->isActive());

    // the scan emptied the port list; the design text stays
    QCOMPARE(form.ComboBox1->count(), 0);
    // An editable combo box keeps its edit text when it has no items. So the design text "--" is
    // still shown although the scan removed every port.
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("--"));
}

void TestStartup::creation_leaves_log_hidden_boxes_zero_and_previews_plain()
{
    FormHarness h;
    TForm1 &form = h.Start();

    QVERIFY(!form.miDebug->isChecked());
    QVERIFY(form.Memo1->isHidden());
    // The window keeps its design size of 1500 by 800.
    QCOMPARE(form.size(), QSize(1500, 800));

    // Twelve boxes: red, green, blue and white for each of three colour groups. Each one must read
    // "0" after creation.
    const QLineEdit *boxes[] = {form.ledCRed,  form.ledCGreen,  form.ledCBlue,  form.ledCWhite,
                                form.ledFRed,  form.ledFGreen,  form.ledFBlue,  form.ledFWhite,
                                form.ledSwRed, form.ledSwGreen, form.ledSwBlue, form.ledSwWhite};
    for (const QLineEdit *box : boxes)
        QCOMPARE(box->text(), QStringLiteral("0"));

    // A null icon means no preview has been drawn yet, so each button still shows only its
    // caption.
    for (const QPushButton *preview : {form.btnPreview1, form.btnPreview2, form.btnPreview3}) {
        QVERIFY2(preview->icon().isNull(), qPrintable(preview->objectName()));
        QCOMPARE(preview->text(), QStringLiteral("Preview"));
    }
    // no bank was selected, so setting the boxes sent nothing anywhere
    QVERIFY(form.Memo1->Lines().isEmpty());
}

void TestStartup::hidden_items_stay_hidden_whatever_the_preferences_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<bool>("show255");
    QTest::addColumn<bool>("autoPreview");

    // Auto preview defaults to on and the other two default to off. The rows cover the defaults
    // and both advanced cases.
    QTest::newRow("defaults") << false << false << true;
    QTest::newRow("advanced options on") << true << false << false;
    QTest::newRow("advanced and raw display") << true << true << true;
}

void TestStartup::hidden_items_stay_hidden_whatever_the_preferences()
{
    QFETCH(bool, advanced);
    QFETCH(bool, show255);
    QFETCH(bool, autoPreview);

    FormHarness h;
    StorePreference(QStringLiteral("AdvancedOptions"), advanced);
    StorePreference(QStringLiteral("Show255"), show255);
    StorePreference(QStringLiteral("AutoPreview"), autoPreview);
    TForm1 &form = h.Start();

    // These four items stay hidden for every combination of preferences.
    for (const QAction *item : {form.miExit, form.miLoadFirmware, form.miCheckFirmwareNow, form.miCheckOnConnect})
        QVERIFY2(!item->isVisible(), qPrintable(item->objectName()));
    // The manual-command item and the 0-255 item are shown only when advanced options are on.
    // Their check marks follow the stored preferences.
    QCOMPARE(form.miSendCommand->isVisible(), advanced);
    QCOMPARE(form.miRGBW255->isVisible(), advanced);
    QCOMPARE(form.miAdvancedOptions->isChecked(), advanced);
    QCOMPARE(form.miRGBW255->isChecked(), show255);
    QCOMPARE(form.miAutoPreview->isChecked(), autoPreview);
}

void TestStartup::menu_bar_holds_the_menus_in_order()
{
    FormHarness h;
    TForm1 &form = h.Start();

    QStringList titles;
    QStringList names;
    // Each entry in the menu bar is the action of one menu, and menu() gives the menu it opens.
    for (const QAction *action : form.menuBar()->actions()) {
        titles << action->text();
        names << action->menu()->objectName();
    }
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Connect", "&Tools", "&Help"}));
    QCOMPARE(names, (QStringList{"menuFile", "MenuItem2", "menuConnect", "menuTools", "menuHelp"}));

    QCOMPARE(ActionNames(form.menuFile->actions()),
             (QStringList{"miSaveBank", "miLoadBank", "MenuItem1", "miSaveAll", "miLoadAll", "miSep10", "miExit"}));
    QCOMPARE(ActionNames(form.MenuItem2->actions()),
             (QStringList{"miCopyBuild", "miCopySerial", "miCopyDebug", "MenuItem6", "miCopyColour", "miPasteColour"}));
    QCOMPARE(ActionNames(form.menuConnect->actions()),
             (QStringList{"miRescan", "miSep13", "miOpenPort", "miClosePort"}));
    QCOMPARE(ActionNames(form.menuTools->actions()),
             (QStringList{"miDebug", "miExtraDebugInfo", "miClearLog", "MenuItem3", "miAutoPreview",
                          "miAdvancedOptions", "miSendCommand", "miRGBW255", "N1", "miCheckOnConnect",
                          "miCheckFirmwareNow", "miLoadFirmware"}));
    QCOMPARE(ActionNames(form.menuHelp->actions()),
             (QStringList{"miCheckUpdate", "N2", "miHelp", "miLicence", "miAbout"}));
}

void TestStartup::menu_items_as_designed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("shortcut");

    // Three helpers build rows. item makes a plain command, check makes a checkable item with its
    // check state, and separator makes a row with an empty caption and no shortcut that is always
    // visible. When not given, visible and enabled default to true.
    auto item = [](const char *name, const char *caption, const char *shortcut, bool visible = true,
                   bool enabled = true) {
        QTest::newRow(name) << name << caption << false << false << false << visible << enabled << shortcut;
    };
    auto check = [](const char *name, const char *caption, const char *shortcut, bool checked, bool visible,
                    bool enabled = true) {
        QTest::newRow(name) << name << caption << false << true << checked << visible << enabled << shortcut;
    };
    auto separator = [](const char *name, bool enabled = true) {
        QTest::newRow(name) << name << "" << true << false << false << true << enabled << "";
    };

    item("miSaveBank", "Save Current Editor &Bank", "Ctrl+Shift+S");
    item("miLoadBank", "&Load Current Editor Bank", "Ctrl+Shift+O");
    separator("MenuItem1");
    item("miSaveAll", "Save &All Settings from Saber", "Ctrl+S");
    item("miLoadAll", "L&oad All Settings into Saber", "Ctrl+O");
    // This separator is the only one that is disabled.
    separator("miSep10", false);
    // keeps the design's Control key
    item("miExit", "E&xit", "Meta+Q", false);

    item("miCopyBuild", "Copy &Firmware Build No.", "");
    item("miCopySerial", "Copy Saber &Serial No.", "");
    item("miCopyDebug", "Copy &Debug Log", "");
    separator("MenuItem6");
    item("miCopyColour", "&Copy Colour", "Ctrl+C");
    item("miPasteColour", "&Paste Colour", "Ctrl+V");

    item("miRescan", "&Re-Scan for Ports", "Ctrl+R");
    separator("miSep13");
    // Open and Close are both hidden and disabled in the design.
    item("miOpenPort", "&Open", "", false, false);
    item("miClosePort", "&Close", "", false, false);

    check("miDebug", "Show &Debug Log", "Ctrl+D", false, true);
    check("miExtraDebugInfo", "Show E&xtra Debug Info", "", false, false);
    item("miClearLog", "&Clear Debug Log", "Ctrl+Shift+C", false);
    separator("MenuItem3");
    check("miAutoPreview", "Auto &Preview", "", true, true);
    check("miAdvancedOptions", "Show &Advanced Options", "", false, true);
    item("miSendCommand", "Send &Manual Command to Saber", "Ctrl+N", false);
    check("miRGBW255", "Show Values as 0-255 (off=as %age)", "", false, false);
    separator("N1");
    // Checking firmware on connect is hidden, unchecked and disabled.
    check("miCheckOnConnect", "C&heck Firmware on Connect", "", false, false, false);
    item("miCheckFirmwareNow", "Chec&k Firmware Online", "Ctrl+M", false);
    item("miLoadFirmware", "Update &Firmware from File", "Ctrl+F", false);

    item("miCheckUpdate", "&Check for App Update", "Ctrl+A");
    separator("N2");
    item("miHelp", "&Help", "Ctrl+F1");
    item("miLicence", "&Licence", "Ctrl+I");
    item("miAbout", "&About", "Ctrl+Shift+F1");
}

void TestStartup::menu_items_as_designed()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, separator);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QString, shortcut);

    // a fresh preference store: every preference reads its default
    FormHarness h;
    TForm1 &form = h.Start();
    // findChild searches every descendant by object name. A missing item fails here instead of
    // failing on a null pointer later.
    QAction *action = form.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->isSeparator(), separator);
    QCOMPARE(action->isCheckable(), checkable);
    QCOMPARE(action->isChecked(), checked);
    QCOMPARE(action->isVisible(), visible);
    QCOMPARE(ShortcutText(action), shortcut);
    // no item moves into the macOS application menu by what its caption says
    QCOMPARE(action->menuRole(), QAction::NoRole);
    // Qt reports a hidden item as disabled; its own enabled state shows once it is shown
    action->setVisible(true);
    // This checks the item's own enabled flag, now that it has been made visible.
    QCOMPARE(action->isEnabled(), enabled);
}

void TestStartup::popup_menu_items()
{
    FormHarness h;
    TForm1 &form = h.Start();

    // The popup holds exactly three plain, visible and enabled commands, with no separator.
    QCOMPARE(ActionNames(form.PopupMenu1->actions()), (QStringList{"CopyFirmware", "CopySerial", "Cancel"}));
    QCOMPARE(form.CopyFirmware->text(), QStringLiteral("Copy Firmware Build No."));
    QCOMPARE(form.CopySerial->text(), QStringLiteral("Copy Serial No."));
    QCOMPARE(form.Cancel->text(), QStringLiteral("Cancel"));
    for (const QAction *action : form.PopupMenu1->actions()) {
        QVERIFY(!action->isSeparator());
        QVERIFY(!action->isCheckable());
        QVERIFY(action->isVisible());
        QVERIFY(action->isEnabled());
        QCOMPARE(action->menuRole(), QAction::NoRole);
    }
    // the two info labels open it
    QCOMPARE(form.labBuild->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(form.labSerial->contextMenuPolicy(), Qt::CustomContextMenu);
}

void TestStartup::timers_run_from_creation()
{
    FormHarness h;
    TForm1 &form = h.Start();

    // Both timers repeat and are started during construction, before the window is shown: the
    // receive timer every 150 ms and the other timer every 2000 ms.
    QCOMPARE(form.TimerRX->interval(), 150);
    QVERIFY(form.TimerRX->isActive());
    QVERIFY(!form.TimerRX->isSingleShot());
    QCOMPARE(form.Timer1->interval(), 2000);
    QVERIFY(form.Timer1->isActive());
    QVERIFY(!form.Timer1->isSingleShot());
}

void TestStartup::design_captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");

    // Each row gives a control, the text it shows and whether it is enabled. Of these controls,
    // only the upload button starts disabled.
    QTest::newRow("GroupPort") << "GroupPort" << "Port" << true;
    QTest::newRow("Label1") << "Label1" << "Serial Port" << true;
    QTest::newRow("ComboBox1") << "ComboBox1" << "--" << true;
    QTest::newRow("labStatus") << "labStatus" << "No Saber Found." << true;
    QTest::newRow("btnDisconnect") << "btnDisconnect" << "Connect" << true;
    QTest::newRow("GroupBanks") << "GroupBanks" << "Colour Banks" << true;
    QTest::newRow("Label3") << "Label3" << "Active Colour Bank" << true;
    QTest::newRow("btnSendBanks") << "btnSendBanks" << "Write Bank to Saber" << true;
    QTest::newRow("btnResetColours") << "btnResetColours" << "Reset All Colours" << true;
    QTest::newRow("btnUpload") << "btnUpload" << "Upload Files" << false;
    QTest::newRow("InfoBank") << "InfoBank" << "Info" << true;
    QTest::newRow("labBuild") << "labBuild" << "Build: --" << true;
    QTest::newRow("labSerial") << "labSerial" << "Serial: --" << true;
}

void TestStartup::design_captions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);

    FormHarness h;
    TForm1 &form = h.Start();
    // The control is found by object name, whatever its type. ControlText then picks the caption
    // that fits that kind of control.
    const QWidget *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(ControlText(control), caption);
    QCOMPARE(control->isEnabled(), enabled);
}

void TestStartup::bank_list_holds_the_design_banks()
{
    FormHarness h;
    TForm1 &form = h.Start();

    // The bank list only allows choosing from its items. The port list is editable, so a port name
    // can be typed in.
    QVERIFY(!form.ComboBank->isEditable());
    QVERIFY(form.ComboBox1->isEditable());
    QStringList items;
    for (int i = 0; i < form.ComboBank->count(); ++i)
        items << form.ComboBank->itemText(i);
    // Eight banks, numbered 0 to 7, are listed in design order with their design names, and the
    // first bank is selected.
    QCOMPARE(items, (QStringList{"0 [Red]", "1 [Green]", "2 [Blue]", "3 [Yellow]", "4 [Acqua]", "5 [Purple]",
                                 "6 [Orange]", "7 [White]"}));
    QCOMPARE(form.ComboBank->currentIndex(), 0);
}

void TestStartup::pages_in_order_with_captions()
{
    FormHarness h;
    TForm1 &form = h.Start();

    QCOMPARE(form.pageControl->count(), 4);
    const QWidget *pages[] = {form.TabMain, form.TabSwing, form.TabClash, form.TabSounds};
    const char *captions[] = {"Main Colour", "Swing Colour", "Clash Colour", "Sounds"};
    for (int i = 0; i < 4; ++i) {
        // Comparing page pointers checks that each page sits at its design position, not only that
        // the captions match.
        QCOMPARE(form.pageControl->widget(i), pages[i]);
        QCOMPARE(form.pageControl->tabText(i), QString::fromLatin1(captions[i]));
    }
}

void TestStartup::debug_log_design()
{
    FormHarness h;
    TForm1 &form = h.Start();

    QVERIFY(form.Memo1->isReadOnly());
    QCOMPARE(form.Memo1->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(form.Memo1->Lines().isEmpty());
    QVERIFY(form.Memo1->toPlainText().isEmpty());

    // a long line, a path without blanks included, wraps at the panel's width
    form.Memo1->setVisible(true);
    // The window is shown and exposed so the log has a real laid-out width. Wrapping depends on
    // that width.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 300 characters with no blank after the "/" means the line can only wrap by breaking inside
    // one long word.
    const QString line = QStringLiteral("Port open failed: /") + QString(300, QLatin1Char('x'));
    form.Memo1->AppendLine(line);
    // QTRY_VERIFY polls until the layout has run. More than three shown rows for the last line
    // proves that the single line wrapped.
    QTRY_VERIFY(form.Memo1->ShownRows(form.Memo1->LineCount() - 1) > 3);
    QCOMPARE(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A horizontal scroll range of zero means nothing runs past the right edge.
    QCOMPARE(form.Memo1->horizontalScrollBar()->maximum(), 0);
    // Wrapping changes only how the line is shown. The stored lines still hold the one line as it
    // was appended.
    QCOMPARE(form.Memo1->Lines(), QStringList{line});
}

void TestStartup::exit_item_closes_the_window()
{
    FormHarness h;
    TForm1 &form = h.Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // hidden, but still the command that closes the window
    form.miExit->trigger();
    // Triggering the hidden item still runs its command and hides the window.
    QVERIFY(!form.isVisible());
}

void TestStartup::destroy_releases_the_link_and_shows_closed_state_data()
{
    QTest::addColumn<bool>("withBoard");
    // One row runs with no board, so no link object exists. The other row has a board that answers
    // the version query.
    QTest::newRow("no link object") << false;
    QTest::newRow("identified board") << true;
}

void TestStartup::destroy_releases_the_link_and_shows_closed_state()
{
    QFETCH(bool, withBoard);

    FormHarness h;
    // The attached board replies to "V?" with a version line, which lets the form identify it
    // during start-up.
    if (withBoard)
        h.AttachBoard().Answer("V?", "V=1.9.16\n");
    TForm1 &form = h.Start();
    if (withBoard) {
        QVERIFY(h.WaitIdentified());
        QVERIFY(FormProbe::SerialPort(form) != nullptr);
    }
    const QString build = form.labBuild->text();
    const QString serial = form.labSerial->text();
    const QString saber = FormProbe::SaberPort(form);
    // The queue and the buffer are filled first, so the test can see that destruction empties
    // them.
    FormProbe::CommandQueue(form) << QStringLiteral("B?");
    FormProbe::SettingsBuffer(form) << QStringLiteral("c0=1,2,3,4");

    const QString terminal = withBoard ? h.Board().SlavePath() : QString();
    // While the link is up, the terminal is open twice. After destruction it is open once, which
    // shows the form closed its own handle.
    if (withBoard)
        QCOMPARE(OpenCount(terminal), 2);

    // The destroy handler is called directly, with the form as its sender, before the window
    // itself is destroyed.
    form.FormDestroy(&form);

    QVERIFY(FormProbe::SerialPort(form) == nullptr);
    if (withBoard)
        QCOMPARE(OpenCount(terminal), 1);
    QVERIFY(!form.TimerRX->isActive());
    QCOMPARE(form.labStatus->text(), QStringLiteral("Disconnected"));
    QCOMPARE(form.btnDisconnect->text(), QStringLiteral("Connect"));
    QVERIFY(!form.GroupBanks->isEnabled());
    // isEnabledTo stops at GroupBanks, so it checks the page control's own state and not just the
    // state it inherits from the disabled group.
    QVERIFY(!form.pageControl->isEnabledTo(form.GroupBanks));
    QVERIFY(!form.pageControl->TabVisible(form.TabMain));
    QVERIFY(!form.pageControl->TabVisible(form.TabSwing));
    QVERIFY(!form.pageControl->TabVisible(form.TabClash));
    QVERIFY(FormProbe::CommandQueue(form).isEmpty());
    QVERIFY(FormProbe::SettingsBuffer(form).isEmpty());
    // closing keeps what the link had shown
    QCOMPARE(form.labBuild->text(), build);
    QCOMPARE(form.labSerial->text(), serial);
    QCOMPARE(FormProbe::SaberPort(form), saber);

    // the window's own destruction afterwards finds nothing left to release
    h.Stop();
}

// QTEST_MAIN creates the QApplication and runs every private slot as a test. The moc include is
// needed because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
