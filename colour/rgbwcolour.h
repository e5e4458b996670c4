#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/tracesink.h"

// Display colour of the toolkit: red in bits 0-7, green 8-15, blue 16-23.
using TGraphicsColor = uint32_t;

// One saber colour: four channels in the saber's raw units, never clamped.
class TRGBWColour {
public:
    TRGBWColour() = default;

    void SetMemo(ITraceSink *memo);
    void WrMemo(const QString &line) const;

    void SetRed(int32_t value);
    void SetGreen(int32_t value);
    void SetBlue(int32_t value);
    void SetWhite(int32_t value);
    int32_t GetRed() const;
    int32_t GetGreen() const;
    int32_t GetBlue() const;
    int32_t GetWhite() const;

    void SetRedValue(int32_t value, bool percentage);
    void SetGreenValue(int32_t value, bool percentage);
    void SetBlueValue(int32_t value, bool percentage);
    void SetWhiteValue(int32_t value, bool percentage);
    int32_t GetRedValue(bool percentage) const;
    int32_t GetGreenValue(bool percentage) const;
    int32_t GetBlueValue(bool percentage) const;
    int32_t GetWhiteValue(bool percentage) const;

    void SetPercentage(int32_t red, int32_t green, int32_t blue, int32_t white);
    void SetColour(int32_t red, int32_t green, int32_t blue, int32_t white);
    void SetColourValues(int32_t red, int32_t green, int32_t blue, int32_t white, bool percentage);
    // Parses the colour CSV form or the colour hex form; raises EConvertError.
    void SetColour(const QString &text);
    static std::unique_ptr<TRGBWColour> GetColour(const QString &text);

    void SetRGB(int32_t r, int32_t g, int32_t b);
    void SetRGB(TGraphicsColor colour);
    TGraphicsColor GetRGB() const;

    std::unique_ptr<TRGBWColour> CorrectToSaber() const;
    std::unique_ptr<TRGBWColour> CorrectFromSaber() const;

    QString ToCSV() const;

private:
    int32_t Red = 0;
    int32_t Green = 0;
    int32_t Blue = 0;
    int32_t White = 0;
    ITraceSink *Memo = nullptr;
};

// x * m / d with the product formed exactly and the quotient rounded half to even.
int32_t ScaleRound(int64_t x, int64_t m, int64_t d);
