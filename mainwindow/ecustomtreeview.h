#pragma once
#include "ui/common/windowlook.h"
#include <QFont>
#include <QModelIndex>
#include <QString>
#include <QTreeView>

class eDirModel;

// The tree of the whole file system ("/" at the top) from which the user
// picks files; the entry under the pointer names its path in a tooltip.
class eCustomTreeView : public QTreeView
{
    Q_OBJECT

public:
    // diskLetter is not used: the tree shows every folder.
    eCustomTreeView(QWidget* parent, QString diskLetter);
    ~eCustomTreeView() override;

public slots:
    void slotShowToolTip(QModelIndex index);

private:
    void initUi();

    QFont m_font;
    eDirModel* m_model = nullptr;
};
