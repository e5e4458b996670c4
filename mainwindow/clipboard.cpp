// The clipboard commands of the Edit menu and of the info labels' pop-up menu.
#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>

#include "mainwindow/form1.h"

namespace {

const QString ColourPrefix = QStringLiteral("colour:");
// the colour text after the prefix; anything past it is dropped
constexpr qsizetype ColourRestLength = 999;

QClipboard &Clipboard() { return *QGuiApplication::clipboard(); }

}  // namespace

void TForm1::labBuildClick(QObject *) { PopupMenu1->popup(QCursor::pos()); }

void TForm1::labSerialClick(QObject *) { PopupMenu1->popup(QCursor::pos()); }

void TForm1::CopyFirmwareClick(QObject *) { Clipboard().setText(labBuild->Caption()); }

void TForm1::CopySerialClick(QObject *) { Clipboard().setText(labSerial->Caption()); }

void TForm1::miCopyDebugClick(QObject *) { Clipboard().setText(Memo1->Text()); }

void TForm1::miCopyColourClick(QObject *)
{
    QWidget *page = pageControl->ActivePage();
    if (page == TabMain || page == TabClash || page == TabSwing) {
        // the boxes as they read, so in the editor's display units
        const TChannelGroup group = Group(page);
        QStringList texts;
        for (QLineEdit *box : group.boxes)
            texts << box->text();
        Clipboard().setText(ColourPrefix + texts.join(QLatin1Char(',')));
    }
    Memo1->AppendLine(QStringLiteral("Colour Copied to Clipboard: ") + Clipboard().text());
}

void TForm1::miPasteColourClick(QObject *)
{
    const QString text = Clipboard().text();
    if (!text.startsWith(ColourPrefix, Qt::CaseSensitive))
        return;
    const QString rest = text.mid(ColourPrefix.size(), ColourRestLength);
    // pasted values are raw units whatever the display mode; a text that does
    // not read fails here, before anything is shown or logged
    const auto colour = TRGBWColour::GetColour(rest);
    SetBank(pageControl->ActivePage(), *colour);
    Memo1->AppendLine(QStringLiteral("Paste Clipboard to Bank: ") + rest);
}
