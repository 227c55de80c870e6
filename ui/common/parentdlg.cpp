/*
 * Supplies the base every window shares: a frameless, translucent dialog that moves with a
 * left-button drag on its face, paints its style-sheet background itself, and announces drags
 * through sigMoved. A press on a filtered button clears the press point, which mouseMoveEvent
 * reads as no drag in progress.
 */
#include "ui/common/parentdlg.h"
#include "ui/common/shownline.h"
#include "ui/common/uitexts.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

parentDlg::parentDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Scripts driving the program from outside recognise each window by it.
    writeShownLineOnFirstShow(this);
}

bool parentDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->buttons() == Qt::LeftButton)
        m_pressPos = QPoint(0, 0);
    return QDialog::eventFilter(watched, event);
}

void parentDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_moving = true;
    emit sigMoved(true);
    m_pressPos = event->pos();
}

void parentDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressPos.isNull() || !(event->buttons() & Qt::LeftButton))
        return;
    m_moving = true;
    emit sigMoved(true);
    // The window follows the cursor: pressed at (40,10) and now at (45,12), it moves by (5,2),
    // bringing the press point back under the cursor.
    move(pos() + (event->pos() - m_pressPos));
}

void parentDlg::mouseReleaseEvent(QMouseEvent*)
{
    m_moving = false;
    emit sigMoved(false);
}

void parentDlg::paintEvent(QPaintEvent* event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.end();
    QDialog::paintEvent(event);
}

void showMinimizedAndUpdate(QWidget* window)
{
    window->showMinimized();
    window->update();
}

void installFontSubstitutions()
{
    QFont::insertSubstitutions(chineseFontFamily(),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    QFont::insertSubstitutions(englishFontFamily(), {QStringLiteral("Carlito")});
}
