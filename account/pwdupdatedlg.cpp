/*
 * Builds a fixed-layout dialog for changing the password and carries out the change when OK is
 * pressed. initUI sizes the window to its background image, then places labels, fields, the
 * question link and the buttons in that order, each step measuring widgets an earlier step made.
 * On OK the three fields go to isCheckAndUpdatePwd, the new digest goes to storeNewPassword
 * together with the digest stored before, and the outcome is shown in a box. The fields are
 * emptied afterwards whatever the result.
 */
#include "account/pwdupdatedlg.h"

#include "account/pendingdigests.h"
#include "account/judgemessages.h"
#include "account/pwdlook.h"
#include "account/secrettext.h"
#include "account/pwdforgetdlg.h"
#include "account/pwdlineedit.h"
#include "account/pwdrules.h"
#include "account/pwdrules_p.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "platform/drive.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>

pwdUpdateDlg::pwdUpdateDlg(QWidget* parent, QString diskLetter, int level)
    : pwdBaseDlg(parent, ClosingNotice::NotSent)
    , diskLetter(std::move(diskLetter))
    , passwordLevel(level)
{
    // The member is used, not the parameter, which the initializer list has already moved from.
    encryptedDir = platform::encryptedFolder(this->diskLetter);
    initUI();
}

pwdUpdateDlg::~pwdUpdateDlg()
{
    // Empties the fields so typed passwords do not outlive the dialog in their undo history.
    clearFields();
}

void pwdUpdateDlg::clearFields()
{
    // A field not yet created by initUI is skipped.
    for (pwdLineEdit* edit : {oldPwdLineEdit, newPwdLineEdit, confirmPwdLineEdit}) {
        if (edit)
            clearSecretField(edit);
    }
}

void pwdUpdateDlg::initUI()
{
    const bool chinese = chineseLayout();
    const QString family = windowFontFamily();

    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/pwd/proBkg.png);border-radius:0px;}"));
    // Sized first, because every add step below places widgets as percentages of width() and
    // height().
    resize(imageSize(QStringLiteral(":/res/pwd/proBkg.png")));
    coverWindowOf(this, "pwdLoginDlg");

    titleLabel = makeStyledLabel(this, Function::GetUiText(TextTitle), Qt::AlignLeft);
    placeTitleLabel(titleLabel, workFont, family, chinese);
    closeButton = addBigCloseButton(this, QSize(29, 26));
    closeButton->setToolTip(Function::GetUiText(TextClose));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // Labels must exist before fields, since each field is placed from its label's width.
    addPasswordLabels(family, chinese);
    addPasswordFields(family, chinese);
    addQuestionLink(family, chinese);
    addOkAndCancel(family, chinese);
}

void pwdUpdateDlg::addPasswordLabels(const QString& family, bool chinese)
{
    const int W = width();
    const int H = height();
    oldPwdLabel = makeStyledLabel(this, Function::GetUiText(TextOldPassword), Qt::AlignCenter);
    newPwdLabel = makeStyledLabel(this, Function::GetUiText(TextNewPassword), Qt::AlignCenter);
    confirmPwdLabel = makeStyledLabel(this, Function::GetUiText(TextConfirmNewPassword), Qt::AlignCenter);
    for (QLabel* label : {oldPwdLabel, newPwdLabel, confirmPwdLabel}) {
        applyPwdFont(label, workFont, family, chinese ? 13 : 11);
        label->resize(percentOf(W, chinese ? 30 : 50), percentOf(H, 20));
    }
    if (chinese) {
        oldPwdLabel->move(percentOf(W, 20), percentOf(H, 28));
        newPwdLabel->move(percentOf(W, 20), percentOf(H, 39));
        confirmPwdLabel->move(percentOf(W, 20), percentOf(H, 50));
    } else {
        oldPwdLabel->move(percentOf(W, 14), percentOf(H, 28));
        newPwdLabel->move(percentOf(W, 14.2), percentOf(H, 38));
        confirmPwdLabel->move(percentOf(W, 12.5), percentOf(H, 48));
    }
}

void pwdUpdateDlg::addPasswordFields(const QString& family, bool chinese)
{
    const int W = width();
    const int H = height();
    QLabel* const labels[] = {oldPwdLabel, newPwdLabel, confirmPwdLabel};
    pwdLineEdit** const edits[] = {&oldPwdLineEdit, &newPwdLineEdit, &confirmPwdLineEdit};
    static const int kChineseY[] = {35, 46, 57};
    static const int kEnglishY[] = {35, 45, 55};
    for (int i = 0; i < 3; ++i) {
        auto* edit = new pwdLineEdit(this);
        edit->setAlignment(Qt::AlignCenter);
        // 18 is the longest length the judges accept at levels 1 and 2, so a longer text cannot
        // even be typed.
        edit->setMaxLength(18);
        edit->resize(imageSize(QStringLiteral(":/res/pwd/lineEditBkg.png")));
        applyPwdFont(edit, workFont, family, chinese ? 13 : 11);
        // Each field stands right of its own label.
        edit->move(percentOf(W, chinese ? 14 : 2) + labels[i]->width(),
                   percentOf(H, chinese ? kChineseY[i] : kEnglishY[i]));
        edit->installEventFilter(this);
        *edits[i] = edit;
    }
}

void pwdUpdateDlg::addQuestionLink(const QString& family, bool chinese)
{
    const int W = width();
    const int H = height();
    questionButton = newPictureButton(
        this, Function::GetUiText(TextProtectionQuestionTitle),
        QStringLiteral("QPushButton{background-color:rgb(255, 255, 255);border-radius:0px;border:none;color:#003DA6;}"
                       "QPushButton:hover{border-image:url(:/res/pwd/btnOk1.png);}"
                       "QPushButton::pressed{background-color:rgb(255, 255, 255);padding-left:3px;padding-top:3px;}"));
    applyPwdFont(questionButton, workFont, family, chinese ? 11 : 8);
    questionButton->resize(percentOf(W, chinese ? 9 : 25), 20);
    questionButton->move(percentOf(W, chinese ? 54 : 55), percentOf(H, 64));
    connect(questionButton, &QPushButton::clicked, this, &pwdUpdateDlg::slotClickedEncryptPro);

    questionIconLabel = new QLabel(this);
    questionIconLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/res/pwd/question.png);}"));
    questionIconLabel->setAlignment(Qt::AlignLeft);
    questionIconLabel->resize(imageSize(QStringLiteral(":/res/pwd/question.png")));
    // The icon sits just right of the link button, at the same height.
    questionIconLabel->move(questionButton->x() + questionButton->width(), percentOf(H, 64));
}

void pwdUpdateDlg::addOkAndCancel(const QString& family, bool chinese)
{
    const int W = width();
    const int H = height();
    const QSize buttonSize = imageSize(QStringLiteral(":/res/pwd/btnOk0.png")) + QSize(0, 5);
    const int y = percentOf(H, chinese ? 70 : 72);

    okButton = newPwdTextButton(this, TextOk, QStringLiteral("btnOk"), buttonSize);
    applyPwdFont(okButton, workFont, family, chinese ? 12 : 11);
    okButton->move(percentOf(W, chinese ? 48 : 57), y);
    connect(okButton, &QPushButton::clicked, this, &pwdUpdateDlg::slotClickedBtnOkFun);

    cancelButton = newPwdTextButton(this, TextCancel, QStringLiteral("btnCancel"), buttonSize);
    applyPwdFont(cancelButton, workFont, family, chinese ? 12 : 11);
    // Cancel's x depends on OK's width, so OK is created first.
    cancelButton->move(percentOf(W, chinese ? 55 : 63) + okButton->width(), y);
    connect(cancelButton, &QPushButton::clicked, this, &pwdUpdateDlg::slotClickedBtnCancelFun);
}

int pwdUpdateDlg::isCheckAndUpdatePwd(QString oldPwd, QString newPwd, QString confirmPwd, int level)
{
    // An empty old password is refused before the configuration is read.
    if (oldPwd.isEmpty())
        return PWD_EMPTY;
    const QString stored = readConfig(ConfigKey::PassWord).toString();
    // Unknown level: the old password must pass CheckPwd at some level against the stored digest,
    // then the new pair must pass CheckUpdatePwd at some level; the first failure's code is
    // returned.
    if (level < 0 || level > 2) {
        const int old = CheckPwdAtAnyLevel(stored, oldPwd);
        return old != PWD_OK ? old : CheckUpdatePwdAtAnyLevel(newPwd, confirmPwd);
    }
    // The digest test comes before the length test, so a wrong old password of any length is
    // PWD_WRONG, while a right one of seven characters at level 0 is PWD_BAD_LENGTH.
    if (!digestsEqual(Function::GetPwdDigest(oldPwd.toLocal8Bit()), stored))
        return PWD_WRONG;
    const int length = oldPwd.size();
    if ((level == 0 && length != 6) || ((level == 1 || level == 2) && (length < 6 || length > 18)))
        return PWD_BAD_LENGTH;
    return CheckUpdatePwd(newPwd, confirmPwd, level);
}

void pwdUpdateDlg::slotClickedEncryptPro()
{
    // Modal, with no parent, for the same drive; a reset run there may change the stored level,
    // which slotClickedBtnOkFun reads again.
    pwdForgetDlg dialog(nullptr, diskLetter);
    dialog.exec();
}

void pwdUpdateDlg::slotClickedBtnCancelFun()
{
    close();
}

void pwdUpdateDlg::slotClickedBtnOkFun()
{
    // Read before judging; storeNewPassword receives this digest alongside the new one.
    const QString oldDigest = readConfig(ConfigKey::PassWord).toString();
    // A reset run from this dialog may have changed the level since it opened.
    bool levelKnown = true;
    // When the stored level cannot be read, kUnknownLevel is judged instead of passwordLevel.
    passwordLevel = storedPasswordLevel(passwordLevel, &levelKnown);
    // Stays disabled until the end of this slot, through the judge and any message box, so a
    // second press cannot start another change.
    okButton->setEnabled(false);
    QString oldPwd = oldPwdLineEdit->text();
    QString newPwd = newPwdLineEdit->text();
    QString confirmPwd = confirmPwdLineEdit->text();
    const int result = isCheckAndUpdatePwd(oldPwd, newPwd, confirmPwd, levelKnown ? passwordLevel : kUnknownLevel);
    // Made before the texts are forgotten just below, and only when the judge accepted.
    const QString newDigest = result == PWD_OK ? Function::GetPwdDigest(confirmPwd.toLocal8Bit()) : QString();
    // The local copies are let go before any box opens.
    forgetText(oldPwd);
    forgetText(newPwd);
    forgetText(confirmPwd);
    if (result != PWD_OK) {
        showJudgeRefusal(this, result);
    } else {
        QString warning;
        switch (storeNewPassword(diskLetter, oldDigest, newDigest, {}, &warning)) {
        // The dialog stays open, so the user can try again.
        case PasswordStore::NotStored:
            showWriteFailure(this);
            break;
        case PasswordStore::Complete: {
            // The dialog is closed before the box shows; the box still has it as parent.
            close();
            msgDlg box(this, Function::GetUiText(TextPasswordChanged), MsgSuccess);
            box.exec();
            break;
        }
        case PasswordStore::Pending: {
            close();
            // The box with room for the warning's lines.
            msgDlgEx box(this, warning, MsgWarning);
            box.exec();
            break;
        }
        }
    }
    // Every outcome, refusal included, empties all three fields, so each try is typed afresh.
    clearFields();
    okButton->setEnabled(true);
}
