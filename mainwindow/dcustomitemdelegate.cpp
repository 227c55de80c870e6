#include "mainwindow/dcustomitemdelegate.h"

#include "app/startuprules.h"
#include "mainwindow/dcustomtableview.h"

#include <QApplication>
#include <QColor>
#include <QFontMetricsF>
#include <QPainter>

namespace {

const int kNameColumn = 2;
const QString kContainerSuffix = QStringLiteral(".quorl");

// A name in its three parts: the stem, the type (".docx") and the ".quorl"
// of a container; a part the name lacks is empty. A leading "." belongs to
// the stem.
struct NameParts
{
    QString stem;
    QString type;
    QString container;
};

NameParts nameParts(const QString& name)
{
    NameParts parts;
    QString rest = name;
    if (rest.size() > kContainerSuffix.size() && rest.endsWith(kContainerSuffix, Qt::CaseInsensitive)) {
        parts.container = rest.right(kContainerSuffix.size());
        rest.chop(kContainerSuffix.size());
    }
    const int dot = rest.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        parts.type = rest.mid(dot);
        rest.truncate(dot);
    }
    parts.stem = rest;
    return parts;
}

bool isNumeral(QChar c)
{
    static const QString kHanNumerals = QStringLiteral("〇零一二三四五六七八九十百千");
    return c.isDigit() || kHanNumerals.contains(c);
}

// Where the number that ends text the latest begins ("photo 01": at "01",
// "第一季度": at "一"); -1 for text without one.
int lastNumberAt(const QString& text)
{
    int at = text.size();
    while (at > 0 && !isNumeral(text.at(at - 1)))
        --at;
    if (at == 0)
        return -1;
    while (at > 0 && isNumeral(text.at(at - 1)))
        --at;
    return at;
}

// The longest start of text (tail false: end) no wider than width, never
// half a surrogate pair.
QString fittingPart(const QString& text, const QFontMetricsF& metrics, qreal width, bool tail)
{
    int count = 0;
    while (count < text.size()) {
        int next = count + 1;
        const QChar edge = tail ? text.at(text.size() - next) : text.at(count);
        if ((tail ? edge.isLowSurrogate() : edge.isHighSurrogate()) && next < text.size())
            ++next;
        const QString part = tail ? text.right(next) : text.left(next);
        if (metrics.horizontalAdvance(part) > width)
            break;
        count = next;
    }
    return tail ? text.right(count) : text.left(count);
}

// stem in room: whole, or its start, a mark and its end. The end keeps the
// stem's last number where it ends the stem closely enough, the start the
// rest (a quarter at least); otherwise each gets half.
QString cutStem(const QString& stem, const QFontMetricsF& metrics, qreal room, const QString& mark)
{
    if (metrics.horizontalAdvance(stem) <= room)
        return stem;
    const qreal parts = room - metrics.horizontalAdvance(mark);
    qreal tailWidth = parts / 2;
    const int number = lastNumberAt(stem);
    if (number > 0) {
        const qreal need = metrics.horizontalAdvance(stem.mid(number));
        if (need <= parts * 3 / 4)
            tailWidth = need;
    }
    const QString tail = fittingPart(stem, metrics, tailWidth, true);
    QString start =
        fittingPart(stem.left(stem.size() - tail.size()), metrics, parts - metrics.horizontalAdvance(tail), false);
    // Kerning across the pieces may widen them a little.
    while (start.size() > 1 && metrics.horizontalAdvance(start + mark + tail) > room)
        start.chop(start.at(start.size() - 1).isLowSurrogate() && start.size() > 2 ? 2 : 1);
    return start + mark + tail;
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

QString dCustomItemDelegate::fittedName(const QString& name, const QFontMetricsF& metrics, qreal width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    // Numbered and dated names differ at the end of their stem: the cut goes
    // inside the stem, so that its start, its last characters and the type
    // show. The ".quorl" that every container shares goes first, with a mark
    // in its place, so that the plain file of the same name reads otherwise.
    const NameParts parts = nameParts(name);
    const QString mark(QChar(0x2026));
    struct Form
    {
        QString ending;
        qreal least; // room the stem keeps at least
    };
    const Form forms[] = {
        {parts.type + parts.container, width / 2},
        {parts.container.isEmpty() ? parts.type : parts.type + mark, width / 3},
    };
    for (const Form& form : forms) {
        const qreal room = width - metrics.horizontalAdvance(form.ending);
        if (!parts.type.isEmpty() && room >= form.least)
            return cutStem(parts.stem, metrics, room, mark) + form.ending;
    }
    return metrics.elidedText(name, Qt::ElideMiddle, width);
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
    // A line break or another control character shows as its escape, as in
    // the diagnostic lines; the model keeps the real name. The framework's
    // text has its line breaks made line separators already, so the model's
    // own is taken. Measured in fractions of a pixel, as the style lays the
    // text out: a text a fraction too wide would be cut once more.
    option->text = fittedName(escapeControlCharacters(index.data(Qt::DisplayRole).toString()),
                              QFontMetricsF(option->font), text.width() - 2 * margin);
}

QSize dCustomItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), 200);
}
