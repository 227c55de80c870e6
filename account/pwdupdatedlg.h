#pragma once
#include "account/pwdbasedlg.h"

#include <QString>

class QLabel;
class QPushButton;
class pwdLineEdit;

// Changes the registered password: the old one against the stored digest, the
// new one under the current level; the new digest is stored, then the
// containers follow. exec() always returns 0.
class pwdUpdateDlg : public pwdBaseDlg
{
    Q_OBJECT

public:
    pwdUpdateDlg(QWidget* parent, QString diskLetter, int level);
    ~pwdUpdateDlg() override;

    // The judge of the three fields, in this order: old password empty, old
    // password wrong, its length for the level, then CheckUpdatePwd. A level
    // that is none of 0, 1, 2 (kUnknownLevel) judges both passwords as the
    // login does at such a level.
    int isCheckAndUpdatePwd(QString oldPwd, QString newPwd, QString confirmPwd, int level);
    static constexpr int kUnknownLevel = -1;

public slots:
    void slotClickedBtnOkFun();
    void slotClickedBtnCancelFun();
    void slotClickedEncryptPro();

private:
    // The window, its title and close button, then the steps below in order.
    void initUI();
    void addPasswordLabels(const QString& family, bool chinese);
    void addPasswordFields(const QString& family, bool chinese);
    void addQuestionLink(const QString& family, bool chinese);
    void addOkAndCancel(const QString& family, bool chinese);
    void clearFields();

    QString diskLetter;
    int passwordLevel = 0;
    QString encryptedDir;
    QLabel* titleLabel = nullptr;
    QLabel* oldPwdLabel = nullptr;
    QLabel* newPwdLabel = nullptr;
    QLabel* confirmPwdLabel = nullptr;
    QLabel* questionIconLabel = nullptr;
    pwdLineEdit* oldPwdLineEdit = nullptr;
    pwdLineEdit* newPwdLineEdit = nullptr;
    pwdLineEdit* confirmPwdLineEdit = nullptr;
    QPushButton* questionButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
