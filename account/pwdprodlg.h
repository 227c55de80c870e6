#pragma once
#include "account/pwdbasedlg.h"

#include <QMap>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStyledItemDelegate;

// The security question of a first registration: one of five questions and
// its answer, stored as the answer's digest under "Question%1".
class pwdProDlg : public pwdBaseDlg
{
    Q_OBJECT

public:
    explicit pwdProDlg(QWidget* parent = nullptr);
    ~pwdProDlg() override;

private slots:
    void slotClickedBtnOkFun();
    void slotClickedComboBox(int index);

private:
    void initUI();

    int questionIndex = 0;
    QMap<int, QString> questionMap;
    QLabel* titleLabel = nullptr;
    QLabel* questionLabel = nullptr;
    QLabel* answerLabel = nullptr;
    QLabel* hintLabel = nullptr;
    QComboBox* questionComboBox = nullptr;
    QLineEdit* answerLineEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QStyledItemDelegate* itemDelegate = nullptr;
    QWidget* regDlgWindow = nullptr;
};
