/*
 * Parses the whole text once, in the constructor, into a flat list of section, key and value
 * entries, with section and key names already case-folded. Lookups fold the names they are given
 * and scan that list in file order, so the first matching entry wins over later repeats. ReadInt64
 * is built on ReadString.
 */
#include "platform/ini.h"

#include <QRegularExpression>

namespace {

// Covers every code point up to the space, plus control characters above it such as DEL.
bool Blank(QChar c) { return c.unicode() <= 0x20 || c.category() == QChar::Other_Control; }

QString Trim(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && Blank(text[first]))
        ++first;
    while (last > first && Blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

QString Fold(const QString &name) { return name.toCaseFolded(); }

}  // namespace

TIniFile::TIniFile(const QString &text)
{
    // CRLF comes first in the pattern so that it splits as one break rather than two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList raw = text.split(lineBreak);
    QString section;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QString line = raw[i];
        // the backslash is dropped and the next line follows with no separator
        while (line.endsWith(QLatin1Char('\\'))) {
            // A backslash on the last line is still dropped. Example: "a=1\" followed by "2" gives
            // "a=12".
            line.chop(1);
            if (i + 1 < raw.size())
                line += raw[++i];
        }
        const QString trimmed = Trim(line);
        // Text after the first "]" is ignored: "[ Main ] x" opens section "main".
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            section = Fold(Trim(trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1)));
            continue;
        }
        // Lines without "=" are skipped, and entries before any header get an empty section.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        entries.append({section, Fold(Trim(line.left(equals))), Trim(line.mid(equals + 1))});
    }
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const QString s = Fold(section), k = Fold(key);
    for (const TEntry &entry : entries)
        if (entry.section == s && entry.key == k)
            return entry.value;
    return def;
}

qint64 TIniFile::ReadInt64(const QString &section, const QString &key, qint64 def) const
{
    bool ok = false;
    // An empty or missing value fails the conversion, so it yields def.
    const qint64 value = ReadString(section, key, QString()).toLongLong(&ok);
    return ok ? value : def;
}
