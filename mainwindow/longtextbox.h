#pragma once
// The box for a message too long for a message box: its caption, icon, text
// and buttons, the text in Qt's read-only text view, where it can be read
// out, selected and copied, in a box that fits the screen.
#include <QMessageBox>
#include <QString>

// The text as the box holds it: whole up to LongestShown characters; past
// that its head, "…" and its tail. The tail is the last TailShown characters
// before the text's closing line breaks, from the first line break among them
// if they hold one, so that the last paragraph stays whole where it fits;
// up to TailShown of the closing breaks follow it. A text that is long only
// for its closing breaks is whole but for those past TailShown. The
// characters a reader would stop at are shown as their stand-ins (standins.h).
QString LongTextShown(const QString &text);
constexpr qsizetype LongestShown = 100000;
constexpr qsizetype TailShown = 2000;

// Shows the box over owner; returns the button pressed. Escape and closing
// answer as a message box does (Cancel, else No, else OK).
int LongTextBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
                QMessageBox::StandardButtons buttons, QWidget *owner);
