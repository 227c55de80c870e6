#include "mainwindow/ecustomtreeview.h"

#include "mainwindow/edirmodel.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QCursor>
#include <QFileInfo>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolTip>

eCustomTreeView::eCustomTreeView(QWidget* parent, QString)
    : QTreeView(parent)
{
    initUi();
}

eCustomTreeView::~eCustomTreeView()
{
    delete m_model;
}

void eCustomTreeView::initUi()
{
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar{background:transparent; height:10px;}"
                       "QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"
                       "QScrollBar::handle:hover{background:gray;}"
                       "QScrollBar::sub-line{background:transparent;}QScrollBar::add-line{background:transparent;}"));
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar{background:transparent; width: 1px;}"
                       "QScrollBar::handle{background:lightgray; border:1px solid transparent; border-radius:5px;}"
                       "QScrollBar::handle:hover{background:gray;}"
                       "QScrollBar::sub-line{background:transparent;}QScrollBar::add-line{background:transparent;}"));

    setFontStyle(m_font, windowFontFamily(), 10, 57);
    setFont(m_font);

    // No root index: the tree starts at "/". The root path only has the
    // desktop folder loaded and watched from the start.
    m_model = new eDirModel(this);
    m_model->setRootPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    setModel(m_model);

    connect(this, &QAbstractItemView::entered, this, &eCustomTreeView::slotShowToolTip);
    setMouseTracking(true);
}

void eCustomTreeView::slotShowToolTip(QModelIndex index)
{
    if (!index.isValid() || index.model() != m_model)
        return;
    const QString parentText = index.parent().data(Qt::DisplayRole).toString();
    const QString name = index.data(Qt::DisplayRole).toString();
    // The root's own path ends in "/": an entry right below it reads "//name".
    const QString text = QStringLiteral("%1/%2").arg(m_model->fileInfo(index).absolutePath(), name);
    if (!parentText.isEmpty() && !name.isEmpty())
        QToolTip::showText(QCursor::pos(), text);
}
