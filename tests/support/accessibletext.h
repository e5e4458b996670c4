#pragma once
// What assistive technology reads of a widget, asked the way a screen reader
// asks it: through the widget's accessibility interface.
#include <QAccessible>
#include <QString>
#include <QWidget>

// The whole text of the widget's text interface; empty when it has none.
inline QString AccessibleText(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    QAccessibleTextInterface *text = face ? face->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QString();
}

// The name a reader gives the list's entry in this row; empty when it has none.
inline QString AccessibleItemName(QWidget *list, int row)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(list);
    QAccessibleInterface *item = face && row < face->childCount() ? face->child(row) : nullptr;
    return item ? item->text(QAccessible::Name) : QString();
}
