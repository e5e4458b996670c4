// The colour bank editor: track bars, edit boxes and colour buttons kept in
// step, in percentage or raw display mode.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include "mainwindow/form1.h"
#include "platform/convert.h"
#include "platform/process.h"

namespace {
// Indexed like the bars and boxes of a group, 0 to 3; ledCRedChange finds a box's channel by which
// of these words its object name contains.
const char *const ChannelWords[4] = {"Red", "Green", "Blue", "White"};
}

// Checked means raw 0-255 values on the bars and boxes; unchecked means percentages 0-100, the
// ranges SetRange gives the bars.
bool TForm1::RawDisplay() const { return miRGBW255->isChecked(); }

// Any page that is neither the swing nor the clash tab, null included, gets the main group.
TForm1::TChannelGroup TForm1::Group(QWidget *page) const
{
    if (page == TabSwing)
        return {TabSwing, {trackSwRed, TrackSwGreen, TrackSwBlue, TrackSwWhite},
                {ledSwRed, ledSwGreen, ledSwBlue, ledSwWhite}, ColorButtonSwing};
    if (page == TabClash)
        return {TabClash, {trackFRed, TrackFGreen, TrackFBlue, TrackFWhite},
                {ledFRed, ledFGreen, ledFBlue, ledFWhite}, ColorButtonClash};
    return {TabMain, {trackCRed, TrackCGreen, TrackCBlue, TrackCWhite}, {ledCRed, ledCGreen, ledCBlue, ledCWhite},
            ColorButtonMain};
}

// Reads the four bar positions of the page's group, taken as percentages or raw values according
// to the display mode, into a new colour owned by the caller; with extra debug info on, the colour
// is also given the memo.
std::unique_ptr<TRGBWColour> TForm1::GetBank(QWidget *page)
{
    auto colour = std::make_unique<TRGBWColour>();
    if (miExtraDebugInfo->isChecked())
        colour->SetMemo(Memo1);
    const TChannelGroup group = Group(page);
    const bool percentage = !RawDisplay();
    colour->SetRedValue(group.bars[0]->value(), percentage);
    colour->SetGreenValue(group.bars[1]->value(), percentage);
    colour->SetBlueValue(group.bars[2]->value(), percentage);
    colour->SetWhiteValue(group.bars[3]->value(), percentage);
    return colour;
}

std::unique_ptr<TRGBWColour> TForm1::GetActiveBank() { return GetBank(pageControl->ActivePage()); }

// A page outside the three colour tabs changes no bar, but it is still previewed if it is the
// active page.
void TForm1::SetBank(QWidget *page, const TRGBWColour &colour)
{
    if (page == TabMain || page == TabSwing || page == TabClash) {
        const TChannelGroup group = Group(page);
        const bool percentage = !RawDisplay();
        // The colour's channels are converted to the current display scale before they reach the
        // bars.
        const int32_t values[4] = {colour.GetRedValue(percentage), colour.GetGreenValue(percentage),
                                   colour.GetBlueValue(percentage), colour.GetWhiteValue(percentage)};
        for (int channel = 0; channel < 4; ++channel) {
            // the bar cuts the value to its range and raises change only if it moved
            group.bars[channel]->setValue(values[channel]);
            // The box copies the bar after the bar has cut the value, so a raw 300 shows as 255
            // and box and bar always agree.
            group.boxes[channel]->setText(QString::number(group.bars[channel]->value()));
        }
    }
    if (page == pageControl->ActivePage())
        AutoPreview();
}

void TForm1::SetRange()
{
    const bool raw = RawDisplay();
    const int maximum = raw ? 255 : 100;
    const QString suffix = raw ? QStringLiteral(" Raw 0-255") : QStringLiteral(" %age 0-100");
    for (TColorButton *button : {ColorButtonMain, ColorButtonSwing, ColorButtonClash})
        button->setVisible(raw);
    const std::pair<QLabel *, const char *> captions[] = {
        {labColourRed, "Color Red "},   {labColourGreen, "Color Green "}, {labColourBlue, "Color Blue "},
        {labColourWhite, "Color White "}, {labSwingRed, "Swing Red "},    {labSwingGreen, "Swing Green "},
        {labSwingBlue, "Swing Blue "},  {labSwingWhite, "Swing White "},  {labClashRed, "Clash Red "},
        {labClashGreen, "Clash Green "}, {labClashBlue, "Clash Blue "},  {labClashWhite, "Clash White "},
    };
    for (const auto &[label, prefix] : captions)
        label->setText(QLatin1String(prefix) + suffix);
    for (QSlider *bar : {trackCRed, TrackCGreen, TrackCBlue, TrackCWhite, trackFRed, TrackFGreen, TrackFBlue,
                         TrackFWhite, trackSwRed, TrackSwGreen, TrackSwBlue, TrackSwWhite}) {
        // a position cut by the new maximum raises no change
        const QSignalBlocker quiet(bar);
        bar->setMaximum(maximum);
    }
    ComboBankSelect(nullptr);
}

// Handles an edit in any of the twelve channel boxes. The page comes from the name's prefix and
// the channel from its colour word. Text that is not an integer leaves every bar as it was.
// Otherwise the value is held to the mode's range, so "150" in percentage mode moves the bar to
// 100.
void TForm1::ledCRedChange(QObject *Sender)
{
    auto *box = qobject_cast<QLineEdit *>(Sender);
    int32_t value = 0;
    if (box && TryStrToInt(box->text(), value)) {
        const int32_t maximum = RawDisplay() ? 255 : 100;
        value = std::clamp(value, 0, maximum);
        const QString name = box->objectName();
        QWidget *page = nullptr;
        if (name.startsWith(QLatin1String("ledC")))
            page = TabMain;
        else if (name.startsWith(QLatin1String("ledF")))
            page = TabClash;
        else if (name.startsWith(QLatin1String("ledSw")))
            page = TabSwing;
        if (page) {
            const TChannelGroup group = Group(page);
            for (int channel = 0; channel < 4; ++channel) {
                // The bar is set only when it differs, so a box that TrackBarRule has just filled
                // from its bar sets nothing back.
                if (name.contains(QLatin1String(ChannelWords[channel])) && group.bars[channel]->value() != value)
                    group.bars[channel]->setValue(value);
            }
        }
    }
    // The preview runs on every edit, unparsable text included.
    AutoPreview();
}

// Copies the moved bar into its box, then paints the group's button from all four bars. The early
// return when the box already shows the value stops the bar-to-box-to-bar exchange after one
// round.
void TForm1::TrackBarRule(QWidget *page, int channel)
{
    const TChannelGroup group = Group(page);
    const QString text = QString::number(group.bars[channel]->value());
    if (group.boxes[channel]->text() == text)
        return;
    group.boxes[channel]->setText(text);
    TRGBWColour colour;
    colour.SetColourValues(group.bars[0]->value(), group.bars[1]->value(), group.bars[2]->value(),
                           group.bars[3]->value(), !RawDisplay());
    // Pending events run before the button is painted.
    ProcessMessages();
    group.button->SetButtonColor(colour.GetRGB());
}

// Each handler passes its page and its channel index, in the order of ChannelWords.
void TForm1::trackCRedChange(QObject *) { TrackBarRule(TabMain, 0); }
void TForm1::TrackCGreenChange(QObject *) { TrackBarRule(TabMain, 1); }
void TForm1::TrackCBlueChange(QObject *) { TrackBarRule(TabMain, 2); }
void TForm1::TrackCWhiteChange(QObject *) { TrackBarRule(TabMain, 3); }
void TForm1::trackFRedChange(QObject *) { TrackBarRule(TabClash, 0); }
void TForm1::TrackFGreenChange(QObject *) { TrackBarRule(TabClash, 1); }
void TForm1::TrackFBlueChange(QObject *) { TrackBarRule(TabClash, 2); }
void TForm1::TrackFWhiteChange(QObject *) { TrackBarRule(TabClash, 3); }
void TForm1::trackSwRedChange(QObject *) { TrackBarRule(TabSwing, 0); }
void TForm1::TrackSwGreenChange(QObject *) { TrackBarRule(TabSwing, 1); }
void TForm1::TrackSwBlueChange(QObject *) { TrackBarRule(TabSwing, 2); }
void TForm1::TrackSwWhiteChange(QObject *) { TrackBarRule(TabSwing, 3); }

// A click attaches the one-shot colour-change handler; it runs at the
// button's next colour change, by the dialog or by a later painting.
void TForm1::ColorButtonMainClick(QObject *)
{
    // Each click replaces any handler still attached from an earlier click.
    ColorButtonMain->OnColorChanged = [this] { ColorButtonMainColorChanged(ColorButtonMain); };
}

void TForm1::ColorButtonSwingClick(QObject *)
{
    ColorButtonSwing->OnColorChanged = [this] { ColorButtonSwingColorChanged(ColorButtonSwing); };
}

void TForm1::ColorButtonClashClick(QObject *)
{
    ColorButtonClash->OnColorChanged = [this] { ColorButtonClashColorChanged(ColorButtonClash); };
}

void TForm1::ColorButtonMainColorChanged(QObject *) { ColourButtonChanged(TabMain); }
void TForm1::ColorButtonSwingColorChanged(QObject *) { ColourButtonChanged(TabSwing); }
void TForm1::ColorButtonClashColorChanged(QObject *) { ColourButtonChanged(TabClash); }

// The handler is removed first, so it runs once per click; the bars set below repaint this button
// through TrackBarRule, and with no handler attached that repaint does not call back here.
void TForm1::ColourButtonChanged(QWidget *page)
{
    const TChannelGroup group = Group(page);
    group.button->OnColorChanged = nullptr;
    TRGBWColour colour;
    // The button's colour is split into channels on the current display scale, then spread over
    // the four bars.
    colour.SetRGB(group.button->ButtonColor());
    const bool percentage = !RawDisplay();
    group.bars[0]->setValue(colour.GetRedValue(percentage));
    group.bars[1]->setValue(colour.GetGreenValue(percentage));
    group.bars[2]->setValue(colour.GetBlueValue(percentage));
    group.bars[3]->setValue(colour.GetWhiteValue(percentage));
}
