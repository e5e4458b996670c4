// Creation, first show and destruction of the main window.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "mainwindow/form1.h"
#include "platform/errorbox.h"
#include "platform/process.h"
#include "platform/version.h"

// Set by main only after the window is built and cleared before it is destroyed, so code run from
// the constructor, FormCreate included, sees it null.
TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    CreateDesign();
    ConnectHandlers();
    // Both timers start before FormCreate runs; TimerRX returns at once while no serial port
    // object exists.
    TimerRX->start();
    Timer1->start();
    Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    Guarded([this] { FormDestroy(this); });
}

void TForm1::FormCreate(QObject *)
{
    // Zero minimum sizes make the first FormShow measure them: it sets the width to 800 and the
    // height to 430 and records what the window took.
    MinFormWidth = 0;
    MinFormHeight = 0;
    SettingsBuffer.clear();
    resize(1500, 800);
    pageControl->SetActivePage(TabMain);
    CommandQueue.clear();
    BankSelected = false;
    LastUploadDir.clear();
    miLoadFirmware->setVisible(false);
    miCheckFirmwareNow->setVisible(false);
    miCheckOnConnect->setVisible(false);
    LoadReg();
    for (QPushButton *preview : {btnPreview1, btnPreview2, btnPreview3})
        preview->setIcon(QIcon());

    // Qt's Ctrl is the Command key on macOS.
    const std::pair<QAction *, QKeySequence> shortcuts[] = {
        {miSaveBank, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {miLoadBank, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {miSaveAll, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {miLoadAll, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {miCopyColour, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {miPasteColour, QKeySequence(Qt::CTRL | Qt::Key_V)},
        {miRescan, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {miDebug, QKeySequence(Qt::CTRL | Qt::Key_D)},
        {miSendCommand, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {miClearLog, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {miCheckFirmwareNow, QKeySequence(Qt::CTRL | Qt::Key_M)},
        {miLoadFirmware, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {miCheckUpdate, QKeySequence(Qt::CTRL | Qt::Key_A)},
        {miHelp, QKeySequence(Qt::CTRL | Qt::Key_F1)},
        {miLicence, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {miAbout, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F1)},
    };
    for (const auto &[item, keys] : shortcuts)
        item->setShortcut(keys);
    miExit->setVisible(false);

    // The debug log's visibility follows the Debug item's check state as it stands after LoadReg.
    Memo1->setVisible(miDebug->isChecked());
    for (QLineEdit *box : {ledCRed, ledCGreen, ledCBlue, ledCWhite, ledFRed, ledFGreen, ledFBlue, ledFWhite, ledSwRed,
                           ledSwGreen, ledSwBlue, ledSwWhite})
        box->setText(QStringLiteral("0"));

    AppVersion = PaddedVersionText(ProgramFileVersion());
    setWindowTitle(windowTitle() + QStringLiteral(" v.") + AppVersion);
    HideColourTabs();
    ProcessMessages();
    // This runs from the constructor, before main shows the window: when no cu.usb device is
    // found, OpenSerial asks whether to start anyway and ends the application on No.
    OpenSerial(this);
}

void TForm1::FormDestroy(QObject *)
{
    // Runs once: the flag also stops TPollPause's destructor from starting the poll timer again
    // after the link is closed here.
    if (destroyed)
        return;
    destroyed = true;
    CloseSerial();
    SettingsBuffer.clear();
    CommandQueue.clear();
}

void TForm1::miExitClick(QObject *) { close(); }

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on every show, but sets the minimum sizes only while they are still zero.
    Guarded([this] { FormShow(this); });
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // FormResize may resize the window up to its minimum, which brings another resize event and
    // layout pass.
    Guarded([this] { FormResize(this); });
}

void TForm1::HideColourTabs()
{
    for (QWidget *page : {TabMain, TabSwing, TabClash})
        pageControl->SetTabVisible(page, false);
}
