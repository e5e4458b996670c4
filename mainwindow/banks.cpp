// Bank selection, colour writes, previews and the colour reset.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "mainwindow/form1.h"
#include "platform/dialogs.h"
#include "platform/process.h"

// The bank digit is the combo box's current index, so the first entry is bank 0.
QString TForm1::BankDigit() const { return QString::number(ComboBank->currentIndex()); }

QString TForm1::SaberCSV(const TRGBWColour &colour, bool raw)
{
    // With raw display the colour is sent as held; otherwise it goes through CorrectToSaber first.
    return raw ? colour.ToCSV() : colour.CorrectToSaber()->ToCSV();
}

QStringList TForm1::BankQueries() const
{
    // For bank 2 these are "c2?", "f2?" and "w2?", one for each page's colour, then "B=2".
    const QString d = BankDigit();
    return {QStringLiteral("c") + d + QStringLiteral("?"), QStringLiteral("f") + d + QStringLiteral("?"),
            QStringLiteral("w") + d + QStringLiteral("?"), QStringLiteral("B=") + d};
}

void TForm1::ComboBankSelect(QObject *)
{
    // The boxes are emptied even without a port, so no earlier bank's values stay on screen.
    for (QLineEdit *box : {ledCRed, ledCGreen, ledCBlue, ledCWhite, ledFRed, ledFGreen, ledFBlue, ledFWhite})
        box->setText(QString());
    if (SaberPort.isEmpty())
        return;
    for (const QString &query : BankQueries())
        PushLn(query);
    pageControl->SetActivePage(TabMain);
    // Preview does nothing until this mark is set, and it is set only after the queries are
    // queued.
    BankSelected = true;
    AutoPreview();
}

void TForm1::WritePage(QWidget *page, const QString &letter)
{
    if (SaberPort.isEmpty())
        return;
    const QString d = BankDigit();
    // Example: bank 1 on the clash page writes "f1=" followed by the colour's CSV, then queues
    // "f1?" to read it back.
    Writeln(letter + d + QStringLiteral("=") + SaberCSV(*GetBank(page), RawDisplay()));
    PushLn(letter + d + QStringLiteral("?"));
}

void TForm1::btnSend1Click(QObject *) { WritePage(TabMain, QStringLiteral("c")); }
void TForm1::btnSend2Click(QObject *) { WritePage(TabClash, QStringLiteral("f")); }
void TForm1::btnSend3Click(QObject *) { WritePage(TabSwing, QStringLiteral("w")); }

void TForm1::btnSendBanksClick(QObject *)
{
    if (SaberPort.isEmpty())
        return;
    const QString d = BankDigit();
    const bool raw = RawDisplay();
    const std::pair<QWidget *, const char *> pages[] = {{TabMain, "c"}, {TabClash, "f"}, {TabSwing, "w"}};
    // All three writes go out before any read-back is queued, and the display mode is read once
    // for all of them.
    for (const auto &[page, letter] : pages)
        Writeln(QLatin1String(letter) + d + QStringLiteral("=") + SaberCSV(*GetBank(page), raw));
    for (const auto &[page, letter] : pages)
        PushLn(QLatin1String(letter) + d + QStringLiteral("?"));
}

void TForm1::Preview(const TRGBWColour &colour, bool echo)
{
    // previews never wait in the queue: they go now or not at all
    if (!CommandQueue.isEmpty() || !BankSelected)
        return;
    // The log shows the colour as held, while the port gets the converted one unless raw display
    // is on.
    Memo1->AppendLine(QStringLiteral("preview ") + colour.ToCSV());
    Writeln(QStringLiteral("P=") + SaberCSV(colour, RawDisplay()), echo);
}

void TForm1::AutoPreview(const TRGBWColour &colour)
{
    // Auto-preview echoes only with extra debug on; the preview buttons always echo.
    if (miAutoPreview->isChecked())
        Preview(colour, miExtraDebugInfo->isChecked());
}

void TForm1::AutoPreview()
{
    // read before the mark is tested, so the extra-debug trace shows either way
    const auto colour = GetActiveBank();
    AutoPreview(*colour);
}

void TForm1::pageControlChange(QObject *) { AutoPreview(); }

void TForm1::btnPreview1Click(QObject *) { Preview(*GetBank(TabMain), true); }
void TForm1::btnPreview2Click(QObject *) { Preview(*GetBank(TabClash), true); }
void TForm1::btnPreview3Click(QObject *) { Preview(*GetBank(TabSwing), true); }

void TForm1::btnResetColoursClick(QObject *)
{
    if (Dialogs().MessageDlg(QStringLiteral("Reset"), QStringLiteral("Do you wish to Reset all Colours to Defaults?"),
                             TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    Writeln(QStringLiteral("RESET"));
    // the board's answer waits in the input; no events are handled meanwhile
    Delay(500);
    // Selecting the bank again empties the boxes and queries every colour afresh.
    ComboBankSelect(nullptr);
}
