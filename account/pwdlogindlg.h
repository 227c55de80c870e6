#pragma once
#include "ui/common/parentdlg.h"

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class pwdLineEdit;

// The first window once a password is registered: an accepted password
// closes it and runs the main window.
class pwdLoginDlg : public parentDlg
{
    Q_OBJECT

public:
    explicit pwdLoginDlg(QWidget* parent = nullptr);
    ~pwdLoginDlg() override;

    void notifyStorageManager();
    // What the settings dialog's acceptance changes here.
    void applySettings(int language, int cipherIndex);

public slots:
    void slotShowMinimized();
    void slotShowSettingsDlg();
    void slotClickedBtnOkFun();
    void slotClickedBtnForgetPwd();
    void slotClickedBtnUpdatePwd();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void loadPwdSettings();
    void initUi();
    void layoutForLanguage();
    void updateLanguage();

    QString familyChinese;
    QString familyEnglish;
    QString cipherName;
    QFont workFont;
    int languageIndex = 0;
    QString password;
    QPushButton* closeButton = nullptr;
    QPushButton* minButton = nullptr;
    QPushButton* settingsButton = nullptr;
    QLabel* titleLabel = nullptr;
    pwdLineEdit* passwordEdit = nullptr;
    QPushButton* forgetButton = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* okButton = nullptr;
    int passwordLevel = 0;
};
