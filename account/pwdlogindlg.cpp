/*
 * The login window: it builds a picture-backed layout whose every text, font and position comes
 * from layoutForLanguage, and checks the typed password against the stored digest when OK is
 * clicked. Settings are loaded before the widgets are built and again before each check or change,
 * so the level used is the one stored at that moment. An accepted password closes the window, has
 * finishPendingRewrite run with the stored digest, then runs the main window with the plain
 * password and forgets it. The forget and change buttons each run their own modal dialog on
 * g_Disk.
 */
#include "account/pwdlogindlg.h"

#include "account/mainwindowrunner.h"
#include "account/pendingdigests.h"
#include "account/judgemessages.h"
#include "account/pwdlook.h"
#include "account/secrettext.h"
#include "account/pwdforgetdlg.h"
#include "account/pwdlineedit.h"
#include "account/pwdrules.h"
#include "account/pwdupdatedlg.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "ui/common/geometry.h"
#include "ui/common/uitexts.h"

#include <QLabel>
#include <QPushButton>

pwdLoginDlg::pwdLoginDlg(QWidget* parent)
    : pwdEntryDlg(parent)
{
    loadPwdSettings();
    initUi();
}

pwdLoginDlg::~pwdLoginDlg()
{
    // The field and the member copy are wiped here so the typed password does not outlive the
    // window.
    clearSecretField(passwordEdit);
    forgetText(password);
}

void pwdLoginDlg::initUi()
{
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/pwd/loginBkg.png);border-radius:5px;}"));
    resize(imageSize(QStringLiteral(":/res/pwd/loginBkg.png")));
    setWindowFlags(kPwdWindowFlags);

    addTitleButtons(this, closeButton, minButton, settingsButton);

    titleLabel = makeStyledLabel(this, QString(), Qt::AlignLeft);

    passwordEdit = new pwdLineEdit(this);
    passwordEdit->setFocusPolicy(Qt::ClickFocus);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setAlignment(Qt::AlignLeft);
    // Same 18-character limit as the registration fields, so any password that can be registered
    // can also be typed here.
    passwordEdit->setMaxLength(18);
    passwordEdit->resize(imageSize(QStringLiteral(":/res/pwd/lineEditBkg.png")));
    passwordEdit->installEventFilter(this);

    forgetButton = newPictureButton(this, QString(), QString());
    updateButton = newPictureButton(this, QString(), QString());
    okButton = newPictureButton(this, QString(), QString());

    layoutForLanguage();

    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(minButton, &QPushButton::clicked, this, &pwdLoginDlg::slotShowMinimized);
    connect(settingsButton, &QPushButton::clicked, this, &pwdLoginDlg::slotShowSettingsDlg);
    connect(forgetButton, &QPushButton::clicked, this, &pwdLoginDlg::slotClickedBtnForgetPwd);
    connect(updateButton, &QPushButton::clicked, this, &pwdLoginDlg::slotClickedBtnUpdatePwd);
    connect(okButton, &QPushButton::clicked, this, &pwdLoginDlg::slotClickedBtnOkFun);
    // Enter in the field clicks OK; UniqueConnection keeps a repeated connect from clicking it
    // twice.
    connect(passwordEdit, &QLineEdit::returnPressed, okButton, &QPushButton::click, Qt::UniqueConnection);
}

void pwdLoginDlg::layoutForLanguage()
{
    const int W = width();
    const int H = height();
    const bool chinese = chineseLayout();
    const QString family = windowFontFamily();

    retranslateTitleButtons(closeButton, minButton, settingsButton);

    titleLabel->setText(Function::GetUiText(TextTitle));
    applyPwdFont(titleLabel, workFont, family, 12);
    // The English title gets 62 per cent of the width against 28 in Chinese, since its text runs
    // longer.
    titleLabel->resize(percentOf(W, chinese ? 28 : 62), percentOf(H, 20));
    titleLabel->move(percentOf(W, 17), percentOf(H, 4.5));

    passwordEdit->setPlaceholderText(Function::GetUiText(TextEnterPassword));
    applyPwdFont(passwordEdit, workFont, family, 12);
    passwordEdit->move(percentOf(W, 36), percentOf(H, 45));

    forgetButton->setText(Function::GetUiText(TextForgetPassword));
    updateButton->setText(Function::GetUiText(TextChangePassword));
    okButton->setText(Function::GetUiText(TextOk));
    okButton->setShortcut(Qt::Key_Return);

    // Chinese uses the btnBig pictures and English the btnLongBkg ones; the size comes from
    // picture 0, and Chinese gets 5 px more height.
    const QString base = chinese ? QStringLiteral(":/res/pwd/btnBig") : QStringLiteral(":/res/pwd/btnLongBkg");
    QSize buttonSize = imageSize(base + QStringLiteral("0.png"));
    if (chinese)
        buttonSize.rheight() += 5;
    for (QPushButton* button : {forgetButton, updateButton, okButton}) {
        button->setStyleSheet(blueButtonStyle(base));
        applyPwdFont(button, workFont, family, chinese ? 12 : 10);
        button->resize(buttonSize);
    }
    const int y = percentOf(H, chinese ? 55 : 54);
    forgetButton->move(percentOf(W, chinese ? 36.0 : 27.5), y);
    // Each x adds the widths of the buttons to its left plus a growing per-cent step, so the gaps
    // are 0.5 per cent of the width in Chinese and 1.5 in English: about 4 px and 13 px on an
    // 851-px window.
    updateButton->move(percentOf(W, chinese ? 36.5 : 29.0) + forgetButton->width(), y);
    okButton->move(percentOf(W, chinese ? 37.0 : 30.5) + forgetButton->width() + updateButton->width(), y);
}

void pwdLoginDlg::updateLanguage()
{
    // Rerunning the whole layout replaces texts and fonts, and because sizes and positions depend
    // on them, it moves the widgets as well.
    layoutForLanguage();
    update();
}

void pwdLoginDlg::slotClickedBtnForgetPwd()
{
    // After a reset the user logs in here with the new password.
    pwdForgetDlg dialog(this, g_Disk);
    dialog.exec();
}

void pwdLoginDlg::slotClickedBtnUpdatePwd()
{
    // Reloaded so the change dialog gets the level stored now, not the one read when this window
    // opened.
    loadPwdSettings();
    // Gone once it has run: its fields held passwords.
    pwdUpdateDlg dialog(this, g_Disk, passwordLevel);
    dialog.exec();
}

void pwdLoginDlg::slotClickedBtnOkFun()
{
    // Disabled during the check so Enter or a second click cannot start another; both paths enable
    // it again at the end.
    okButton->setEnabled(false);
    password = passwordEdit->text();
    const QString stored = readConfig(ConfigKey::PassWord).toString();
    loadPwdSettings();
    const int result =
        passwordLevelKnown ? CheckPwd(stored, password, passwordLevel) : CheckPwdAtAnyLevel(stored, password);
    if (result != PWD_OK) {
        // The rejected text is forgotten before the message shows, and the field is cleared below
        // on both paths.
        forgetText(password);
        showJudgeRefusal(this, result);
    } else {
        clearSecretField(passwordEdit);
        close();
        // A change or reset cut short finishes here, before any container is opened.
        finishPendingRewrite(g_Disk, stored, nullptr);
        // The plain password is passed on here and forgotten only once this call returns.
        runMainWindow(g_Disk, cipherName, password, nullptr);
        forgetText(password);
    }
    clearSecretField(passwordEdit);
    okButton->setEnabled(true);
}
