/*
 * Builds and probes the one headless main window that every fuzz target shares. FuzzWindow creates
 * the application and the window on its first call. It points the device, executable and settings
 * paths into a temporary folder and installs scripted dialogs that the probes reach through the
 * file-local answerer, so every FormProbe member needs FuzzWindow to have run first. Reset puts
 * back the state one input may change, and ChooseFileWith gives the next dialog its file. Editor
 * and EditorState::Show give the observed and the expected colour pages, which a target compares.
 */
#include "fuzzwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <algorithm>

#include "colour/rgbwcolour.h"
#include "mainwindow/form1.h"
#include "platform/errorbox.h"
#include "platform/paths.h"
#include "scripteddialogs.h"
#include "settings/registry.h"

namespace {
// Set once by FuzzWindow. Reset, DialogKinds and ChooseFileWith use it without a null check, so
// FuzzWindow must run before any of them.
ScriptedDialogs *answerer = nullptr;
// Kept so that ChooseFileWith can write its input file inside the private temporary folder.
QString folderPath;
}

void FormProbe::Reset(TForm1 &form, bool identified, bool listing)
{
    // An identified input gets a port name with no device behind it, since the device folder stays
    // empty; otherwise the port is emptied.
    form.SaberPort = identified ? QStringLiteral("/dev/cu.usbmodemFUZZ") : QString();
    form.ListingFiles = listing;
    form.CommandQueue.clear();
    form.SettingsBuffer.clear();
    form.Memo1->Clear();
    form.ClearSoundLists();
    // The dialog record, the scripted answers and the files are cleared too, so DialogKinds
    // reports only this input's dialogs and a file from an earlier input is never chosen again.
    answerer->Calls.clear();
    answerer->Unexpected.clear();
    answerer->Answers.clear();
    answerer->Files.clear();
}

void FormProbe::Pass(TForm1 &form, const QList<QByteArray> &lines)
{
    Guarded([&] {
        TForm1::TPollPause pause(form);
        // Cleared first, so that a stop left by an earlier pass does not end this one before its
        // first line.
        form.passStopped = false;
        for (const QByteArray &bytes : lines) {
            // the link's text is Latin-1, byte for byte
            const QString line = QString::fromLatin1(bytes);
            // Once a rule has set passStopped, or an empty line arrives, the remaining lines are
            // neither logged nor dispatched.
            if (form.passStopped || line.isEmpty())
                break;
            // The line is logged before it is dispatched, so the log shows it even when its rule
            // fails.
            form.Memo1->AppendLine(line);
            form.Dispatch(line);
        }
    });
}

void FormProbe::SetBankSelected(TForm1 &form, bool selected) { form.BankSelected = selected; }

QStringList FormProbe::DialogKinds()
{
    QStringList kinds;
    for (const ScriptedDialogs::Call &call : answerer->Calls)
        kinds << call.kind;
    return kinds;
}

int FormProbe::ArrangeEditor(TForm1 &form, int page, bool raw, bool swingShown)
{
    // The click handler runs only when the checked state differs from raw, so the mode changes
    // through the window's own handler and is never switched twice.
    if (form.miRGBW255->isChecked() != raw)
        form.miRGBW255Click(form.miRGBW255);
    form.pageControl->SetTabVisible(form.TabSwing, swingShown);
    QWidget *const pages[4] = {form.TabMain, form.TabClash, form.TabSwing, form.TabSounds};
    form.pageControl->SetActivePage(pages[page]);
    // Found by searching the same array, so the result is 0 to 3 for one of these pages and 4 for
    // any other; a target that checks active < 3 then expects no page to change.
    return int(std::find(pages, pages + 4, form.pageControl->ActivePage()) - pages);
}

QStringList &FormProbe::SettingsBuffer(TForm1 &form) { return form.SettingsBuffer; }

QStringList &FormProbe::CommandQueue(TForm1 &form) { return form.CommandQueue; }

bool FormProbe::LongOperationRunning(TForm1 &form) { return form.LongOperationRunning; }

void FormProbe::ChooseFileWith(const QByteArray &bytes)
{
    const QString path = folderPath + QStringLiteral("/input");
    // a new file each time: cutting an old one short makes the file system
    // write it out at its closing, which costs more than the whole input
    QFile::remove(path);
    QFile file(path);
    // A failed open or a short write stops the whole run rather than fuzzing with a partial file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fuzz input to %s", qPrintable(path));
    // Only this path is offered, and it replaces any path offered earlier.
    answerer->Files = {path};
}

QStringList FileLines(const QByteArray &bytes)
{
    // Latin-1 keeps each byte as one character, so line lengths match the bytes exactly.
    QString text = QString::fromLatin1(bytes);
    // The mark is tested on the bytes, where it is three bytes long; in Latin-1 it became three
    // characters, which is why three are removed.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // An empty file, or one holding only the mark, gives no lines rather than one empty line.
    if (text.isEmpty())
        return {};
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    // The alternation tries CR LF first, so "a\r\nb" splits into "a" and "b", with no empty line
    // between them.
    QStringList lines = text.split(lineEnd);
    // a line end closes its line; it opens no empty one after it
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        lines.removeLast();
    return lines;
}

EditorState FormProbe::Editor(TForm1 &form)
{
    EditorState state;
    QWidget *const pages[3] = {form.TabMain, form.TabClash, form.TabSwing};
    for (int i = 0; i < 3; ++i) {
        // Page by page in main, clash, swing order, the value of each of the four bars and the
        // text of each of the four boxes are collected.
        const TForm1::TChannelGroup group = form.Group(pages[i]);
        for (int channel = 0; channel < 4; ++channel) {
            state.bars[i] << group.bars[channel]->value();
            state.boxes[i] << group.boxes[channel]->text();
        }
    }
    return state;
}

void EditorState::Show(int page, const TRGBWColour &colour, bool raw)
{
    // Each channel is read with the opposite of raw, and the limit is 255 in raw mode and 100
    // otherwise.
    const int32_t channels[4] = {colour.GetRedValue(!raw), colour.GetGreenValue(!raw), colour.GetBlueValue(!raw),
                                 colour.GetWhiteValue(!raw)};
    for (int channel = 0; channel < 4; ++channel) {
        // Example: in display mode a channel of 130 becomes 100 on the bar and "100" in its box,
        // and a negative channel becomes 0.
        bars[page][channel] = std::clamp(channels[channel], 0, raw ? 255 : 100);
        boxes[page][channel] = QString::number(bars[page][channel]);
    }
}

TForm1 &FuzzWindow()
{
    // Static, so every call after the first returns the same window; inputs share it and depend on
    // Reset for a fresh start.
    static TForm1 *form = nullptr;
    if (form)
        return *form;

    // Set before the QApplication is built, because the platform plugin is chosen at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, so the folder lasts as long as the process.
    static QTemporaryDir folder;
    folderPath = folder.path();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    // argc and argv are static because QApplication keeps referring to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);

    // an empty device folder: the window starts without a saber
    QDir().mkpath(folder.path() + QStringLiteral("/dev"));
    // Both folders are made before the window exists, so its start finds them in place.
    QDir().mkpath(folder.path() + QStringLiteral("/bin"));
    SetDeviceFolder(folder.path() + QStringLiteral("/dev"));
    // no updater there, so an early-firmware "Yes" could not start one either
    SetExecutableFolder(folder.path() + QStringLiteral("/bin"));
    // Settings go to a file inside the temporary folder, so the window reads and writes no user
    // configuration.
    TRegistry::SetStoreFile(folder.path() + QStringLiteral("/config/Veloranthe.xml"));

    static ScriptedDialogs dialogs;
    dialogs.DefaultAnswer = mrNo;
    // every box is met by the input, not by a script: No is the answer
    dialogs.Expected = [](const ScriptedDialogs::Call &) { return true; };
    answerer = &dialogs;
    // Made with new and not deleted in this code, so the window outlives every input.
    form = new TForm1;
    Form1 = form;
    return *form;
}
