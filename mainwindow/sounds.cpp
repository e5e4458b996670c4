// The Sounds page: the seven check lists that follow the board's files and
// sound choices.
#include "mainwindow/form1.h"

#include <QHash>
#include <vector>

namespace {
const QString Missing = QStringLiteral(" **");
// Entries a reply added for a repeated or a missing name, as against the board's listing.
constexpr int FromReply = 1;

// The text with each character folded as QString::compare folds it when it
// ignores letter case: two texts are equal but for letter case exactly when
// their keys are equal.
QString CaseKey(const QString &text)
{
    QString key;
    key.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const char32_t folded = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(folded)) {
            key += QChar(QChar::highSurrogate(folded));
            key += QChar(QChar::lowSurrogate(folded));
        } else {
            key += QChar(char16_t(folded));
        }
    }
    return key;
}

// A list's entries by name, built once per reply, so that a reply costs time
// in proportion to its length and the list's, never to their product.
class TSoundIndex {
public:
    explicit TSoundIndex(const TCheckListBox *list)
    {
        for (int i = 0; i < list->Count(); ++i) {
            const QString text = list->ItemText(i);
            characters += text.size();
            const QString key = CaseKey(text);
            if (!first.contains(key))
                first.insert(key, i);
            if (list->Tag(i) == FromReply)
                spares[key].entries.push_back(i);
        }
    }
    // the first entry whose text equals the key's, or -1
    int First(const QString &key) const { return first.value(key, -1); }
    // the first entry an earlier reply added for the key's text that is still
    // unchecked, or -1; while a reply is applied, entries are only ever
    // checked, so one found checked stays so
    int Spare(const QString &key, const TCheckListBox *list)
    {
        const auto found = spares.find(key);
        if (found == spares.end())
            return -1;
        TSpares &candidates = found.value();
        while (candidates.next < candidates.entries.size() && list->Checked(candidates.entries[candidates.next]))
            ++candidates.next;
        return candidates.next < candidates.entries.size() ? candidates.entries[candidates.next] : -1;
    }
    void Added(const QString &key, int index, qsizetype textSize)
    {
        if (!first.contains(key))
            first.insert(key, index);
        characters += textSize;
    }
    // the characters of the list's entry texts
    qsizetype Characters() const { return characters; }

private:
    struct TSpares {
        std::vector<int> entries;  // in list order
        size_t next = 0;
    };
    QHash<QString, int> first;
    QHash<QString, TSpares> spares;
    qsizetype characters = 0;
};
}  // namespace

void TForm1::ClearSoundLists()
{
    for (TCheckListBox *list : {chOn, chOff, chHum, chSwing, chClash, chSmoothA, chSmoothB})
        list->ClearItems();
    fullSoundLists.clear();
}

void TForm1::ApplySoundCSV(TCheckListBox *list, const QString &csv)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Checked(i))
            list->SetChecked(i, false);
    }
    TSoundIndex index(list);
    for (const QString &part : csv.split(QLatin1Char(','))) {
        if (part.isEmpty())
            continue;
        const QString key = CaseKey(part);
        const int first = index.First(key);
        if (first >= 0 && !list->Checked(first)) {
            list->SetChecked(first, true);
            continue;
        }
        // An entry an earlier reply added for a repeated or a missing name is
        // used again, so the same reply leaves the list as it was.
        const QString text = first >= 0 ? part : part + Missing;
        const QString textKey = first >= 0 ? key : key + Missing;
        const int spare = index.Spare(textKey, list);
        const bool full = fullSoundLists.contains(list);
        if (spare >= 0) {
            list->SetChecked(spare, true);
        } else if (!full && list->Count() < MaxSoundEntries &&
                   index.Characters() + text.size() <= MaxSoundCharacters) {
            list->AddItem(text, true, FromReply);
            index.Added(textKey, list->Count() - 1, text.size());
        } else if (!full) {
            // a full list takes no more names until it is emptied, also none that would still fit
            fullSoundLists.append(list);
            const bool atEntries = list->Count() >= MaxSoundEntries;
            Memo1->AppendLine(QStringLiteral("%1 is full at %2 %3: names of sound lists past them are not shown.")
                                  .arg(list->objectName())
                                  .arg(atEntries ? qsizetype(MaxSoundEntries) : MaxSoundCharacters)
                                  .arg(atEntries ? QStringLiteral("entries") : QStringLiteral("characters")));
        }
    }
}

void TForm1::SendSoundCSV(const QString &key, TCheckListBox *list)
{
    QString names;
    for (int i = 0; i < list->Count(); ++i) {
        const QString text = list->ItemText(i);
        if (text.endsWith(Missing)) {
            // the board does not hold it, so it is never sent back
            list->SetChecked(i, false);
            continue;
        }
        if (!list->Checked(i))
            continue;
        if (!names.isEmpty())
            names += QLatin1Char(',');
        names += text;
    }
    Writeln(key + QLatin1Char('=') + names);
    PushLn(key + QLatin1Char('?'));
}

void TForm1::chOnClickCheck(QObject *) { SendSoundCSV(QStringLiteral("sON"), chOn); }
void TForm1::chOffClickCheck(QObject *) { SendSoundCSV(QStringLiteral("sOFF"), chOff); }
void TForm1::chHumClickCheck(QObject *) { SendSoundCSV(QStringLiteral("sHUM"), chHum); }
void TForm1::chSwingClickCheck(QObject *) { SendSoundCSV(QStringLiteral("sSW"), chSwing); }
void TForm1::chClashClickCheck(QObject *) { SendSoundCSV(QStringLiteral("sCL"), chClash); }
void TForm1::chSmoothAClickCheck(QObject *) { SendSoundCSV(QStringLiteral("sSMA"), chSmoothA); }
void TForm1::chSmoothBClickCheck(QObject *) { SendSoundCSV(QStringLiteral("sSMB"), chSmoothB); }

void TForm1::btnRefreshListsClick(QObject *) { PushLn(QStringLiteral("LIST?")); }
