// Bank files of any content loaded through the menu command's real handler,
// the scripted open dialog choosing the file. The first byte chooses the
// state the file meets: the active page, raw display mode, whether the swing
// page is shown, and a selected bank (previews go out); the rest is the file.
#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>

#include "colour/rgbwcolour.h"
#include "fuzzcheck.h"
#include "fuzzwindow.h"
#include "mainwindow/form1.h"
#include "platform/convert.h"

namespace {

// the colour lines' prefixes and the page each one fills
int PageOf(const QString &line)
{
    static const char *const prefixes[3][2] = {{"c=", "C="}, {"f=", "F="}, {"w=", "W="}};
    for (int page = 0; page < 3; ++page) {
        for (const char *prefix : prefixes[page]) {
            if (line.startsWith(QLatin1String(prefix)))
                return page;
        }
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TForm1 &form = FuzzWindow();
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    FormProbe::Reset(form, mode & 16, false);
    FormProbe::SetBankSelected(form, mode & 16);
    FormProbe::ArrangeEditor(form, mode & 3, mode & 4, mode & 8);
    QWidget *const active = form.pageControl->ActivePage();

    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    FormProbe::ChooseFileWith(bytes);
    // a firmware update's capture waiting for the board's next identification
    const QStringList kept{QStringLiteral("B=3")};
    FormProbe::SettingsBuffer(form) = kept;
    const EditorState before = EditorState::Of(form);

    form.miLoadBank->trigger();
    QCoreApplication::sendPostedEvents();

    // each colour line shows on its page as it is reached; the first one that
    // does not read stops the load in the default error box
    EditorState expected = before;
    bool failed = false;
    for (const QString &line : FileLines(bytes)) {
        const int page = PageOf(line);
        if (page < 0)
            continue;
        try {
            expected.Show(page, *TRGBWColour::GetColour(line.mid(2)), mode & 4);
        } catch (const EConvertError &) {
            failed = true;
            break;
        }
    }
    const QStringList boxes = FormProbe::DialogKinds();
    Check(boxes == (failed ? QStringList{"open", "error"} : QStringList{"open"}));
    Check(EditorState::Of(form) == expected);
    // the pages shown and the active page stay as they were
    Check(form.pageControl->TabVisible(form.TabSwing) == bool(mode & 8));
    Check(form.pageControl->ActivePage() == active);
    // no line of the file stays behind to be sent at the next identification
    const QStringList &buffer = FormProbe::SettingsBuffer(form);
    Check(buffer == kept || buffer.isEmpty());
    Check(!FormProbe::LongOperationRunning(form));
    return 0;
}
