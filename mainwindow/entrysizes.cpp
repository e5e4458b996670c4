#include "mainwindow/entrysizes.h"

#include <QAbstractItemView>

TEntrySizes::TEntrySizes(QAbstractItemView *view) : QStyledItemDelegate(view)
{
    view->setItemDelegate(this);
    connect(view->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { sizes.clear(); });
}

QSize TEntrySizes::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // every entry of a check list is a line of text with its check box, so
    // its size follows from the text and the font alone
    if (option.font != measuredWith) {
        sizes.clear();
        measuredWith = option.font;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto known = sizes.constFind(text);
    if (known != sizes.constEnd())
        return known.value();
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    sizes.insert(text, size);
    return size;
}
