#pragma once
// Starts the main window headless against a fake board, with its device
// folder, executable folder and preference store in a temporary folder.
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "fakeboard.h"
#include "mainwindow/form1.h"
#include "scripteddialogs.h"

// Reaches the window's private state.
struct FormProbe {
    static QString &SaberPort(TForm1 &f) { return f.SaberPort; }
    static QStringList &CommandQueue(TForm1 &f) { return f.CommandQueue; }
    static QStringList &SettingsBuffer(TForm1 &f) { return f.SettingsBuffer; }
    static bool &BankSelected(TForm1 &f) { return f.BankSelected; }
    static bool &ListingFiles(TForm1 &f) { return f.ListingFiles; }
    static TBlockSerial *SerialPort(TForm1 &f) { return f.SerialPort.get(); }
    static QString AppVersion(TForm1 &f) { return f.AppVersion; }
    static bool &LongOperationRunning(TForm1 &f) { return f.LongOperationRunning; }
};

// The colour page called "main", "clash" or "swing" ("sounds": the Sounds page);
// any other name fails the running test.
QWidget *Page(TForm1 &form, const QString &name);
// Brings a page to the front as the window would once the board has
// answered for it: a colour page's tab is shown first.
void ShowPage(TForm1 &form, const QString &name);
// A colour page's track bars, red, green, blue, white ("sounds": the main colour's).
QList<QSlider *> PageBars(TForm1 &form, const QString &name);
QList<int> Bars(TForm1 &form, const QString &name);
void SetBars(TForm1 &form, const QString &name, const QList<int> &values);
// Switches the display mode through its menu handler when it differs.
void SetRawDisplay(TForm1 &form, bool raw);
QStringList Entries(const TCheckListBox *list);
// A board's text as a label or a list shows it: each NUL as U+2400, the one
// stand-in a byte on the link can need.
QString ShownFromBoard(const QByteArray &bytes);
// A shown text as a list entry or a label cuts it: past MaxShownChars, its
// first MaxShownChars units and "…" (for texts with no pair of surrogates at the cut).
QString CutAsShown(const QString &shown);
// How many of this process's open files are the given terminal (the fake
// board holds one of its own).
int OpenCount(const QString &device);

class FormHarness {
public:
    FormHarness();
    ~FormHarness();

    QString Folder() const { return temp.path(); }
    QString Devices() const { return temp.path() + QStringLiteral("/dev"); }
    QString ExeFolder() const { return temp.path() + QStringLiteral("/bin"); }
    QString StoreFile() const { return temp.path() + QStringLiteral("/config/Morvelex/Veloranthe.xml"); }

    // A fake board listed in the device folder as cu.usbmodemTEST.
    FakeBoard &AttachBoard(const QString &name = QStringLiteral("cu.usbmodemTEST"));
    // The board answers like a real one.
    SimulatedBoard &Simulate();
    FakeBoard &Board() { return *board; }

    // Creates the window; its creation scans the device folder and opens the port.
    TForm1 &Start();
    // The poll tick of every window this executable starts from now on, in ms;
    // 0 keeps the designed one. Only suites that check no pacing shorten it.
    static void SetPollInterval(int ms);
    // The poll tick, in ms, while StartIdentified waits for the identification
    // and its traffic; the window then settles again at its usual tick. For
    // suites that check the pacing of what follows the start, not of the start.
    static void SetStartPollInterval(int ms);
    // A tick short enough to run the suites quickly, longer than one read's 10 ms.
    static constexpr int FastPollMs = 20;
    TForm1 &Form() { return *form; }
    void Stop();

    // Runs events until the predicate holds or the time is up.
    static bool WaitFor(const std::function<bool()> &predicate, int timeoutMs = 3000);
    // Waits until the board has identified the window and the first replies are in.
    bool WaitIdentified(int timeoutMs = 5000);
    // Start, then wait until the board is identified and the start-up traffic has died down.
    bool StartIdentified();
    // Runs events until the queue is empty, the board has read and answered
    // every byte written to it, and two poll ticks have passed since with no
    // new log or board line; with the poll timer off, until nothing has
    // changed for two tick intervals. quietMs is the longest quiet asked for.
    // A loaded machine can leave the board's thread unrun for many ticks:
    // the quiet counts only from when the board has caught up.
    bool Settle(int quietMs = 400, int timeoutMs = 8000);
    QStringList LogLines() const;
    // The log lines appended since the log held `from` lines.
    QStringList LogSince(qsizetype from) const { return LogLines().mid(from); }

    ScriptedDialogs dialogs;

private:
    QTemporaryDir temp;
    std::unique_ptr<FakeBoard> board;
    std::unique_ptr<SimulatedBoard> simulated;
    std::unique_ptr<TForm1> form;
    int ticks = 0;  // poll ticks of the current window
};
