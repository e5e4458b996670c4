/*
 * Turns the build's version macros into a TFileVersion and formats one as dotted text, either
 * padded or plain.
 */
#include "platform/version.h"

TFileVersion ProgramFileVersion()
{
    return {VELORANTHE_VERSION_MAJOR, VELORANTHE_VERSION_MINOR, VELORANTHE_VERSION_PATCH, VELORANTHE_VERSION_TWEAK};
}

QString PaddedVersionText(const TFileVersion &v)
{
    // Pads only up to two digits, so 7 gives "07" while 123 stays "123".
    auto two = [](uint16_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(two(v.Minor), two(v.Release), two(v.Build));
}

QString PlainVersionText(const TFileVersion &v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build);
}
