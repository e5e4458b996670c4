// The Tools menu's preferences and debug-log commands.
#include <QAction>

#include "mainwindow/form1.h"
#include "platform/dialogs.h"
#include "settings/reg1.h"

// Each option falls back to its default when nothing is stored, and SetRange runs after Show255 is
// read so the range matches the stored choice.
void TForm1::LoadReg()
{
    // Set before any read, so every read below comes from this key.
    TReg1::SetBaseKey(QStringLiteral("\\SOFTWARE\\Morvelex\\Veloranthe"));
    miAutoPreview->setChecked(TReg1::ReadBoolean(QStringLiteral("AutoPreview"), true));
    miAdvancedOptions->setChecked(TReg1::ReadBoolean(QStringLiteral("AdvancedOptions"), false));
    miSendCommand->setVisible(miAdvancedOptions->isChecked());
    // Hidden unless advanced options are on, yet its stored check is still read and applied
    // through SetRange.
    miRGBW255->setVisible(miAdvancedOptions->isChecked());
    miRGBW255->setChecked(TReg1::ReadBoolean(QStringLiteral("Show255"), false));
    SetRange();
}

void TForm1::miAutoPreviewClick(QObject *)
{
    // The check is flipped first, so what gets stored is the new state.
    miAutoPreview->setChecked(!miAutoPreview->isChecked());
    TReg1::WriteBoolean(QStringLiteral("AutoPreview"), miAutoPreview->isChecked());
}

void TForm1::miAdvancedOptionsClick(QObject *)
{
    miAdvancedOptions->setChecked(!miAdvancedOptions->isChecked());
    TReg1::WriteBoolean(QStringLiteral("AdvancedOptions"), miAdvancedOptions->isChecked());
    // Turning advanced options off only hides these items: Show255 keeps its check and range, so
    // SetRange is not called.
    miSendCommand->setVisible(miAdvancedOptions->isChecked());
    miRGBW255->setVisible(miAdvancedOptions->isChecked());
}

void TForm1::miRGBW255Click(QObject *)
{
    miRGBW255->setChecked(!miRGBW255->isChecked());
    TReg1::WriteBoolean(QStringLiteral("Show255"), miRGBW255->isChecked());
    SetRange();
}

void TForm1::miDebugClick(QObject *)
{
    miDebug->setChecked(!miDebug->isChecked());
    const bool shown = miDebug->isChecked();
    Memo1->setVisible(shown);
    // Advanced options also set this item's visibility, so whichever of the two handlers ran last
    // decides it.
    miSendCommand->setVisible(shown);
    miExtraDebugInfo->setVisible(shown);
    miClearLog->setVisible(shown);
    Memo1->CaretToEnd();
    // The layout is redone so the page area makes room for the log, or takes it back.
    FormResize(this);
}

void TForm1::miClearLogClick(QObject *)
{
    if (Dialogs().MessageDlg(QStringLiteral("Debug Log"), QStringLiteral("Do you wish to clear the debug log ?"),
                             TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes)
        Memo1->Clear();
}

void TForm1::miSendCommandClick(QObject *)
{
    const QString command = Dialogs().InputBox(QStringLiteral("Send Manual Command..."),
                                               QStringLiteral("Enter the command to be sent to the saber"), QString());
    // An empty reply, whether cancelled or typed as nothing, sends nothing.
    if (command.isEmpty())
        return;
    // Shows the log so the board's reply can be seen, but unlike the debug toggle it leaves the
    // other debug items as they are.
    miDebug->setChecked(true);
    Memo1->setVisible(true);
    // sent exactly as typed, ahead of anything waiting in the queue
    Writeln(command);
}

// Not written to the settings, unlike the three options above.
void TForm1::miExtraDebugInfoClick(QObject *) { miExtraDebugInfo->setChecked(!miExtraDebugInfo->isChecked()); }
