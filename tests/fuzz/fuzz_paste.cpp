// The colour paste fed any clipboard text, through the menu command's real
// handler on a window without a board. The first byte chooses the state the
// text meets: the active page, raw display mode, a selected bank (previews
// go out), automatic previews, the trace lines, whether the swing page is
// shown, and whether "colour:" is put in front of the rest, which is read as
// UTF-8 like any clipboard text.
#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <cstdint>

#include "colour/rgbwcolour.h"
#include "fuzzcheck.h"
#include "fuzzwindow.h"
#include "mainwindow/form1.h"
#include "platform/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TForm1 &form = FuzzWindow();
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    FormProbe::Reset(form, mode & 8, false);
    FormProbe::SetBankSelected(form, mode & 8);
    form.miAutoPreview->setChecked(!(mode & 32));
    form.miExtraDebugInfo->setChecked(mode & 64);
    const int active = FormProbe::ArrangeEditor(form, mode & 3, mode & 4, mode & 128);

    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = (mode & 16 ? QStringLiteral("colour:") : QString()) + QString::fromUtf8(bytes);
    QGuiApplication::clipboard()->setText(text);
    const EditorState before = EditorState::Of(form);
    const QStringList logBefore = form.Memo1->Lines();

    form.miPasteColour->trigger();
    // events the widgets post would pile up: the event loop never runs here
    QCoreApplication::sendPostedEvents();

    const EditorState after = EditorState::Of(form);
    const QStringList log = form.Memo1->Lines();
    const QStringList boxes = FormProbe::DialogKinds();
    Check(QGuiApplication::clipboard()->text() == text);
    if (!text.startsWith(QLatin1String("colour:"))) {
        Check(boxes.isEmpty() && after == before && log == logBefore);
        return 0;
    }
    const QString rest = text.mid(7, 999);
    std::unique_ptr<TRGBWColour> colour;
    try {
        colour = TRGBWColour::GetColour(rest);
    } catch (const EConvertError &) {
    }
    if (!colour) {
        // the default error box, once, before anything is shown or logged
        Check(boxes == QStringList{QStringLiteral("error")} && after == before && log == logBefore);
        return 0;
    }
    Check(boxes.isEmpty());
    Check(!log.isEmpty() && log.last() == QStringLiteral("Paste Clipboard to Bank: ") + rest);
    // the active colour page shows the colour, the others stay as they were
    EditorState expected = before;
    if (active < 3)
        expected.Show(active, *colour, mode & 4);
    Check(after == expected);
    return 0;
}
