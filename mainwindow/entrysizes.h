#pragma once
// An item delegate that remembers the size of each entry text it has
// measured. A list view lays out all of its entries again whenever one is
// added, and measuring the texts is most of that work: without this, a
// listing of thousands of files costs more with every entry.
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

class QAbstractItemView;

class TEntrySizes : public QStyledItemDelegate {
public:
    // Becomes the view's delegate; forgets the sizes whenever the view's
    // entries are all removed, so it holds no more than the view does.
    explicit TEntrySizes(QAbstractItemView *view);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    mutable QHash<QString, QSize> sizes;
    mutable QFont measuredWith;
};
