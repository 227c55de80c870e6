#pragma once
#include <QStyledItemDelegate>

// Paints the folder table's cells: the whole row under the mouse in a light
// fill, no cell with a focus frame, and a name too long for its cell cut in
// its middle, so that its start and its type both show.
class dCustomItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit dCustomItemDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // name as it fits into width: whole, or cut before its type and
    // ".quorl" ("Quarterly rep…docx.quorl"); where even the type leaves too
    // little room, cut in its middle.
    static QString fittedName(const QString& name, const QFontMetrics& metrics, int width);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
