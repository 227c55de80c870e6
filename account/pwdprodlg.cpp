/*
 * The security-question dialog of a first registration. It builds its rows through the shared
 * helpers in pwdlook and places itself over the hidden registration window. OK requires a question
 * from 1 to 5 and an answer accepted by CheckProNo, stores the answer's digest under the key of
 * that question, then hides and accepts. A refused answer or a failed write leaves the dialog open
 * with OK enabled again.
 */
#include "account/pwdprodlg.h"

#include "account/pwdlook.h"
#include "account/secrettext.h"
#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

pwdProDlg::pwdProDlg(QWidget* parent)
    : pwdBaseDlg(parent, ClosingNotice::Sent)
{
    initUI();
}

pwdProDlg::~pwdProDlg()
{
    // The answer field goes with the dialog; its text must not outlive it.
    if (answerLineEdit)
        clearSecretField(answerLineEdit);
}

void pwdProDlg::initUI()
{
    const bool chinese = chineseLayout();
    const QString family = windowFontFamily();

    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/pwd/proBkg.png);border-radius:5px;}"));
    resize(imageSize(QStringLiteral(":/res/pwd/proBkg.png")));
    setWindowFlags(kPwdWindowFlags);

    // Cover the hidden registration window exactly.
    regDlgWindow = coverWindowOf(this, "pwdRegDlg");

    closeButton = addBigCloseButton(this, imageSize(QStringLiteral(":/res/pwd/btnBigClose0.png")));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    titleLabel = makeStyledLabel(this, Function::GetUiText(TextTitle), Qt::AlignLeft);
    placeTitleLabel(titleLabel, workFont, family, chinese);

    const SecurityQuestionRows rows =
        addSecurityQuestionRows(this, workFont, family, chinese, {false, QStringLiteral("+15px"), 0});
    questionLabel = rows.questionLabel;
    questionComboBox = rows.questionBox;
    answerLabel = rows.answerLabel;
    answerLineEdit = rows.answerEdit;
    hintLabel = rows.hintLabel;
    // The cast gives null if the box ever carries a delegate of another type.
    itemDelegate = qobject_cast<QStyledItemDelegate*>(questionComboBox->itemDelegate());
    connect(questionComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &pwdProDlg::slotClickedComboBox);

    // Buttons are 7 px wider and taller than the btnOk0 picture.
    const QSize buttonSize = imageSize(QStringLiteral(":/res/pwd/btnOk0.png")) + QSize(7, 7);
    okButton = newPwdTextButton(this, TextOk, QStringLiteral("btnOk"), buttonSize);
    cancelButton = newPwdTextButton(this, TextCancel, QStringLiteral("btnCancel"), buttonSize);
    placeQuestionDialogButtons(okButton, cancelButton, workFont, family, chinese);
    connect(okButton, &QPushButton::clicked, this, &pwdProDlg::slotClickedBtnOkFun);
    connect(answerLineEdit, &QLineEdit::returnPressed, okButton, &QPushButton::click, Qt::UniqueConnection);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    for (int question = 1; question <= 5; ++question)
        questionMap.insert(question, Function::GetUiText(TextChooseQuestion + question));
}

void pwdProDlg::slotClickedComboBox(int index)
{
    questionIndex = index;
    // Only logs the choice; OK reads the box's index again and does not depend on this slot.
    if (questionMap.contains(index))
        qDebug().noquote() << "security question" << index << "chosen:" << questionMap.value(index).trimmed();
}

void pwdProDlg::slotClickedBtnOkFun()
{
    questionIndex = questionComboBox->currentIndex();
    // Index 0 is the prompt; the warning shows the prompt text itself and OK stays enabled.
    if (questionIndex < 1 || questionIndex > 5) {
        msgDlg box(this, Function::GetUiText(TextChooseQuestion), MsgWarning);
        box.exec();
        return;
    }
    okButton->setEnabled(false);

    QString answer = answerLineEdit->text();
    if (CheckProNo(false, questionIndex, answer) != PWD_OK) {
        msgDlg box(this, Function::GetUiText(TextAnswerWrong), MsgWarning);
        box.exec();
        clearSecretField(answerLineEdit);
        okButton->setEnabled(true);
        return;
    }

    // The digest is taken of the answer's local 8-bit bytes, and the plain answer is forgotten
    // right after.
    const QString digest = Function::GetPwdDigest(answer.toLocal8Bit());
    forgetText(answer);
    // Nothing is written unless the answer passed; the key depends on the chosen question.
    if (writeConfig(questionKey(questionIndex), digest) != 0) {
        // Without the stored digest the answer could never be checked.
        showWriteFailure(this);
        okButton->setEnabled(true);
        return;
    }
    clearSecretField(answerLineEdit);
    hide();
    // accept() makes exec() return 1, the value pwdRegDlg tests for before storing the password.
    accept();
}
