#include "mainwindow/dcustomitemdelegate.h"

#include "mainwindow/dcustomtableview.h"

#include <QColor>
#include <QPainter>

dCustomItemDelegate::dCustomItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void dCustomItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    // The framework marks only the cell under the mouse; the view knows the
    // whole row.
    const auto* view = qobject_cast<const dCustomTableView*>(option.widget);
    if (view && !(option.state & QStyle::State_Selected) && view->selectionBehavior() != QAbstractItemView::SelectItems
        && view->model()) {
        const QModelIndex hovered = view->model()->index(view->hoverRow(), view->hoverColumn());
        const bool sameLine = view->selectionBehavior() == QAbstractItemView::SelectRows
            ? hovered.isValid() && hovered.row() == index.row()
            : hovered.isValid() && hovered.column() == index.column();
        if (sameLine)
            copy.state |= QStyle::State_MouseOver;
    }
    if (copy.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, QColor(180, 200, 220));
    QStyledItemDelegate::paint(painter, copy, index);
}

QSize dCustomItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), 200);
}
