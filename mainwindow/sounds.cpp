// The Sounds page: the seven check lists that follow the board's files and
// sound choices.
#include "mainwindow/form1.h"

namespace {
const QString Missing = QStringLiteral(" **");

int FirstUnchecked(const TCheckListBox *list, const QString &text)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (!list->Checked(i) && QString::compare(list->ItemText(i), text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Holds(const TCheckListBox *list, const QString &text)
{
    for (int i = 0; i < list->Count(); ++i) {
        if (QString::compare(list->ItemText(i), text, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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
        // An entry added for a repeated or a missing name by an earlier reply
        // is used again, so the same reply leaves the list as it was.
        const QString text = Holds(list, part) ? part : part + Missing;
        const int entry = FirstUnchecked(list, text);
        if (entry >= 0)
            list->SetChecked(entry, true);
        else
            list->AddItem(text, true);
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
