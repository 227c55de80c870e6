#pragma once
#include "account/pwdentrydlg.h"

#include <QString>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class pwdLineEdit;

// Sets the user password: at a first registration it stores the level, the
// security answer and the digest, then runs the main window; in reset mode it
// only judges and hands the accepted password and level to its creator,
// writing nothing.
class pwdRegDlg : public pwdEntryDlg
{
    Q_OBJECT

public:
    explicit pwdRegDlg(QWidget* parent = nullptr, bool resetMode = false);
    ~pwdRegDlg() override;

    bool resetMode() const { return m_resetMode; }
    // After an accepted reset: the new password and its level.
    const QString& newPassword() const { return m_newPassword; }
    int newLevel() const { return m_newLevel; }
    // The caller lets the password go once it has used it.
    void forgetNewPassword();

public slots:
    void slotBtnOkFun();
    void slotClickedCheckBox1(int status);
    void slotClickedCheckBox2(int status);
    void slotClickedCheckBox3(int status);

private:
    void initUI();
    void layoutForLanguage(bool keepButtonSizes);
    void updateLanguage() override;
    void checkLevelBox();
    void takeLevelIfChecked(QCheckBox* box, int level);
    void clearFields();

    const bool m_resetMode;
    QString m_newPassword;
    int m_newLevel = 0;
    QString password;
    QPushButton* closeButton = nullptr;
    QPushButton* minButton = nullptr;
    QPushButton* settingsButton = nullptr;
    pwdLineEdit* passwordEdit = nullptr;
    pwdLineEdit* confirmEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* levelHintLabel1 = nullptr;
    QLabel* levelHintLabel2 = nullptr;
    QLabel* levelHintLabel3 = nullptr;
    QLabel* titleLabel = nullptr;
    QCheckBox* levelCheckBox1 = nullptr;
    QCheckBox* levelCheckBox2 = nullptr;
    QCheckBox* levelCheckBox3 = nullptr;
    QButtonGroup* levelGroup = nullptr;
};
