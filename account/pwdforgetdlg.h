#pragma once
#include "account/pwdbasedlg.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A forgotten password set anew through the security answer: the new password
// is taken by the registration dialog in reset mode, stored with its level in
// one write, and the containers follow. exec() always returns 0; the login
// dialog stays open for the new password.
class pwdForgetDlg : public pwdBaseDlg
{
    Q_OBJECT

public:
    pwdForgetDlg(QWidget* parent, QString diskLetter);
    ~pwdForgetDlg() override;

signals:
    void sigRegisteredUser();

public slots:
    void slotClickedBtnOkFun();
    void slotClickedBtnCancelFun();
    void slotClickedComboBox(int index);
    void slotRegisterUser();

private:
    void initUI();

    int questionIndex = 0;
    QString diskLetter;
    QString encryptedDir;
    QLabel* titleLabel = nullptr;
    QLabel* questionLabel = nullptr;
    QLabel* answerLabel = nullptr;
    QLabel* hintLabel = nullptr;
    QComboBox* questionComboBox = nullptr;
    QLineEdit* answerLineEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
