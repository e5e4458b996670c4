// Colour texts as they come from the board, bank files and the clipboard:
// the colour CSV and hex forms and the number conversion under them.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "colour/rgbwcolour.h"
#include "fuzzcheck.h"
#include "platform/convert.h"

namespace {

void Number(const QString &text)
{
    int32_t value = 0;
    const bool ok = TryStrToInt(text, value);
    try {
        const int32_t raised = StrToInt(text);
        Check(ok && raised == value);
    } catch (const EConvertError &) {
        Check(!ok);
    }
    if (ok)
        Check(StrToInt(QString::number(value)) == value);
}

void Colour(const QString &text)
{
    std::unique_ptr<TRGBWColour> colour;
    try {
        colour = TRGBWColour::GetColour(text);
    } catch (const EConvertError &) {
        return;
    }
    const int32_t channels[] = {colour->GetRed(), colour->GetGreen(), colour->GetBlue(), colour->GetWhite()};
    if (text.contains(u',')) {
        const QStringList fields = text.split(u',');
        Check(fields.size() >= 4);
        for (int i = 0; i < 4; ++i)
            Check(StrToInt(fields[i]) == channels[i]);
    } else {
        for (int i = 0; i < 4; ++i)
            Check(channels[i] >= 0 && channels[i] <= 255);
    }
    // the CSV form written for a colour reads back as the same colour
    const auto back = TRGBWColour::GetColour(colour->ToCSV());
    Check(back->GetRed() == channels[0] && back->GetGreen() == channels[1] && back->GetBlue() == channels[2] &&
          back->GetWhite() == channels[3]);
    // the other conversions hold any channel values without overflow
    colour->GetRGB();
    colour->CorrectToSaber();
    colour->CorrectFromSaber();
    for (bool percentage : {false, true}) {
        colour->GetRedValue(percentage);
        colour->GetWhiteValue(percentage);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // board lines and files are read byte for byte, clipboard texts are Unicode
    for (const QString &text : {QString::fromLatin1(bytes), QString::fromUtf8(bytes)}) {
        Number(text);
        Colour(text);
    }
    return 0;
}
