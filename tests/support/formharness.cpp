/*
 * Drives a TForm1 window against a FakeBoard in tests. The constructor redirects the device
 * folder, the executable folder and the settings store into the harness's own folders, and it
 * scripts the dialogs. The destructor closes the window, drops the board and resets all three. A
 * test puts a board in the device folder with AttachBoard or Simulate, then calls Start or
 * StartIdentified. It then waits with WaitIdentified and Settle, which watch the log, the board's
 * record and reading, and the window's command queue. The free helpers find pages and colour
 * sliders, read check lists, and mirror how the window shows board bytes.
 */
#include "formharness.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "platform/paths.h"
#include "settings/registry.h"

FormHarness::FormHarness()
{
    QDir().mkpath(Devices());
    QDir().mkpath(ExeFolder());
    SetDeviceFolder(Devices());
    SetExecutableFolder(ExeFolder());
    TRegistry::SetStoreFile(StoreFile());
    // every window starts with the default answer Yes to "start without a saber",
    // the one box a test need not script
    dialogs.DefaultAnswer = mrYes;
    dialogs.Expected = [](const ScriptedDialogs::Call &call) {
        return call.kind == QLatin1String("message") &&
               call.text.startsWith(QLatin1String("No USB Sabers Ports Detected."));
    };
}

FormHarness::~FormHarness()
{
    // The window is destroyed before the board it may still be linked to.
    Stop();
    board.reset();
    SetDeviceFolder({});
    SetExecutableFolder({});
    TRegistry::SetStoreFile({});
}

FakeBoard &FormHarness::AttachBoard(const QString &name)
{
    // A harness has one board. Later calls reuse it and only add another device entry under the
    // new name.
    if (!board)
        board = std::make_unique<FakeBoard>();
    board->LinkInto(Devices(), name);
    return *board;
}

SimulatedBoard &FormHarness::Simulate()
{
    if (!board)
        AttachBoard();
    // Each call starts from a fresh SimulatedBoard in its default state and frees the previous
    // one.
    simulated = std::make_unique<SimulatedBoard>();
    SimulatedBoard *sim = simulated.get();
    board->SetResponder([sim](const QByteArray &line) { return sim->Respond(line); });
    return *sim;
}

namespace {
// These are file statics, so a value set here outlives any one harness and stays for later ones
// until it is set again. Zero or less keeps the window's own timer interval.
int pollInterval = 0;
int startPollInterval = 0;
}  // namespace

void FormHarness::SetPollInterval(int ms) { pollInterval = ms; }

void FormHarness::SetStartPollInterval(int ms) { startPollInterval = ms; }

bool FormHarness::StartIdentified()
{
    Start();
    // Without a start interval, this is just identification followed by settling.
    if (startPollInterval <= 0)
        return WaitIdentified() && Settle();
    // The faster poll applies only while the window identifies and settles. The usual interval is
    // then restored, and Settle runs once more so the window is also quiet at its usual pace.
    const int usual = form->TimerRX->interval();
    form->TimerRX->setInterval(startPollInterval);
    const bool started = WaitIdentified() && Settle();
    form->TimerRX->setInterval(usual);
    // then as quiet as the usual tick asks
    return started && Settle();
}

TForm1 &FormHarness::Start()
{
    form = std::make_unique<TForm1>();
    // Form1 is set to the new window here and cleared again by Stop.
    Form1 = form.get();
    ticks = 0;
    // counted after the window's own tick handler has run
    QObject::connect(form->TimerRX, &QTimer::timeout, form.get(), [this] { ++ticks; });
    if (pollInterval > 0)
        form->TimerRX->setInterval(pollInterval);
    return *form;
}

void FormHarness::Stop()
{
    if (form) {
        form.reset();
        Form1 = nullptr;
    }
}

bool FormHarness::WaitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

bool FormHarness::WaitIdentified(int timeoutMs)
{
    // Identification counts as done once the window has a saber port.
    return WaitFor([this] { return !FormProbe::SaberPort(*form).isEmpty(); }, timeoutMs);
}

bool FormHarness::Settle(int quietMs, int timeoutMs)
{
    if (!form)
        return false;
    QElapsedTimer total;
    total.start();
    // No real size is -1, so the first poll always counts as activity and restarts the quiet
    // timer.
    qsizetype lastLog = -1;
    qsizetype lastBoard = -1;
    int tickMark = ticks;
    QElapsedTimer quiet;
    quiet.start();
    while (total.elapsed() < timeoutMs) {
        // Each 5 ms wait runs the event loop, so the window's timer and the board's replies are
        // processed in between checks.
        QTest::qWait(5);
        const qsizetype logSize = form->Memo1->LineCount();
        const qsizetype boardSize = board ? board->LineCount() : 0;
        // a board behind on its reading still has lines to record and answer
        const bool boardBehind = board && !board->Idle();
        if (logSize != lastLog || boardSize != lastBoard || boardBehind ||
            !FormProbe::CommandQueue(*form).isEmpty()) {
            lastLog = logSize;
            lastBoard = boardSize;
            tickMark = ticks;
            quiet.restart();
            continue;
        }
        // two ticks found nothing to read and nothing to send
        if (form->TimerRX->isActive() ? ticks - tickMark >= 2
                                      : quiet.elapsed() >= std::min(quietMs, 2 * form->TimerRX->interval()))
            return true;
        // This is the fallback when the timer runs but ticks are slow. For example, with quietMs
        // 300 and ticks every 500 ms, 300 ms without change is enough.
        if (quiet.elapsed() >= quietMs)
            return true;
    }
    return false;
}

QStringList FormHarness::LogLines() const { return form->Memo1->Lines(); }

QWidget *Page(TForm1 &form, const QString &name)
{
    if (name == QLatin1String("main"))
        return form.TabMain;
    if (name == QLatin1String("clash"))
        return form.TabClash;
    if (name == QLatin1String("swing"))
        return form.TabSwing;
    if (name == QLatin1String("sounds"))
        return form.TabSounds;
    // qFail records a failure but returns here, so the null return lets ShowPage stop.
    QTest::qFail(qPrintable(QStringLiteral("no page called \"%1\"").arg(name)), __FILE__, __LINE__);
    return nullptr;
}

void ShowPage(TForm1 &form, const QString &name)
{
    QWidget *page = Page(form, name);
    if (!page)
        return;
    form.pageControl->SetTabVisible(page, true);
    form.pageControl->SetActivePage(page);
}

QList<QSlider *> PageBars(TForm1 &form, const QString &name)
{
    // the Sounds page stands for the main colour, as it does in the window
    if (name == QLatin1String("main") || name == QLatin1String("sounds"))
        return {form.trackCRed, form.TrackCGreen, form.TrackCBlue, form.TrackCWhite};
    if (name == QLatin1String("clash"))
        return {form.trackFRed, form.TrackFGreen, form.TrackFBlue, form.TrackFWhite};
    if (name == QLatin1String("swing"))
        return {form.trackSwRed, form.TrackSwGreen, form.TrackSwBlue, form.TrackSwWhite};
    QTest::qFail(qPrintable(QStringLiteral("no colour page called \"%1\"").arg(name)), __FILE__, __LINE__);
    return {};
}

QList<int> Bars(TForm1 &form, const QString &name)
{
    QList<int> values;
    for (QSlider *bar : PageBars(form, name))
        values << bar->value();
    return values;
}

void SetBars(TForm1 &form, const QString &name, const QList<int> &values)
{
    const QList<QSlider *> bars = PageBars(form, name);
    // `values` needs an entry for each of the page's four sliders, in the order red, green, blue,
    // white.
    for (int channel = 0; channel < bars.size(); ++channel)
        bars.at(channel)->setValue(values.at(channel));
}

void SetRawDisplay(TForm1 &form, bool raw)
{
    // The click handler is called only on a mismatch, so a second call with the same `raw` leaves
    // the display alone.
    if (form.miRGBW255->isChecked() != raw)
        form.miRGBW255Click(form.miRGBW255);
}

QStringList Entries(const TCheckListBox *list)
{
    QStringList names;
    for (int i = 0; i < list->Count(); ++i)
        names << list->ItemText(i);
    return names;
}

QString ShownFromBoard(const QByteArray &bytes)
{
    // NUL bytes show as U+2400, the visible NUL symbol, and every other byte maps to one character
    // through Latin-1.
    return QString::fromLatin1(bytes).replace(QChar(0x0000), QChar(0x2400));
}

QString CutAsShown(const QString &shown)
{
    // Text longer than MaxShownChars is cut to that many characters plus an ellipsis. For example,
    // with a limit of 5, "abcdefg" shows as "abcde…".
    return shown.size() > MaxShownChars ? shown.left(MaxShownChars) + QChar(0x2026) : shown;
}

int OpenCount(const QString &device)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Each entry in /proc/self/fd is a link to what that descriptor has open, so this counts the
    // process's descriptors on `device`. QDir::System lets the listing include links that point at
    // device files.
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == device)
            ++count;
    }
    return count;
}
