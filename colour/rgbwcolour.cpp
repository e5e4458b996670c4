/*
 * Stores one colour as four 32-bit channels and converts it to and from other forms: percentages
 * scaled by 255/100 through ScaleRound, a comma-separated or two-digit hex text, a packed display
 * colour, and the saber's red correction. SetRGB moves the smallest of r, g and b into white and
 * scales red by 170/255. GetRGB reverses this with 256/170, adds white back and clamps each step
 * so no display channel exceeds 255. Trace lines from the red and green accessors and from GetRGB
 * go to the sink given to SetMemo; with none set, WrMemo drops them.
 */
#include "colour/rgbwcolour.h"

#include <QStringList>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/convert.h"

namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Pins a 64-bit result to the int32 range, for differences in SetRGB such as an int32 maximum
// minus an int32 minimum.
int32_t Saturate(int64_t value)
{
    return int32_t(std::clamp(value, kInt32Min, kInt32Max));
}

// One piece of the colour hex form: one or two hexadecimal digits.
int32_t HexPiece(const QString &piece)
{
    // Hex text shorter than eight characters yields an empty piece from mid and is rejected here.
    // A single digit is accepted as its own value.
    if (piece.isEmpty() || piece.size() > 2)
        throw EConvertError(QLatin1Char('"') + piece + QLatin1String("\" is an invalid integer"));
    int32_t value = 0;
    for (const QChar c : piece) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            throw EConvertError(QLatin1Char('"') + piece + QLatin1String("\" is an invalid integer"));
        // Digits accumulate in base 16, so "A7" gives 10 * 16 + 7 = 167.
        value = value * 16 + digit;
    }
    return value;
}

// Lowers all three display channels together so the largest is 255 at most.
void ClampDisplay(int64_t &r, int64_t &g, int64_t &b)
{
    // Subtracting the same excess from each channel keeps their differences except where one is
    // floored at zero, so (300, 100, 20) becomes (255, 55, 0).
    const int64_t m = std::max({r, g, b});
    if (m > 255) {
        const int64_t excess = m - 255;
        r = std::max<int64_t>(r - excess, 0);
        g = std::max<int64_t>(g - excess, 0);
        b = std::max<int64_t>(b - excess, 0);
    }
}

} // namespace

int32_t ScaleRound(int64_t x, int64_t m, int64_t d)
{
    int64_t product = 0;
    // When x * m fits in 64 bits the division uses the exact product; otherwise both factors are
    // multiplied as doubles. ScaleRound(50, 255, 100) gives 127.5, which rint rounds to 128. A
    // zero d gives an infinity, pinned below, or NaN for 0/0.
    const double quotient = qMulOverflow(x, m, &product)
        ? double(x) * double(m) / double(d)
        : double(product) / double(d);
    const double rounded = std::rint(quotient);
    // Channels are stored in 32 bits; a quotient beyond that range (a large red
    // corrected from the saber) would not convert to int32 at all, so it is
    // pinned to the nearest end instead.
    if (std::isnan(rounded))
        return 0;
    if (rounded <= double(kInt32Min))
        return int32_t(kInt32Min);
    if (rounded >= double(kInt32Max))
        return int32_t(kInt32Max);
    return int32_t(rounded);
}

void TRGBWColour::SetMemo(ITraceSink *memo)
{
    Memo = memo;
}

void TRGBWColour::WrMemo(const QString &line) const
{
    if (Memo)
        Memo->AppendLine(line);
}

void TRGBWColour::SetRed(int32_t value) { Red = value; }
void TRGBWColour::SetGreen(int32_t value) { Green = value; }
void TRGBWColour::SetBlue(int32_t value) { Blue = value; }
void TRGBWColour::SetWhite(int32_t value) { White = value; }
int32_t TRGBWColour::GetRed() const { return Red; }
int32_t TRGBWColour::GetGreen() const { return Green; }
int32_t TRGBWColour::GetBlue() const { return Blue; }
int32_t TRGBWColour::GetWhite() const { return White; }

void TRGBWColour::SetRedValue(int32_t value, bool percentage)
{
    WrMemo(QStringLiteral("setRed 1,") + QString::number(value));
    // With percentage set, 100 becomes 255 and 50 becomes 128.
    Red = percentage ? ScaleRound(value, 255, 100) : value;
    WrMemo(QStringLiteral("setRed 2,") + QString::number(Red));
}

void TRGBWColour::SetGreenValue(int32_t value, bool percentage)
{
    WrMemo(QStringLiteral("setGreen 1,") + QString::number(value));
    Green = percentage ? ScaleRound(value, 255, 100) : value;
    WrMemo(QStringLiteral("setGreen 2,") + QString::number(Green));
}

void TRGBWColour::SetBlueValue(int32_t value, bool percentage)
{
    Blue = percentage ? ScaleRound(value, 255, 100) : value;
}

void TRGBWColour::SetWhiteValue(int32_t value, bool percentage)
{
    White = percentage ? ScaleRound(value, 255, 100) : value;
}

int32_t TRGBWColour::GetRedValue(bool percentage) const
{
    WrMemo(QStringLiteral("getRedV 1,") + QString::number(Red));
    // Reverses the percentage scale: 128 * 100 / 255 = 50.2, which rounds back to 50.
    const int32_t result = percentage ? ScaleRound(Red, 100, 255) : Red;
    WrMemo(QStringLiteral("getRedV 2,") + QString::number(result));
    return result;
}

int32_t TRGBWColour::GetGreenValue(bool percentage) const
{
    return percentage ? ScaleRound(Green, 100, 255) : Green;
}

int32_t TRGBWColour::GetBlueValue(bool percentage) const
{
    return percentage ? ScaleRound(Blue, 100, 255) : Blue;
}

int32_t TRGBWColour::GetWhiteValue(bool percentage) const
{
    return percentage ? ScaleRound(White, 100, 255) : White;
}

void TRGBWColour::SetPercentage(int32_t red, int32_t green, int32_t blue, int32_t white)
{
    Red = ScaleRound(red, 255, 100);
    Green = ScaleRound(green, 255, 100);
    Blue = ScaleRound(blue, 255, 100);
    White = ScaleRound(white, 255, 100);
}

void TRGBWColour::SetColour(int32_t red, int32_t green, int32_t blue, int32_t white)
{
    Red = red;
    Green = green;
    Blue = blue;
    White = white;
}

void TRGBWColour::SetColourValues(int32_t red, int32_t green, int32_t blue, int32_t white,
                                  bool percentage)
{
    if (percentage)
        SetPercentage(red, green, blue, white);
    else
        SetColour(red, green, blue, white);
}

void TRGBWColour::SetColour(const QString &text)
{
    // Both branches assign through this array in channel order. A parse that throws therefore
    // leaves the channels before the failing field already changed.
    int32_t *const channels[] = {&Red, &Green, &Blue, &White};
    if (text.contains(u',')) {
        const QStringList fields = text.split(u',');
        // A missing field reads as an empty one, so a short text fails like a
        // malformed field does, after the fields before it are assigned.
        for (qsizetype i = 0; i < 4; ++i)
            *channels[i] = StrToInt(i < fields.size() ? fields[i] : QString());
    } else {
        // Pairs are read at offsets 0, 2, 4 and 6, and characters after the eighth are ignored.
        // "FF8000" assigns red, green and blue, then throws on the empty fourth pair.
        for (qsizetype i = 0; i < 4; ++i)
            *channels[i] = HexPiece(text.mid(i * 2, 2));
    }
}

std::unique_ptr<TRGBWColour> TRGBWColour::GetColour(const QString &text)
{
    auto colour = std::make_unique<TRGBWColour>();
    colour->SetColour(text);
    return colour;
}

void TRGBWColour::SetRGB(int32_t r, int32_t g, int32_t b)
{
    // Differences are taken in 64 bits so that values outside 0..255 cannot overflow.
    const int64_t w = std::min({r, g, b});
    // For (200, 150, 100), white becomes 100 and red becomes 100 * 170 / 255 = 66.7, rounded to
    // 67. Green becomes 50 and blue 0. Negative inputs make white negative.
    White = int32_t(w);
    Red = ScaleRound(int64_t(r) - w, 170, 255);
    Green = Saturate(int64_t(g) - w);
    Blue = Saturate(int64_t(b) - w);
}

void TRGBWColour::SetRGB(TGraphicsColor colour)
{
    SetRGB(int32_t(colour & 0xFF), int32_t((colour >> 8) & 0xFF), int32_t((colour >> 16) & 0xFF));
}

TGraphicsColor TRGBWColour::GetRGB() const
{
    WrMemo(QStringLiteral("RGBW : %1, %2, %3, %4").arg(Red).arg(Green).arg(Blue).arg(White));

    // 64-bit intermediates: adding White to channels far outside 0..255 must not overflow.
    int64_t r = ScaleRound(Red, 256, 170);
    int64_t g = Green;
    int64_t b = Blue;
    // The first clamp bounds the coloured part before white is added, and the second bounds the
    // sum. From (67, 50, 0, white 100), red becomes 101, giving (201, 150, 100).
    ClampDisplay(r, g, b);
    r += White;
    g += White;
    b += White;
    ClampDisplay(r, g, b);

    WrMemo(QStringLiteral("-> RGB : %1, %2, %3").arg(r).arg(g).arg(b));
    // Only the low byte of each channel is packed, red into bits 0-7, green into 8-15 and blue
    // into 16-23.
    return TGraphicsColor(uint64_t(r) & 0xFF) | (TGraphicsColor(uint64_t(g) & 0xFF) << 8)
        | (TGraphicsColor(uint64_t(b) & 0xFF) << 16);
}

std::unique_ptr<TRGBWColour> TRGBWColour::CorrectToSaber() const
{
    auto copy = std::make_unique<TRGBWColour>();
    // The copy starts equal to this colour. Red 255 alone stays 255, but with green 1 it becomes
    // 170.
    copy->SetColour(Red, Green, Blue, White);
    // Pure red and black need no correction.
    if (Green != 0 || Blue != 0 || White != 0)
        copy->Red = ScaleRound(Red, 170, 255);
    return copy;
}

std::unique_ptr<TRGBWColour> TRGBWColour::CorrectFromSaber() const
{
    auto copy = std::make_unique<TRGBWColour>();
    copy->SetColour(Red, Green, Blue, White);
    // Inverse of CorrectToSaber: 170 becomes 255, so 255 returns to 255 after a round trip.
    if (Green != 0 || Blue != 0 || White != 0)
        copy->Red = ScaleRound(Red, 255, 170);
    return copy;
}

QString TRGBWColour::ToCSV() const
{
    // Produces the comma form that SetColour(text) parses, for example "10,20,30,40".
    return QString::number(Red) + u',' + QString::number(Green) + u',' + QString::number(Blue)
        + u',' + QString::number(White);
}
