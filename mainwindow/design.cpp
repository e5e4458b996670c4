// The window as designed: every control, menu and timer with its design
// caption and state, and the wiring of the events to their handlers.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTimer>

#include "mainwindow/entrysizes.h"
#include "mainwindow/form1.h"
#include "platform/errorbox.h"

namespace {

// Creates the action with owner as its Qt parent, so it is deleted with the window, and adds it to
// menu. The default empty key sequence leaves the item without a shortcut. ApplicationShortcut
// lets a shortcut fire while any window of the application has focus, not only the main window.
QAction *Item(QWidget *owner, QMenu *menu, const char *name, const QString &caption,
              const QKeySequence &shortcut = {})
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
    // no item moves to the macOS application menu by its caption
    action->setMenuRole(QAction::NoRole);
    menu->addAction(action);
    return action;
}

// Goes through Item so a separator is named and owned like any other entry. Its empty caption is
// never shown, because setSeparator makes Qt draw the entry as a line.
QAction *Separator(QWidget *owner, QMenu *menu, const char *name)
{
    QAction *action = Item(owner, menu, name, QString());
    action->setSeparator(true);
    return action;
}

// Qt's automatic toggle on a checkable item is undone again in ConnectHandlers' onMenu, so the
// handler alone decides the mark.
QAction *CheckItem(QWidget *owner, QMenu *menu, const char *name, const QString &caption,
                   const QKeySequence &shortcut = {})
{
    QAction *action = Item(owner, menu, name, caption, shortcut);
    action->setCheckable(true);
    return action;
}

// The design's shortcuts use the Control key itself, which Qt calls Meta on macOS.
QKeySequence Control(Qt::Key key, Qt::KeyboardModifiers extra = {})
{
    // extra is OR-ed with Meta. For example, Control(Qt::Key_S, Qt::ShiftModifier) gives
    // Meta+Shift+S.
    return QKeySequence(QKeyCombination(Qt::MetaModifier | extra, key));
}

// Returns the same pointer with its own type, so a new expression can be named and stored in one
// assignment. The name set here is the one QObject::findChild matches.
template <class W>
W *Named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

// Builds the menus, the popup and the timers first, then the central widget's groups with fixed
// pixel geometry. The order inside matters: the tabs are added to pageControl before
// CreateColourPage runs, because it reads each page's tab text. TabSounds exists before
// CreateSoundsPage fills it. Memo1 is placed in the Info group below the two labels, which end at
// y 48.
void TForm1::CreateDesign()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Veloranthe"));

    // ---- main menu ----
    QMenuBar *bar = menuBar();
    // addMenu gives the bar ownership of the menu. The ampersand makes F the menu's mnemonic.
    menuFile = Named(bar->addMenu(QStringLiteral("&File")), "menuFile");
    miSaveBank = Item(this, menuFile, "miSaveBank", QStringLiteral("Save Current Editor &Bank"),
                      Control(Qt::Key_S, Qt::ShiftModifier));
    miLoadBank = Item(this, menuFile, "miLoadBank", QStringLiteral("&Load Current Editor Bank"),
                      Control(Qt::Key_O, Qt::ShiftModifier));
    MenuItem1 = Separator(this, menuFile, "MenuItem1");
    miSaveAll = Item(this, menuFile, "miSaveAll", QStringLiteral("Save &All Settings from Saber"), Control(Qt::Key_S));
    miLoadAll = Item(this, menuFile, "miLoadAll", QStringLiteral("L&oad All Settings into Saber"), Control(Qt::Key_O));
    miSep10 = Separator(this, menuFile, "miSep10");
    miSep10->setEnabled(false);
    miExit = Item(this, menuFile, "miExit", QStringLiteral("E&xit"), Control(Qt::Key_Q));

    MenuItem2 = Named(bar->addMenu(QStringLiteral("&Edit")), "MenuItem2");
    miCopyBuild = Item(this, MenuItem2, "miCopyBuild", QStringLiteral("Copy &Firmware Build No."));
    miCopySerial = Item(this, MenuItem2, "miCopySerial", QStringLiteral("Copy Saber &Serial No."));
    miCopyDebug = Item(this, MenuItem2, "miCopyDebug", QStringLiteral("Copy &Debug Log"));
    MenuItem6 = Separator(this, MenuItem2, "MenuItem6");
    miCopyColour = Item(this, MenuItem2, "miCopyColour", QStringLiteral("&Copy Colour"), Control(Qt::Key_C));
    miPasteColour = Item(this, MenuItem2, "miPasteColour", QStringLiteral("&Paste Colour"), Control(Qt::Key_V));

    menuConnect = Named(bar->addMenu(QStringLiteral("&Connect")), "menuConnect");
    miRescan = Item(this, menuConnect, "miRescan", QStringLiteral("&Re-Scan for Ports"), Control(Qt::Key_R));
    miSep13 = Separator(this, menuConnect, "miSep13");
    miOpenPort = Item(this, menuConnect, "miOpenPort", QStringLiteral("&Open"));
    // Hidden and disabled, so neither the menu nor a key can choose these two items.
    miOpenPort->setVisible(false);
    miOpenPort->setEnabled(false);
    miClosePort = Item(this, menuConnect, "miClosePort", QStringLiteral("&Close"));
    miClosePort->setVisible(false);
    miClosePort->setEnabled(false);

    menuTools = Named(bar->addMenu(QStringLiteral("&Tools")), "menuTools");
    miDebug = CheckItem(this, menuTools, "miDebug", QStringLiteral("Show &Debug Log"), Control(Qt::Key_D));
    miExtraDebugInfo = CheckItem(this, menuTools, "miExtraDebugInfo", QStringLiteral("Show E&xtra Debug Info"));
    // Qt chooses no invisible action, not even by its shortcut. For example, miClearLog's
    // Meta+Shift+C does nothing until code makes the item visible.
    miExtraDebugInfo->setVisible(false);
    miClearLog = Item(this, menuTools, "miClearLog", QStringLiteral("&Clear Debug Log"), Control(Qt::Key_C, Qt::ShiftModifier));
    miClearLog->setVisible(false);
    MenuItem3 = Separator(this, menuTools, "MenuItem3");
    miAutoPreview = CheckItem(this, menuTools, "miAutoPreview", QStringLiteral("Auto &Preview"));
    miAdvancedOptions = CheckItem(this, menuTools, "miAdvancedOptions", QStringLiteral("Show &Advanced Options"));
    miSendCommand = Item(this, menuTools, "miSendCommand", QStringLiteral("Send &Manual Command to Saber"),
                         Control(Qt::Key_N));
    miSendCommand->setVisible(false);
    miRGBW255 = CheckItem(this, menuTools, "miRGBW255", QStringLiteral("Show Values as 0-255 (off=as %age)"));
    miRGBW255->setVisible(false);
    N1 = Separator(this, menuTools, "N1");
    miCheckOnConnect = CheckItem(this, menuTools, "miCheckOnConnect", QStringLiteral("C&heck Firmware on Connect"));
    miCheckOnConnect->setVisible(false);
    miCheckOnConnect->setEnabled(false);
    miCheckFirmwareNow = Item(this, menuTools, "miCheckFirmwareNow", QStringLiteral("Chec&k Firmware Online"),
                              Control(Qt::Key_M));
    miLoadFirmware = Item(this, menuTools, "miLoadFirmware", QStringLiteral("Update &Firmware from File"),
                          Control(Qt::Key_F));

    menuHelp = Named(bar->addMenu(QStringLiteral("&Help")), "menuHelp");
    miCheckUpdate = Item(this, menuHelp, "miCheckUpdate", QStringLiteral("&Check for App Update"), Control(Qt::Key_A));
    N2 = Separator(this, menuHelp, "N2");
    miHelp = Item(this, menuHelp, "miHelp", QStringLiteral("&Help"), Control(Qt::Key_F1));
    miLicence = Item(this, menuHelp, "miLicence", QStringLiteral("&Licence"), Control(Qt::Key_I));
    miAbout = Item(this, menuHelp, "miAbout", QStringLiteral("&About"), Control(Qt::Key_F1, Qt::ShiftModifier));

    // Parented to the window but not placed in the bar. It is only shown from the Build and Serial
    // labels' context menus.
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    CopyFirmware = Item(this, PopupMenu1, "CopyFirmware", QStringLiteral("Copy Firmware Build No."));
    CopySerial = Item(this, PopupMenu1, "CopySerial", QStringLiteral("Copy Serial No."));
    Cancel = Item(this, PopupMenu1, "Cancel", QStringLiteral("Cancel"));

    // ---- timers: both run from creation on ----
    TimerRX = Named(new QTimer(this), "TimerRX");
    // The interval is in milliseconds. ConnectHandlers runs TimerRXTimer on each timeout.
    TimerRX->setInterval(150);
    Timer1 = Named(new QTimer(this), "Timer1");
    Timer1->setInterval(2000);

    auto *central = Named(new QWidget(this), "Form1Client");
    // setCentralWidget hands the widget to the main window. The groups below are placed on it by
    // absolute geometry, with no layout.
    setCentralWidget(central);

    // ---- port row ----
    auto *portGroup = Named(new TGroupBox(QStringLiteral("Port"), central), "GroupPort");
    GroupPort = portGroup;
    GroupPort->setGeometry(5, 4, 790, 55);
    // The row's controls are children of portGroup->Client(), so their geometry counts from that
    // widget's top-left corner, not from the group's frame.
    Label1 = Named(new QLabel(QStringLiteral("Serial Port"), portGroup->Client()), "Label1");
    Label1->setGeometry(8, 4, 74, 24);
    ComboBox1 = Named(new QComboBox(portGroup->Client()), "ComboBox1");
    // Typing is allowed, but NoInsert keeps a typed text out of the list.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // A port is opened when the user picks it from the list, not when a typed
    // text happens to match an entry as the box loses focus.
    ComboBox1->setCompleter(nullptr);
    // A null slot removes every connection from the edit's editingFinished to the combo box
    // itself. After that, only picking an entry emits activated, which ConnectHandlers binds to
    // ComboBox1Select.
    QObject::disconnect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, ComboBox1, nullptr);
    // The list starts with the single entry "--", and the edit box shows the same text.
    ComboBox1->addItem(QStringLiteral("--"));
    ComboBox1->setEditText(QStringLiteral("--"));
    ComboBox1->setGeometry(84, 4, 100, 24);
    // A reader speaks a combo box's label through the relation its buddy
    // gives (Qt names the box itself by its value); the edit box inside takes
    // no name from a label.
    Label1->setBuddy(ComboBox1);
    // The inner edit box gets the label's caption, "Serial Port", as its accessible name.
    ComboBox1->lineEdit()->setAccessibleName(Label1->text());
    labStatus = Named(new QLabel(QStringLiteral("No Saber Found."), portGroup->Client()), "labStatus");
    labStatus->setGeometry(196, 4, 220, 24);
    btnDisconnect = Named(new QPushButton(QStringLiteral("Connect"), portGroup->Client()), "btnDisconnect");
    btnDisconnect->setGeometry(654, 0, 120, 30);

    // ---- info ----
    auto *infoGroup = Named(new TGroupBox(QStringLiteral("Info"), central), "InfoBank");
    InfoBank = infoGroup;
    InfoBank->setGeometry(512, 71, 278, 349);
    // TClickLabel's Clicked signal is bound to labBuildClick and labSerialClick in
    // ConnectHandlers.
    labBuild = Named(new TClickLabel(QStringLiteral("Build: --"), infoGroup->Client()), "labBuild");
    labBuild->setGeometry(3, 4, 260, 20);
    labSerial = Named(new TClickLabel(QStringLiteral("Serial: --"), infoGroup->Client()), "labSerial");
    labSerial->setGeometry(3, 28, 260, 20);
    // The casts give the braced list one element type, which a range-for over an initializer list
    // requires.
    for (QLabel *label : {static_cast<QLabel *>(labBuild), static_cast<QLabel *>(labSerial)}) {
        // they show what the board sent, never as markup
        label->setTextFormat(Qt::PlainText);
        // CustomContextMenu makes Qt emit customContextMenuRequested with the click point in the
        // label's coordinates. mapToGlobal converts that point to screen coordinates for popup.
        // label is captured by value, so each lambda keeps its own label.
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this,
                [this, label](const QPoint &at) { PopupMenu1->popup(label->mapToGlobal(at)); });
    }

    // ---- colour banks ----
    auto *banksGroup = Named(new TGroupBox(QStringLiteral("Colour Banks"), central), "GroupBanks");
    GroupBanks = banksGroup;
    GroupBanks->setGeometry(5, 71, 502, 349);
    Label3 = Named(new QLabel(QStringLiteral("Active Colour Bank"), banksGroup->Client()), "Label3");
    Label3->setGeometry(8, 4, 110, 24);
    ComboBank = Named(new QComboBox(banksGroup->Client()), "ComboBank");
    // The entry's position in the list runs 0 to 7, matching the number each caption starts with.
    ComboBank->addItems({QStringLiteral("0 [Red]"), QStringLiteral("1 [Green]"), QStringLiteral("2 [Blue]"),
                         QStringLiteral("3 [Yellow]"), QStringLiteral("4 [Acqua]"), QStringLiteral("5 [Purple]"),
                         QStringLiteral("6 [Orange]"), QStringLiteral("7 [White]")});
    ComboBank->setCurrentIndex(0);
    ComboBank->setGeometry(120, 4, 111, 24);
    Label3->setBuddy(ComboBank);

    // The four pages are added as tabs here, before they are filled. CreateColourPage needs each
    // page's tab text, and indexOf finds only a page that is already in the control.
    pageControl = Named(new TPageControl(banksGroup->Client()), "pageControl");
    pageControl->setGeometry(8, 32, 486, 174);
    TabMain = Named(new QWidget, "TabMain");
    TabSwing = Named(new QWidget, "TabSwing");
    TabClash = Named(new QWidget, "TabClash");
    TabSounds = Named(new QWidget, "TabSounds");
    pageControl->addTab(TabMain, QStringLiteral("Main Colour"));
    pageControl->addTab(TabSwing, QStringLiteral("Swing Colour"));
    pageControl->addTab(TabClash, QStringLiteral("Clash Colour"));
    pageControl->addTab(TabSounds, QStringLiteral("Sounds"));

    // These arrays are refilled by each CreateColourPage call. Each page's Named assignments must
    // therefore follow its own call, before the next call overwrites the pointers.
    QSlider *bars[4];
    QLineEdit *boxes[4];
    QLabel *labels[4];
    // Here boxLeft is 4 and barLeft 92. The swing page uses 8 and 92, and the clash page 8 and 96.
    // The button, preview and write pointers are filled in through the reference parameters.
    CreateColourPage(TabMain, QStringLiteral("Color"), 4, 92, bars, boxes, labels, ColorButtonMain,
                     QStringLiteral("Pk Main "), btnPreview1, btnSend1, QStringLiteral("Write Main to Saber"));
    trackCRed = Named(bars[0], "trackCRed");
    TrackCGreen = Named(bars[1], "TrackCGreen");
    TrackCBlue = Named(bars[2], "TrackCBlue");
    TrackCWhite = Named(bars[3], "TrackCWhite");
    ledCRed = Named(boxes[0], "ledCRed");
    ledCGreen = Named(boxes[1], "ledCGreen");
    ledCBlue = Named(boxes[2], "ledCBlue");
    ledCWhite = Named(boxes[3], "ledCWhite");
    labColourRed = Named(labels[0], "labColourRed");
    labColourGreen = Named(labels[1], "labColourGreen");
    labColourBlue = Named(labels[2], "labColourBlue");
    labColourWhite = Named(labels[3], "labColourWhite");
    // CreateColourPage leaves its buttons unnamed, so they are named here.
    Named(ColorButtonMain, "ColorButtonMain");
    Named(btnPreview1, "btnPreview1");
    Named(btnSend1, "btnSend1");

    // The swing page is built in full, although its tab is hidden further down.
    CreateColourPage(TabSwing, QStringLiteral("Swing"), 8, 92, bars, boxes, labels, ColorButtonSwing,
                     QStringLiteral("Pk Swing "), btnPreview3, btnSend3, QStringLiteral("Write Swing to Saber"));
    trackSwRed = Named(bars[0], "trackSwRed");
    TrackSwGreen = Named(bars[1], "TrackSwGreen");
    TrackSwBlue = Named(bars[2], "TrackSwBlue");
    TrackSwWhite = Named(bars[3], "TrackSwWhite");
    ledSwRed = Named(boxes[0], "ledSwRed");
    ledSwGreen = Named(boxes[1], "ledSwGreen");
    ledSwBlue = Named(boxes[2], "ledSwBlue");
    ledSwWhite = Named(boxes[3], "ledSwWhite");
    labSwingRed = Named(labels[0], "labSwingRed");
    labSwingGreen = Named(labels[1], "labSwingGreen");
    labSwingBlue = Named(labels[2], "labSwingBlue");
    labSwingWhite = Named(labels[3], "labSwingWhite");
    Named(ColorButtonSwing, "ColorButtonSwing");
    Named(btnPreview3, "btnPreview3");
    Named(btnSend3, "btnSend3");

    CreateColourPage(TabClash, QStringLiteral("Clash"), 8, 96, bars, boxes, labels, ColorButtonClash,
                     QStringLiteral("Pk Clash"), btnPreview2, btnSend2, QStringLiteral("Write Clash to Saber"));
    trackFRed = Named(bars[0], "trackFRed");
    TrackFGreen = Named(bars[1], "TrackFGreen");
    TrackFBlue = Named(bars[2], "TrackFBlue");
    TrackFWhite = Named(bars[3], "TrackFWhite");
    ledFRed = Named(boxes[0], "ledFRed");
    ledFGreen = Named(boxes[1], "ledFGreen");
    ledFBlue = Named(boxes[2], "ledFBlue");
    ledFWhite = Named(boxes[3], "ledFWhite");
    labClashRed = Named(labels[0], "labClashRed");
    labClashGreen = Named(labels[1], "labClashGreen");
    labClashBlue = Named(labels[2], "labClashBlue");
    labClashWhite = Named(labels[3], "labClashWhite");
    Named(ColorButtonClash, "ColorButtonClash");
    Named(btnPreview2, "btnPreview2");
    Named(btnSend2, "btnSend2");

    CreateSoundsPage();

    // the Sounds page is the active page and the swing tab hidden, as designed
    pageControl->SetActivePage(TabSounds);
    pageControl->SetTabVisible(TabSwing, false);

    // y 274 lies below pageControl, which spans y 32 to 206 in the group's client.
    btnSendBanks =
        Named(new QPushButton(QStringLiteral("Write Bank to Saber"), banksGroup->Client()), "btnSendBanks");
    btnSendBanks->setGeometry(337, 274, 145, 35);
    btnResetColours =
        Named(new QPushButton(QStringLiteral("Reset All Colours"), banksGroup->Client()), "btnResetColours");
    btnResetColours->setGeometry(8, 274, 130, 35);

    // ---- debug log ----
    Memo1 = Named(new TMemo(infoGroup->Client()), "Memo1");
    Memo1->setGeometry(3, 52, 268, 247);
    Memo1->setAccessibleName(QStringLiteral("Debug Log"));
}

// Each of the four rows sits 40 pixels below the last. The caption is at the row's top and is 16
// high; the box is at top + 16 and 24 high, so it ends exactly where the next caption starts. For
// example, row 1 has its caption at y 40, its box at 56 to 80 and its bar at 55 to 80. The labels
// get no text here.
void TForm1::CreateColourPage(QWidget *page, const QString &rowCaption, int boxLeft, int barLeft, QSlider *(&bars)[4],
                              QLineEdit *(&boxes)[4], QLabel *(&labels)[4], TColorButton *&button,
                              const QString &buttonCaption, QPushButton *&preview, QPushButton *&write,
                              const QString &writeCaption)
{
    // One validator, owned by the page, serves all four boxes. It accepts any run of ASCII digits,
    // the empty string included. The 0 to 255 range is held only by the bars.
    auto *digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), page);
    const char *const channels[] = {"Red", "Green", "Blue", "White"};
    // The page must already be a tab. If it is not, indexOf gives -1 and tabText gives an empty
    // string.
    const QString pageName = pageControl->tabText(pageControl->indexOf(page));
    for (int row = 0; row < 4; ++row) {
        const int top = row * 40;
        labels[row] = new QLabel(page);
        labels[row]->setGeometry(boxLeft, top, 240, 16);
        // a box 40 high would cover the next row's caption; 24 shows one line of digits
        boxes[row] = new QLineEdit(page);
        boxes[row]->setAlignment(Qt::AlignRight);
        boxes[row]->setValidator(digitsOnly);
        boxes[row]->setGeometry(boxLeft, top + 16, 80, 24);
        bars[row] = new QSlider(Qt::Horizontal, page);
        bars[row]->setRange(0, 255);
        bars[row]->setValue(0);
        bars[row]->setGeometry(barLeft, top + 15, 145, 25);
        // A screen reader names the row's box and bar by the caption above
        // them without the display mode, which the caption shows and changes;
        // the page's name tells the pages' rows apart. The label stays the
        // box's buddy, so its whole caption is tied to the box.
        labels[row]->setBuddy(boxes[row]);
        // For example, the main page's first row is named "Color Red" and described as "Main
        // Colour".
        const QString name = rowCaption + QLatin1Char(' ') + QLatin1String(channels[row]);
        for (QWidget *control : {static_cast<QWidget *>(boxes[row]), static_cast<QWidget *>(bars[row])}) {
            control->setAccessibleName(name);
            control->setAccessibleDescription(pageName);
        }
    }
    // The colour button, Preview and the write button sit to the right of the rows. The write
    // button is at y 120, level with the last row.
    button = new TColorButton(buttonCaption, page);
    button->setGeometry(253, 12, 95, 40);
    preview = new QPushButton(QStringLiteral("Preview"), page);
    preview->setGeometry(380, 12, 90, 40);
    write = new QPushButton(writeCaption, page);
    write->setGeometry(315, 120, 155, 35);
}

// Column holds references to the member pointers, so the loop's assignments set chOn, labOn and
// the rest directly.
void TForm1::CreateSoundsPage()
{
    struct Column {
        TCheckListBox *&list;
        QLabel *&label;
        const char *listName;
        const char *labelName;
        const char *caption;
    };
    const Column columns[] = {
        {chOn, labOn, "chOn", "labOn", "On Sounds"},
        {chOff, labOff, "chOff", "labOff", "Off Sounds"},
        {chHum, labHum, "chHum", "labHum", "Hum Sounds"},
        {chSwing, labSwing, "chSwing", "labSwing", "Swing Sounds"},
        {chClash, labClash, "chClash", "labClash", "Clash Sounds"},
        {chSmoothA, labSmoothA, "chSmoothA", "labSmoothA", "Smooth Swing A"},
        {chSmoothB, labSmoothB, "chSmoothB", "labSmoothB", "Smooth Swing B"},
    };
    // the layout places the columns; the design fixes the first row's tops
    int left = 16;
    // Seven columns 120 pixels apart, starting at 16. For example, the third column's caption and
    // list start at x 256.
    for (const Column &column : columns) {
        column.label = Named(new QLabel(QLatin1String(column.caption), TabSounds), column.labelName);
        column.label->setGeometry(left, 8, 120, 16);
        // Each list is 88 wide, under a 120-wide caption at y 8, and starts at y 32.
        column.list = Named(new TCheckListBox(TabSounds), column.listName);
        column.list->setGeometry(left, 32, 88, 100);
        // a list view takes neither its name nor a label relation from a buddy label
        column.list->setAccessibleName(column.label->text());
        new TEntrySizes(column.list);
        left += 120;
    }
    btnRefreshLists = Named(new QPushButton(QStringLiteral("Refresh Lists"), TabSounds), "btnRefreshLists");
    btnRefreshLists->setGeometry(376, 0, 90, 40);
    btnUpload = Named(new QPushButton(QStringLiteral("Upload Files"), TabSounds), "btnUpload");
    btnUpload->setGeometry(376, 56, 90, 40);
    // Upload starts disabled.
    btnUpload->setEnabled(false);
    btnDeleteFiles = Named(new QPushButton(QStringLiteral("Delete Files"), TabSounds), "btnDeleteFiles");
    btnDeleteFiles->setGeometry(376, 112, 90, 40);
}

// Every handler has the form member(QObject *sender), and each binding passes the widget or action
// that fired. Each of the three helpers copies the widget pointer and the handler into the slot
// lambda. The inner [&] lambda then refers to those copies, which live only while the slot runs.
// With this as the context object, Qt drops every connection when the form is destroyed.
void TForm1::ConnectHandlers()
{
    using Handler = void (TForm1::*)(QObject *);
    auto onClick = [this](QPushButton *button, Handler handler) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] {
            Guarded([&] { (this->*handler)(button); });
        });
    };
    // A checkable item flips its own mark in its handler, so Qt's automatic
    // toggle is undone before the handler runs.
    auto onMenu = [this](QAction *action, Handler handler) {
        connect(action, &QAction::triggered, this, [this, action, handler] {
            // QSignalBlocker keeps the undoing setChecked from emitting toggled. For example, an
            // unchecked item that is clicked is checked by Qt, set back to unchecked here, and
            // then marked by its handler if it chooses.
            if (action->isCheckable()) {
                const QSignalBlocker block(action);
                action->setChecked(!action->isChecked());
            }
            Guarded([&] { (this->*handler)(action); });
        });
    };
    auto onBar = [this](QSlider *bar, Handler handler) {
        // valueChanged also fires when code calls setValue, so these handlers run for programmatic
        // changes as well as for dragging.
        connect(bar, &QSlider::valueChanged, this, [this, bar, handler] {
            Guarded([&] { (this->*handler)(bar); });
        });
    };

    // every failure of a board's line is logged, and boxed while none of them is open
    connect(TimerRX, &QTimer::timeout, this, [this] {
        // The logger writes each message to the debug log prefixed with "Error: ".
        boardErrors.Guarded([this] { TimerRXTimer(TimerRX); },
                            [this](const QString &message) { Memo1->AppendLine(QStringLiteral("Error: ") + message); });
    });

    onMenu(miExit, &TForm1::miExitClick);
    onMenu(miRescan, &TForm1::miRescanClick);
    onMenu(miDebug, &TForm1::miDebugClick);
    onMenu(miExtraDebugInfo, &TForm1::miExtraDebugInfoClick);
    onMenu(miClearLog, &TForm1::miClearLogClick);
    onMenu(miAutoPreview, &TForm1::miAutoPreviewClick);
    onMenu(miAdvancedOptions, &TForm1::miAdvancedOptionsClick);
    onMenu(miSendCommand, &TForm1::miSendCommandClick);
    onMenu(miRGBW255, &TForm1::miRGBW255Click);

    // activated fires only when the user picks an entry, not when code sets the current index.
    connect(ComboBox1, &QComboBox::activated, this, [this] { Guarded([this] { ComboBox1Select(ComboBox1); }); });
    onClick(btnDisconnect, &TForm1::btnDisconnectClick);

    connect(ComboBank, &QComboBox::activated, this, [this] { Guarded([this] { ComboBankSelect(ComboBank); }); });
    connect(pageControl, &TPageControl::Change, this,
            [this] { Guarded([this] { pageControlChange(pageControl); }); });
    onClick(btnSendBanks, &TForm1::btnSendBanksClick);
    onClick(btnResetColours, &TForm1::btnResetColoursClick);
    onClick(btnSend1, &TForm1::btnSend1Click);
    onClick(btnSend2, &TForm1::btnSend2Click);
    onClick(btnSend3, &TForm1::btnSend3Click);
    onClick(btnPreview1, &TForm1::btnPreview1Click);
    onClick(btnPreview2, &TForm1::btnPreview2Click);
    onClick(btnPreview3, &TForm1::btnPreview3Click);

    for (QLineEdit *box : {ledCRed, ledCGreen, ledCBlue, ledCWhite, ledFRed, ledFGreen, ledFBlue, ledFWhite, ledSwRed,
                           ledSwGreen, ledSwBlue, ledSwWhite}) {
        // All twelve boxes share ledCRedChange. The box passed as sender is what tells them apart.
        // textChanged also fires on setText.
        connect(box, &QLineEdit::textChanged, this, [this, box] { Guarded([&] { ledCRedChange(box); }); });
    }
    onBar(trackCRed, &TForm1::trackCRedChange);
    onBar(TrackCGreen, &TForm1::TrackCGreenChange);
    onBar(TrackCBlue, &TForm1::TrackCBlueChange);
    onBar(TrackCWhite, &TForm1::TrackCWhiteChange);
    onBar(trackFRed, &TForm1::trackFRedChange);
    onBar(TrackFGreen, &TForm1::TrackFGreenChange);
    onBar(TrackFBlue, &TForm1::TrackFBlueChange);
    onBar(TrackFWhite, &TForm1::TrackFWhiteChange);
    onBar(trackSwRed, &TForm1::trackSwRedChange);
    onBar(TrackSwGreen, &TForm1::TrackSwGreenChange);
    onBar(TrackSwBlue, &TForm1::TrackSwBlueChange);
    onBar(TrackSwWhite, &TForm1::TrackSwWhiteChange);

    // These three are bound through the buttons' OnClick member rather than a Qt connection.
    ColorButtonMain->OnClick = [this] { ColorButtonMainClick(ColorButtonMain); };
    ColorButtonSwing->OnClick = [this] { ColorButtonSwingClick(ColorButtonSwing); };
    ColorButtonClash->OnClick = [this] { ColorButtonClashClick(ColorButtonClash); };

    const std::pair<TCheckListBox *, Handler> lists[] = {
        {chOn, &TForm1::chOnClickCheck},         {chOff, &TForm1::chOffClickCheck},
        {chHum, &TForm1::chHumClickCheck},       {chSwing, &TForm1::chSwingClickCheck},
        {chClash, &TForm1::chClashClickCheck},   {chSmoothA, &TForm1::chSmoothAClickCheck},
        {chSmoothB, &TForm1::chSmoothBClickCheck},
    };
    for (const auto &[list, handler] : lists) {
        // The init-captures copy the pair's members into the slot, so each list keeps its own
        // handler.
        connect(list, &TCheckListBox::ClickCheck, this,
                [this, list = list, handler = handler] { Guarded([&] { (this->*handler)(list); }); });
    }
    onClick(btnRefreshLists, &TForm1::btnRefreshListsClick);

    // clipboard commands
    connect(labBuild, &TClickLabel::Clicked, this, [this] { Guarded([this] { labBuildClick(labBuild); }); });
    connect(labSerial, &TClickLabel::Clicked, this, [this] { Guarded([this] { labSerialClick(labSerial); }); });
    // The popup's items and the Edit menu's items share a handler each, and receive whichever
    // action fired.
    onMenu(CopyFirmware, &TForm1::CopyFirmwareClick);
    onMenu(miCopyBuild, &TForm1::CopyFirmwareClick);
    onMenu(CopySerial, &TForm1::CopySerialClick);
    onMenu(miCopySerial, &TForm1::CopySerialClick);
    onMenu(miCopyDebug, &TForm1::miCopyDebugClick);
    onMenu(miCopyColour, &TForm1::miCopyColourClick);
    onMenu(miPasteColour, &TForm1::miPasteColourClick);

    // bank and settings files
    onMenu(miSaveBank, &TForm1::miSaveBankClick);
    onMenu(miLoadBank, &TForm1::miLoadBankClick);
    onMenu(miSaveAll, &TForm1::miSaveAllClick);
    onMenu(miLoadAll, &TForm1::miLoadAllClick);

    // sound-file upload and erase
    onClick(btnUpload, &TForm1::btnUploadClick);
    onClick(btnDeleteFiles, &TForm1::btnDeleteFilesClick);

    // firmware update
    onMenu(miLoadFirmware, &TForm1::miLoadFirmwareClick);
    onMenu(miCheckFirmwareNow, &TForm1::miCheckFirmwareNowClick);
    onMenu(miCheckOnConnect, &TForm1::miCheckOnConnectClick);

    // application update check
    onMenu(miCheckUpdate, &TForm1::miCheckUpdateClick);

    // help commands
    onMenu(miHelp, &TForm1::miHelpClick);
    // Help, Licence and About run through the same onMenu path as every other menu command.
    onMenu(miLicence, &TForm1::miLicenceClick);
    onMenu(miAbout, &TForm1::miAboutClick);

}
