#pragma once
#include "account/pwdentrydlg.h"

#include <QString>

class QLabel;
class QPushButton;
class pwdLineEdit;

// The first window once a password is registered: an accepted password
// closes it and runs the main window.
class pwdLoginDlg : public pwdEntryDlg
{
    Q_OBJECT

public:
    explicit pwdLoginDlg(QWidget* parent = nullptr);
    ~pwdLoginDlg() override;

public slots:
    void slotClickedBtnOkFun();
    void slotClickedBtnForgetPwd();
    void slotClickedBtnUpdatePwd();

private:
    void initUi();
    void layoutForLanguage();
    void updateLanguage() override;

    QString password;
    QPushButton* closeButton = nullptr;
    QPushButton* minButton = nullptr;
    QPushButton* settingsButton = nullptr;
    QLabel* titleLabel = nullptr;
    pwdLineEdit* passwordEdit = nullptr;
    QPushButton* forgetButton = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* okButton = nullptr;
};
