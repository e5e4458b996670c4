#pragma once
// An INI reader over a text held in memory: section and key names match
// without regard to letter case, a value is what follows the first "=" with
// blanks and control characters trimmed, and a line ending in a backslash
// goes on in the next one.
#include <QList>
#include <QString>

class TIniFile {
public:
    explicit TIniFile(const QString &text);

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The default also when the value is no valid integer.
    qint64 ReadInt64(const QString &section, const QString &key, qint64 def) const;

private:
    struct TEntry {
        QString section;  // folded case
        QString key;      // folded case
        QString value;
    };
    QList<TEntry> entries;
};
