#pragma once
#include <QString>
#include <cstdint>

// The four numbers of the executable's version resource.
struct TFileVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
};

TFileVersion ProgramFileVersion();
// Major, then the other three left-filled with "0" to two digits: 1.03.00.01.
QString PaddedVersionText(const TFileVersion &version);
// The four numbers in plain decimal: 1.3.0.1.
QString PlainVersionText(const TFileVersion &version);
