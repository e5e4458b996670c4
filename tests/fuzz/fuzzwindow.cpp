#include "fuzzwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>

#include "mainwindow/form1.h"
#include "platform/errorbox.h"
#include "platform/paths.h"
#include "scripteddialogs.h"
#include "settings/registry.h"

namespace {
ScriptedDialogs *answerer = nullptr;
}

void FormProbe::Reset(TForm1 &form, bool identified, bool listing)
{
    form.SaberPort = identified ? QStringLiteral("/dev/cu.usbmodemFUZZ") : QString();
    form.ListingFiles = listing;
    form.CommandQueue.clear();
    form.SettingsBuffer.clear();
    form.Memo1->Clear();
    form.ClearSoundLists();
    answerer->Calls.clear();
    answerer->Answers.clear();
}

void FormProbe::Pass(TForm1 &form, const QList<QByteArray> &lines)
{
    Guarded([&] {
        TForm1::TPollPause pause(form);
        form.passStopped = false;
        for (const QByteArray &bytes : lines) {
            // the link's text is Latin-1, byte for byte
            const QString line = QString::fromLatin1(bytes);
            if (form.passStopped || line.isEmpty())
                break;
            form.Memo1->AppendLine(line);
            form.Dispatch(line);
        }
    });
}

void FormProbe::SetBankSelected(TForm1 &form, bool selected) { form.BankSelected = selected; }

QList<int> FormProbe::Bars(TForm1 &form, QWidget *page)
{
    QList<int> values;
    for (const QSlider *bar : form.Group(page).bars)
        values << bar->value();
    return values;
}

QStringList FormProbe::Boxes(TForm1 &form, QWidget *page)
{
    QStringList texts;
    for (const QLineEdit *box : form.Group(page).boxes)
        texts << box->text();
    return texts;
}

QStringList FormProbe::DialogKinds()
{
    QStringList kinds;
    for (const ScriptedDialogs::Call &call : answerer->Calls)
        kinds << call.kind;
    return kinds;
}

TForm1 &FuzzWindow()
{
    static TForm1 *form = nullptr;
    if (form)
        return *form;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir folder;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);

    // an empty device folder: the window starts without a saber
    QDir().mkpath(folder.path() + QStringLiteral("/dev"));
    QDir().mkpath(folder.path() + QStringLiteral("/bin"));
    SetDeviceFolder(folder.path() + QStringLiteral("/dev"));
    // no updater there, so an early-firmware "Yes" could not start one either
    SetExecutableFolder(folder.path() + QStringLiteral("/bin"));
    TRegistry::SetStoreFile(folder.path() + QStringLiteral("/config/Veloranthe.xml"));

    static ScriptedDialogs dialogs;
    dialogs.DefaultAnswer = mrNo;
    answerer = &dialogs;
    form = new TForm1;
    Form1 = form;
    return *form;
}
