// The INI reader over any text, as a release server might send it. A section
// and key written first, with a value that may be split by a backslash line
// end, must read back as the trimmed value, whatever text follows; any other
// lookup gives one trimmed line's value or the default.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <cstdint>

#include "fuzzcheck.h"
#include "platform/ini.h"

namespace {

bool Blank(QChar c) { return c.unicode() <= 0x20 || c.category() == QChar::Other_Control; }

QString Trimmed(QString text)
{
    while (!text.isEmpty() && Blank(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && Blank(text.back()))
        text.chop(1);
    return text;
}

QString Without(QString text, const QString &characters)
{
    for (const QChar c : characters)
        text.remove(c);
    return text;
}

bool IsTrimmed(const QString &text) { return Trimmed(text) == text; }

// Letter case swapped in ASCII only: names match without regard to case.
QString SwapCase(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            c = QChar(u - 'a' + 'A');
        else if (u >= 'A' && u <= 'Z')
            c = QChar(u - 'A' + 'a');
    }
    return text;
}

QString Text(FuzzedDataProvider &data, size_t longest)
{
    const std::string bytes = data.ConsumeRandomLengthString(longest);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // names and value without what would end or split their line
    const QString section = Trimmed(Without(Text(data, 40), QStringLiteral("\r\n]")));
    QString key = Trimmed(Without(Text(data, 40), QStringLiteral("\r\n=")));
    // a line that starts with "[" names a section
    while (key.startsWith(QLatin1Char('[')))
        key = Trimmed(key.mid(1));
    QString value = Without(Text(data, 200), QStringLiteral("\r\n"));
    while (value.endsWith(QLatin1Char('\\')))
        value.chop(1);
    const qsizetype split = qsizetype(data.ConsumeIntegralInRange<size_t>(0, size_t(value.size())));
    const bool continued = data.ConsumeBool();
    const QString otherSection = Text(data, 40);
    const QString otherKey = Text(data, 40);
    const QString rest = QString::fromUtf8(data.ConsumeRemainingBytesAsString());

    const QString line = continued ? value.left(split) + QStringLiteral("\\\n") + value.mid(split) : value;
    const TIniFile ini(QLatin1Char('[') + section + QStringLiteral("]\n") + key + QLatin1Char('=') + line +
                       QLatin1Char('\n') + rest);
    const QString none = QStringLiteral("\x01none");
    const QString expected = Trimmed(value);
    Check(ini.ReadString(section, key, none) == expected);
    Check(ini.ReadString(SwapCase(section), SwapCase(key), none) == expected);
    bool integer = false;
    const qint64 number = expected.toLongLong(&integer);
    Check(ini.ReadInt64(section, key, -7) == (integer ? number : -7));

    // any lookup: the default, or a value of one line with its ends trimmed
    const QString found = ini.ReadString(otherSection, otherKey, none);
    if (found != none)
        Check(IsTrimmed(found) && !found.contains(QLatin1Char('\n')) && !found.contains(QLatin1Char('\r')));
    const qint64 a = ini.ReadInt64(otherSection, otherKey, 1), b = ini.ReadInt64(otherSection, otherKey, 2);
    Check(a == b || (a == 1 && b == 2));

    // a reader over the text alone never fails either
    const TIniFile alone(rest);
    alone.ReadString(otherSection, otherKey, none);
    return 0;
}
