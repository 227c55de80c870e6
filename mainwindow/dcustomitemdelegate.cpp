#include "mainwindow/dcustomitemdelegate.h"

#include "mainwindow/dcustomtableview.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>

namespace {

const int kNameColumn = 2;
const QString kContainerSuffix = QStringLiteral(".quorl");

// The type and ".quorl" of a container's name ("docx.quorl"), or its last
// suffix; empty for a name without one.
QString nameEnding(const QString& name)
{
    int from = name.lastIndexOf(QLatin1Char('.'));
    if (name.endsWith(kContainerSuffix, Qt::CaseInsensitive) && from > 0) {
        const int type = name.lastIndexOf(QLatin1Char('.'), from - 1);
        if (type > 0)
            from = type + 1;
    }
    return from > 0 ? name.mid(from) : QString();
}

} // namespace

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

QString dCustomItemDelegate::fittedName(const QString& name, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    const QString ending = nameEnding(name);
    const int room = width - metrics.horizontalAdvance(ending);
    // The start keeps at least a third of the cell.
    if (ending.isEmpty() || room < width / 3)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    return metrics.elidedText(name.left(name.size() - ending.size()), Qt::ElideRight, room) + ending;
}

void dCustomItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != kNameColumn || !(option->features & QStyleOptionViewItem::HasDisplay))
        return;
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget);
    // The style keeps this much clear on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    option->text = fittedName(option->text, option->fontMetrics, text.width() - 2 * margin);
}

QSize dCustomItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), 200);
}
