// The Sounds page: the seven check lists that follow the board's files and
// sound choices.
#include "mainwindow/form1.h"

namespace {
const QString Missing = QStringLiteral(" **");
// Entries a reply added for a repeated or a missing name, as against the board's listing.
constexpr int FromReply = 1;

bool Same(const TCheckListBox *list, int index, const QString &text)
{
    return QString::compare(list->ItemText(index), text, Qt::CaseInsensitive) == 0;
}

int FirstEntry(const TCheckListBox *list, const QString &text)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (Same(list, i, text))
            return i;
    }
    return -1;
}

// An unchecked entry that an earlier reply added for the same text.
int SpareReplyEntry(const TCheckListBox *list, const QString &text)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Tag(i) == FromReply && !list->Checked(i) && Same(list, i, text))
            return i;
    }
    return -1;
}
}  // namespace

void TForm1::ClearSoundLists()
{
    for (TCheckListBox *list : {chOn, chOff, chHum, chSwing, chClash, chSmoothA, chSmoothB})
        list->ClearItems();
}

void TForm1::ApplySoundCSV(TCheckListBox *list, const QString &csv)
{
    for (int i = 0; i < list->Count(); ++i)
        list->SetChecked(i, false);
    for (const QString &part : csv.split(QLatin1Char(','))) {
        if (part.isEmpty())
            continue;
        const int first = FirstEntry(list, part);
        if (first >= 0 && !list->Checked(first)) {
            list->SetChecked(first, true);
            continue;
        }
        // An entry an earlier reply added for a repeated or a missing name is
        // used again, so the same reply leaves the list as it was.
        const QString text = first >= 0 ? part : part + Missing;
        const int spare = SpareReplyEntry(list, text);
        if (spare >= 0)
            list->SetChecked(spare, true);
        else
            list->AddItem(text, true, FromReply);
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
