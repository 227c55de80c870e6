#pragma once
#include "ui/common/parentdlg.h"

#include <QFont>

class QCloseEvent;

// The base of the five password dialogs: the one working font whose family,
// size and weight are set before each child takes it, and whether closing
// the window tells the storage manager.
class pwdBaseDlg : public parentDlg
{
    Q_OBJECT

public:
    // The login, registration and security-question windows tell the storage
    // manager when they close; the forgotten- and change-password dialogs,
    // opened over the login window, do not.
    enum class ClosingNotice { Sent, NotSent };

    ~pwdBaseDlg() override = default;

    void notifyStorageManager();

protected:
    pwdBaseDlg(QWidget* parent, ClosingNotice notice);

    void closeEvent(QCloseEvent* event) override;

    QFont workFont;

private:
    const ClosingNotice m_closingNotice;
};
