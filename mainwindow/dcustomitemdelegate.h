#pragma once
#include <QStyledItemDelegate>

// Paints the folder table's cells: the whole row under the mouse in a light
// fill, and no cell with a focus frame.
class dCustomItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit dCustomItemDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
