#include "account/pwdforgetdlg.h"

#include "account/pendingdigests.h"
#include "account/pwdlook.h"
#include "account/secrettext.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "platform/drive.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The boxes of this dialog centre themselves over the open password window.
void showCentredBox(unsigned int text, int kind)
{
    msgDlgEx box(nullptr, Function::GetUiText(text), kind);
    box.exec();
}

} // namespace

pwdForgetDlg::pwdForgetDlg(QWidget* parent, QString diskLetter)
    : pwdBaseDlg(parent, ClosingNotice::NotSent)
    , diskLetter(std::move(diskLetter))
{
    encryptedDir = platform::encryptedFolder(this->diskLetter);
    initUI();
}

pwdForgetDlg::~pwdForgetDlg()
{
    if (answerLineEdit)
        clearSecretField(answerLineEdit);
}

void pwdForgetDlg::initUI()
{
    const bool chinese = chineseLayout();
    const QString family = windowFontFamily();

    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/pwd/proBkg.png);border-radius:5px;}"));
    resize(imageSize(QStringLiteral(":/res/pwd/proBkg.png")));

    // Cover the login window exactly.
    coverWindowOf(this, "pwdLoginDlg");

    closeButton = addBigCloseButton(this, imageSize(QStringLiteral(":/res/pwd/btnBigClose0.png")));
    closeButton->setToolTip(Function::GetUiText(TextClose));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    titleLabel = makeStyledLabel(this, Function::GetUiText(TextTitle), Qt::AlignLeft);
    placeTitleLabel(titleLabel, workFont, family, chinese);

    const SecurityQuestionRows rows =
        addSecurityQuestionRows(this, workFont, family, chinese, {true, QStringLiteral("20px"), 1});
    questionLabel = rows.questionLabel;
    questionComboBox = rows.questionBox;
    answerLabel = rows.answerLabel;
    answerLineEdit = rows.answerEdit;
    hintLabel = rows.hintLabel;
    connect(questionComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &pwdForgetDlg::slotClickedComboBox);

    const QSize buttonSize = imageSize(QStringLiteral(":/res/pwd/btnOk0.png")) + QSize(0, 5);
    okButton = newPwdTextButton(this, TextOk, QStringLiteral("btnOk"), buttonSize);
    cancelButton = newPwdTextButton(this, TextCancel, QStringLiteral("btnCancel"), buttonSize);
    placeQuestionDialogButtons(okButton, cancelButton, workFont, family, chinese);
    connect(okButton, &QPushButton::clicked, this, &pwdForgetDlg::slotClickedBtnOkFun);
    connect(cancelButton, &QPushButton::clicked, this, &pwdForgetDlg::slotClickedBtnCancelFun);

    connect(this, &pwdForgetDlg::sigRegisteredUser, this, &pwdForgetDlg::slotRegisterUser);
}

void pwdForgetDlg::slotClickedComboBox(int index)
{
    questionIndex = index;
}

void pwdForgetDlg::slotClickedBtnCancelFun()
{
    close();
}

void pwdForgetDlg::slotClickedBtnOkFun()
{
    questionIndex = questionComboBox->currentIndex();
    if (questionIndex < 1 || questionIndex > 5) {
        showCentredBox(TextChooseQuestion, MsgWarning);
        return;
    }
    okButton->setEnabled(false);
    QString answer = answerLineEdit->text();
    const int result = CheckProNo(true, questionIndex, answer);
    forgetText(answer);
    if (result != PWD_OK)
        showCentredBox(TextAnswerWrong, MsgWarning);
    else
        emit sigRegisteredUser();
    clearSecretField(answerLineEdit);
    okButton->setEnabled(true);
}

void pwdForgetDlg::slotRegisterUser()
{
    // The old password stays registered until the new one is stored: a kill,
    // a crash or a pulled drive meanwhile must not leave the drive open to a
    // fresh registration.
    const QString oldDigest = readConfig(ConfigKey::PassWord).toString();

    pwdRegDlg registration(nullptr, true);
    registration.setModal(true);
    if (registration.exec() != QDialog::Accepted) {
        qDebug("password reset abandoned: nothing stored");
        reject();
        return;
    }
    const QString newDigest = Function::GetPwdDigest(registration.newPassword().toLocal8Bit());
    const int newLevel = registration.newLevel();
    registration.forgetNewPassword();
    // Password and level in one write: a password judged by a level it was
    // never registered under could lock the user out.
    QString warning;
    const PasswordStore stored = storeNewPassword(diskLetter, oldDigest, newDigest,
                                                  {{ConfigKey::PassWordLevel, QString::number(newLevel)}}, &warning);
    if (stored == PasswordStore::NotStored) {
        showWriteFailure(this);
        reject();
        return;
    }
    close();
    if (stored == PasswordStore::Complete) {
        showCentredBox(TextResetDone, MsgSuccess);
    } else {
        msgDlgEx box(nullptr, warning, MsgWarning);
        box.exec();
    }
}
