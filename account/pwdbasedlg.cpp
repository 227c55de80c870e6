#include "account/pwdbasedlg.h"

#include "ui/common/storagemanager.h"

#include <QCloseEvent>

pwdBaseDlg::pwdBaseDlg(QWidget* parent, ClosingNotice notice)
    : parentDlg(parent)
    , m_closingNotice(notice)
{
}

void pwdBaseDlg::notifyStorageManager()
{
    ::notifyStorageManager(this);
}

void pwdBaseDlg::closeEvent(QCloseEvent* event)
{
    if (m_closingNotice == ClosingNotice::Sent)
        notifyStorageManager();
    parentDlg::closeEvent(event);
}
