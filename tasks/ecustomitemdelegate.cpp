#include "tasks/ecustomitemdelegate.h"
#include "ui/common/windowlook.h"

#include <QPainter>

eCustomItemDelegate::eCustomItemDelegate(int mode, QObject* parent)
    : QStyledItemDelegate(parent)
    , mode(mode)
{
}

void eCustomItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The banner is rows 0 and 1 merged; nothing else is drawn by it.
    if (mode != 0 || (index.row() != 0 && index.row() != 1))
        return;
    painter->save();
    const QColor white(255, 255, 255, 255);
    painter->setPen(white);
    painter->setBrush(QBrush(white, Qt::SolidPattern));
    painter->drawRect(option.rect);
    painter->setPen(QColor(153, 153, 153));
    QFont font;
    font.setFamily(chineseFontFamily());
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->drawText(QRectF(option.rect), index.data(Qt::DisplayRole).toString(),
                      QTextOption(Qt::AlignLeft | Qt::AlignVCenter));
    painter->restore();
}
