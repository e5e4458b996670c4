// The colour paste fed any clipboard text, through the menu command's real
// handler on a window without a board. The first byte chooses the state the
// text meets: the active page, raw display mode, a selected bank (previews
// go out), the trace lines, and whether "colour:" is put in front of the
// rest, which is read as UTF-8 like any clipboard text.
#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "colour/rgbwcolour.h"
#include "fuzzwindow.h"
#include "mainwindow/form1.h"
#include "platform/convert.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

struct Editor {
    QList<int> bars[3];
    QStringList boxes[3];
    bool operator==(const Editor &other) const = default;
};

Editor Read(TForm1 &form, QWidget *const (&pages)[3])
{
    Editor editor;
    for (int i = 0; i < 3; ++i) {
        editor.bars[i] = FormProbe::Bars(form, pages[i]);
        editor.boxes[i] = FormProbe::Boxes(form, pages[i]);
    }
    return editor;
}

}  // namespace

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
    if (form.miRGBW255->isChecked() != bool(mode & 4))
        form.miRGBW255Click(form.miRGBW255);
    QWidget *const pages[3] = {form.TabMain, form.TabClash, form.TabSwing};
    QWidget *const active = (mode & 3) == 3 ? form.TabSounds : pages[mode & 3];
    form.pageControl->SetActivePage(active);

    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = (mode & 16 ? QStringLiteral("colour:") : QString()) + QString::fromUtf8(bytes);
    QGuiApplication::clipboard()->setText(text);
    const Editor before = Read(form, pages);
    const QStringList logBefore = form.Memo1->Lines();

    form.miPasteColour->trigger();
    // events the widgets post would pile up: the event loop never runs here
    QCoreApplication::sendPostedEvents();

    const Editor after = Read(form, pages);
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
    const bool raw = mode & 4;
    const int32_t channels[4] = {colour->GetRedValue(!raw), colour->GetGreenValue(!raw), colour->GetBlueValue(!raw),
                                 colour->GetWhiteValue(!raw)};
    for (int i = 0; i < 3; ++i) {
        if (pages[i] != active) {
            Check(after.bars[i] == before.bars[i] && after.boxes[i] == before.boxes[i]);
            continue;
        }
        // out-of-range values end at the bars' limits, and each box shows its bar
        for (int channel = 0; channel < 4; ++channel) {
            Check(after.bars[i][channel] == std::clamp(channels[channel], 0, raw ? 255 : 100));
            Check(after.boxes[i][channel] == QString::number(after.bars[i][channel]));
        }
    }
    return 0;
}
