#include "account/pwdforgetdlg.h"

#include "account/pwddlgcommon.h"
#include "account/pwdloaddlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "app/function.h"
#include "app/inipair.h"
#include "platform/drive.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

const QString kComboStyle = QStringLiteral(
    "QComboBox{border-image:url(:/res/pwd/comboBoxBkg.png);color:#003DA6;max-height:36px;min-height:36px;"
    "border-radius:18px;padding-left:16px;}"
    "QComboBox QAbstractItemView{background:rgba(255,255,255,1);border:1px solid rgba(228,228,228,1);"
    "border-radius:0px 0px 5px 5px;font-size:13px;outline: 0px;}"
    "QComboBox QAbstractItemView::item {min-height: 13px;color:#003DA6;}"
    "QComboBox::drop-down{border-left-width: 1px;border-left-color: light gray;border-left-style: solid; "
    "border-top-right-radius: 3px;border-bottom-right-radius: 3px;subcontrol-origin: padding;"
    "subcontrol-position: top right; border:none;padding-right:16px;width:18px;}"
    "QComboBox::down-arrow{image:url(:/res/pwd/arrowDown0.png);width:36px;height:36px;}"
    "QComboBox::down-arrow:hover{image:url(:/res/pwd/arrowDown0.png);}"
    "QComboBox::down-arrow:pressed{image:url(:/res/pwd/arrowDown0.png);}");

const QString kAnswerStyle = QStringLiteral(
    "QLineEdit{background:transparent;border-image:url(:/res/pwd/lineEditBkg.png);border-style:solid;"
    "padding-left: 20px;color:#003DA6;border-color:#232423;}");

QString dialogButtonStyle(const QString& image)
{
    const QString base = QStringLiteral("url(:/res/pwd/") + image;
    return QStringLiteral("QPushButton{border-image:") + base + QStringLiteral("0.png);color:#003DA6;border-radius:0px;}")
        + QStringLiteral("QPushButton:hover{border-image:") + base + QStringLiteral("1.png);}")
        + QStringLiteral("QPushButton:pressed{border-image:") + base + QStringLiteral("2.png);color:white;}");
}

QLabel* newLabel(QWidget* parent, unsigned int text, Qt::Alignment alignment)
{
    auto* label = new QLabel(Function::GetUiText(text), parent);
    label->setStyleSheet(pwdLabelStyle());
    label->setAlignment(alignment);
    return label;
}

QPushButton* newButton(parentDlg* dialog, unsigned int text, const QString& image, const QSize& size)
{
    QPushButton* button = newPwdButton(dialog, Function::GetUiText(text), dialogButtonStyle(image));
    button->resize(size);
    return button;
}

void showBox(unsigned int text, int kind)
{
    msgDlgEx box(nullptr, Function::GetUiText(text), kind);
    box.exec();
}

} // namespace

pwdForgetDlg::pwdForgetDlg(QWidget* parent, QString diskLetter)
    : parentDlg(parent)
    , diskLetter(std::move(diskLetter))
    , familyChinese(QStringLiteral("SimHei"))
    , familyEnglish(QStringLiteral("Calibri"))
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
    const QString family = chinese ? familyChinese : familyEnglish;

    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/pwd/proBkg.png);border-radius:5px;}"));
    resize(imageSize(QStringLiteral(":/res/pwd/proBkg.png")));
    const int W = width();
    const int H = height();

    // Cover the login window exactly.
    QWidget* loginWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && w->inherits("pwdLoginDlg"))
            loginWindow = w;
    }
    if (loginWindow)
        move(loginWindow->pos());

    closeButton = newPwdButton(this, QString(),
                               QStringLiteral("QPushButton{border-image:url(:/res/pwd/btnBigClose0.png);border-radius:0px;}"
                                              "QPushButton:hover{border-image:url(:/res/pwd/btnBigClose1.png);}"
                                              "QPushButton:pressed{border-image:url(:/res/pwd/btnBigClose2.png);}"));
    closeButton->setToolTip(Function::GetUiText(17));
    closeButton->resize(imageSize(QStringLiteral(":/res/pwd/btnBigClose0.png")));
    closeButton->move(percentOf(W, 99) - closeButton->width(), H / 100);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    titleLabel = newLabel(this, 0, Qt::AlignLeft);
    applyPwdFont(titleLabel, workFont, family, 12);
    if (chinese)
        titleLabel->resize(percentOf(W, 28), percentOf(H, 10));
    else
        titleLabel->resize(percentOf(W, 60), percentOf(H, 20));
    titleLabel->move(percentOf(W, 17), percentOf(H, 4.5));

    questionLabel = newLabel(this, 68, Qt::AlignCenter);
    questionLabel->resize(percentOf(W, 30), percentOf(H, 20));
    applyPwdFont(questionLabel, workFont, family, 13);
    questionLabel->move(percentOf(W, chinese ? 20 : 21), percentOf(H, 27));

    questionComboBox = new QComboBox(this);
    for (unsigned int text = 76; text <= 81; ++text)
        questionComboBox->addItem(Function::GetUiText(text));
    questionComboBox->setStyleSheet(kComboStyle);
    questionComboBox->resize(imageSize(QStringLiteral(":/res/pwd/comboBoxBkg.png")));
    applyPwdFont(questionComboBox, workFont, family, chinese ? 13 : 11);
    questionComboBox->move(questionLabel->width() + percentOf(W, chinese ? 12 : 20), percentOf(H, chinese ? 34 : 33));
    questionComboBox->installEventFilter(this);
    // The rows take the style sheet only through a styled delegate.
    questionComboBox->setItemDelegate(new QStyledItemDelegate(this));
    connect(questionComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &pwdForgetDlg::slotClickedComboBox);

    answerLabel = newLabel(this, 82, Qt::AlignCenter);
    applyPwdFont(answerLabel, workFont, family, 13);
    answerLabel->resize(percentOf(W, 30), percentOf(H, 20));
    answerLabel->move(percentOf(W, 20), percentOf(H, 40));

    answerLineEdit = new QLineEdit(this);
    answerLineEdit->setStyleSheet(kAnswerStyle);
    answerLineEdit->setEchoMode(QLineEdit::Normal);
    answerLineEdit->setAlignment(Qt::AlignLeft);
    answerLineEdit->setMaxLength(16);
    answerLineEdit->resize(imageSize(QStringLiteral(":/res/pwd/lineEditBkg.png")));
    applyPwdFont(answerLineEdit, workFont, family, chinese ? 13 : 11);
    answerLineEdit->move(answerLabel->width() + percentOf(W, chinese ? 12 : 20), percentOf(H, chinese ? 47 : 46));
    answerLineEdit->installEventFilter(this);

    hintLabel = newLabel(this, 75, Qt::AlignLeft);
    if (chinese) {
        applyPwdFont(hintLabel, workFont, family, 11);
        hintLabel->resize(percentOf(W, 80), percentOf(H, 20));
        hintLabel->move(percentOf(W, 42), percentOf(H, 57));
    } else {
        applyPwdFont(hintLabel, workFont, family, 10);
        hintLabel->resize(percentOf(W, 80), percentOf(H, 40));
        hintLabel->move(percentOf(W, 51), percentOf(H, 57));
    }

    const QSize buttonSize = imageSize(QStringLiteral(":/res/pwd/btnOk0.png")) + QSize(0, 5);
    okButton = newButton(this, 10, QStringLiteral("btnOk"), buttonSize);
    applyPwdFont(okButton, workFont, family, 12);
    okButton->move(chinese ? percentPoint(size(), 47, 65) : percentPoint(size(), 54, 69));
    connect(okButton, &QPushButton::clicked, this, &pwdForgetDlg::slotClickedBtnOkFun);

    cancelButton = newButton(this, 11, QStringLiteral("btnCancel"), buttonSize);
    applyPwdFont(cancelButton, workFont, family, 12);
    cancelButton->move(chinese ? percentPoint(size(), 59, 65) : percentPoint(size(), 69, 69));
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
        showBox(76, MsgWarning);
        return;
    }
    okButton->setEnabled(false);
    QString answer = answerLineEdit->text();
    const int result = CheckProNo(true, questionIndex, answer);
    forgetText(answer);
    if (result != PWD_OK)
        showBox(83, MsgWarning);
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
    const QString oldDigest = readConfig(QStringLiteral("PassWord")).toString();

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
    if (Function::WriteIniValuePair(Function::ConfigFilePath(), QStringLiteral("QuorlSafe"), QStringLiteral("PassWord"),
                                    newDigest, QStringLiteral("PassWordLevel"), QString::number(newLevel))
        != 0) {
        // Nothing rewritten: the containers still match the stored password.
        showWriteFailure(this);
        reject();
        return;
    }
    qDebug("password reset: new password stored");

    pwdLoadDlg load(nullptr, diskLetter, oldDigest, newDigest.toLocal8Bit());
    if (load.exec() == 0) {
        close();
        if (load.rewriteComplete()) {
            showBox(84, MsgSuccess);
        } else {
            msgDlgEx box(nullptr, load.failureText(), MsgWarning);
            box.exec();
        }
    }
}
