// Settings files of any content loaded through the menu command's real
// handler on a window without a link, the scripted open dialog choosing the
// file: every line but the comments is echoed as sent, in file order, and
// nothing else happens; a capture waiting for its replay stays. The first
// byte says whether a firmware update's capture waits in the settings
// buffer; the rest is the file.
#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>

#include "fuzzcheck.h"
#include "fuzzwindow.h"
#include "mainwindow/form1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TForm1 &form = FuzzWindow();
    if (size == 0)
        return 0;
    FormProbe::Reset(form, false, false);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    FormProbe::ChooseFileWith(bytes);
    const QStringList kept = data[0] & 1 ? QStringList{QStringLiteral("B=3")} : QStringList{};
    FormProbe::SettingsBuffer(form) = kept;

    form.miLoadAll->trigger();
    QCoreApplication::sendPostedEvents();

    const QStringList lines = FileLines(bytes);
    QStringList echoes;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1Char('!')))
            echoes << QStringLiteral(">> ") + line;
    }
    Check(FormProbe::DialogKinds() == QStringList{"open"});
    Check(form.Memo1->Lines() == echoes);
    // without a link "B?" is not queued
    Check(FormProbe::CommandQueue(form).isEmpty());
    // the lines were only echoed, so a waiting capture stays for its replay
    Check(FormProbe::SettingsBuffer(form) == kept);
    Check(!FormProbe::LongOperationRunning(form));
    return 0;
}
