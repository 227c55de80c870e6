#pragma once
#include "ui/common/parentdlg.h"

#include <QFont>
#include <QMap>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStyledItemDelegate;

// The security question of a first registration: one of five questions and
// its answer, stored as the answer's digest under "Question%1".
class pwdProDlg : public parentDlg
{
    Q_OBJECT

public:
    explicit pwdProDlg(QWidget* parent = nullptr);
    ~pwdProDlg() override;

    void notifyStorageManager();

private slots:
    void slotClickedBtnOkFun();
    void slotClickedComboBox(int index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initUI();

    int questionIndex = 0;
    QFont workFont;
    QString familyChinese;
    QString familyEnglish;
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
