#pragma once
#include <QFontMetricsF>
#include <QStyledItemDelegate>

// Paints the folder table's cells: the whole row under the mouse in a light
// fill, no cell with a focus frame, a name's control characters as escapes,
// and a name too long for its cell cut inside its stem, so that its start,
// its last characters and its type show.
class dCustomItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit dCustomItemDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // name as it fits into width: whole, or cut inside its stem, keeping its
    // start, its last number (or its end) and its type: with the ".quorl"
    // while the stem keeps half of width ("holiday…01.jpg.quorl"), else with
    // a mark in its place ("报…一季度.docx…"); where even the type leaves the
    // stem less than a third of width, or there is no type, cut in its
    // middle.
    static QString fittedName(const QString& name, const QFontMetricsF& metrics, qreal width);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
