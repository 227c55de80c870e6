/*
 * Registration window, also used in reset mode to collect a new password without storing it. It
 * holds two password fields and three exclusive level boxes; ticking a box sets passwordLevel, and
 * outside reset mode writes that level at once. OK checks the pair with CheckNewPwd. In reset mode
 * the accepted password and level are kept in m_newPassword and m_newLevel and the dialog accepts,
 * with nothing written here. Otherwise the security question must be accepted first; then the
 * password's digest is stored and the main window runs with the plain password. Every exit forgets
 * the typed texts and clears both fields.
 */
#include "account/pwdregdlg.h"

#include "account/mainwindowrunner.h"
#include "account/judgemessages.h"
#include "account/pwdlook.h"
#include "account/secrettext.h"
#include "account/pwdlineedit.h"
#include "account/pwdprodlg.h"
#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "ui/common/geometry.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QPushButton>

namespace {

// The indicator at the picture's own size, which is also the box's size in
// Chinese: a larger one is cut at the box's right edge.
QString checkBoxStyle()
{
    // Width and height come from the unchecked picture, so both pictures are drawn at that size.
    const QSize indicator = imageSize(QStringLiteral(":/res/pwd/checkBox0.png"));
    return QStringLiteral("QCheckBox{spacing: 2px;}QCheckBox::indicator{width: %1px;height: %2px;}"
                          "QCheckBox::indicator:unchecked{image:url(:/res/pwd/checkBox0.png);}"
                          "QCheckBox::indicator:checked{image:url(:/res/pwd/checkBox1.png);}")
        .arg(indicator.width())
        .arg(indicator.height());
}

} // namespace

pwdRegDlg::pwdRegDlg(QWidget* parent, bool resetMode)
    : pwdEntryDlg(parent)
    , m_resetMode(resetMode)
{
    // Settings come first so checkLevelBox can tick the stored level once the boxes exist.
    loadPwdSettings();
    initUI();
}

pwdRegDlg::~pwdRegDlg()
{
    // Clears both fields and forgets the plain texts, including a reset's new password not yet
    // taken.
    clearFields();
    forgetText(password);
    forgetNewPassword();
}

void pwdRegDlg::forgetNewPassword()
{
    forgetText(m_newPassword);
}

void pwdRegDlg::initUI()
{
    resize(imageSize(QStringLiteral(":/res/pwd/regBkg.png")));
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/pwd/regBkg.png);border-radius:5px;}"));
    setWindowFlags(kPwdWindowFlags);

    addTitleButtons(this, closeButton, minButton, settingsButton);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(minButton, &QPushButton::clicked, this, &pwdRegDlg::slotShowMinimized);
    connect(settingsButton, &QPushButton::clicked, this, &pwdRegDlg::slotShowSettingsDlg);

    titleLabel = makeStyledLabel(this, QString(), Qt::AlignLeft);

    // Both fields share one setup; their 18-character limit matches the login field.
    for (pwdLineEdit** edit : {&passwordEdit, &confirmEdit}) {
        *edit = new pwdLineEdit(this);
        (*edit)->setEchoMode(QLineEdit::Password);
        (*edit)->setAlignment(Qt::AlignLeft);
        (*edit)->setMaxLength(18);
        (*edit)->resize(imageSize(QStringLiteral(":/res/pwd/lineEditBkg.png")));
        (*edit)->installEventFilter(this);
    }

    okButton = newPictureButton(this, QString(), blueButtonStyle(QStringLiteral(":/res/pwd/btnOk")));
    cancelButton = newPictureButton(this, QString(), blueButtonStyle(QStringLiteral(":/res/pwd/btnCancel")));
    connect(okButton, &QPushButton::clicked, this, &pwdRegDlg::slotBtnOkFun);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    const QString boxStyle = checkBoxStyle();
    for (QCheckBox** box : {&levelCheckBox1, &levelCheckBox2, &levelCheckBox3}) {
        *box = new QCheckBox(this);
        (*box)->setStyleSheet(boxStyle);
        (*box)->setCheckable(true);
    }
    for (QLabel** hint : {&levelHintLabel1, &levelHintLabel2, &levelHintLabel3}) {
        *hint = new QLabel(this);
        (*hint)->setStyleSheet(labelStyle());
        (*hint)->setAlignment(Qt::AlignLeft);
    }
    // stateChanged also fires on unticking; takeLevelIfChecked ignores that, so when the group
    // moves the tick only the newly ticked box sets the level.
    connect(levelCheckBox1, &QCheckBox::stateChanged, this, &pwdRegDlg::slotClickedCheckBox1);
    connect(levelCheckBox2, &QCheckBox::stateChanged, this, &pwdRegDlg::slotClickedCheckBox2);
    connect(levelCheckBox3, &QCheckBox::stateChanged, this, &pwdRegDlg::slotClickedCheckBox3);

    // false resizes the buttons in either language on this first layout.
    layoutForLanguage(false);

    connect(passwordEdit, &QLineEdit::returnPressed, okButton, &QPushButton::click, Qt::UniqueConnection);
    connect(confirmEdit, &QLineEdit::returnPressed, okButton, &QPushButton::click, Qt::UniqueConnection);

    // Ticking here fires the box's slot, which outside reset mode writes the loaded level back
    // unchanged. The group is added after, while only one box is ticked.
    checkLevelBox();
    levelGroup = new QButtonGroup(this);
    levelGroup->setExclusive(true);
    // The group ids 1 to 3 differ from the levels 0 to 2 that the slots store.
    levelGroup->addButton(levelCheckBox1, 1);
    levelGroup->addButton(levelCheckBox2, 2);
    levelGroup->addButton(levelCheckBox3, 3);
}

void pwdRegDlg::layoutForLanguage(bool keepButtonSizes)
{
    const int W = width();
    const int H = height();
    const bool chinese = chineseLayout();
    const QString family = windowFontFamily();

    retranslateTitleButtons(closeButton, minButton, settingsButton);

    titleLabel->setText(Function::GetUiText(TextTitle));
    placeTitleLabel(titleLabel, workFont, family, chinese);

    passwordEdit->setPlaceholderText(Function::GetUiText(TextRegisterPassword));
    confirmEdit->setPlaceholderText(Function::GetUiText(TextConfirmPassword));
    applyPwdFont(passwordEdit, workFont, family, chinese ? 12 : 10);
    applyPwdFont(confirmEdit, workFont, family, chinese ? 12 : 10);
    passwordEdit->move(percentOf(W, 56), percentOf(H, chinese ? 42 : 40));
    confirmEdit->move(percentOf(W, 56), percentOf(H, chinese ? 50 : 48));

    okButton->setText(Function::GetUiText(TextOk));
    okButton->setShortcut(Qt::Key_Return);
    cancelButton->setText(Function::GetUiText(TextCancel));
    applyPwdFont(okButton, workFont, family, 12);
    applyPwdFont(cancelButton, workFont, family, 12);
    QSize buttonSize = imageSize(QStringLiteral(":/res/pwd/btnOk0.png"));
    if (chinese)
        buttonSize.rheight() += 3;
    // On a language switch English buttons keep their current size; Chinese ones are always set to
    // the picture size plus 3 px of height.
    if (chinese || !keepButtonSizes) {
        okButton->resize(buttonSize);
        cancelButton->resize(buttonSize);
    }
    okButton->move(percentOf(W, 61), percentOf(H, chinese ? 59.5 : 57.5));
    cancelButton->move(percentOf(W, 73.5), percentOf(H, chinese ? 59.5 : 57.5));

    // English boxes are a fixed 11x15 instead of the picture size.
    const QSize boxSize = chinese ? imageSize(QStringLiteral(":/res/pwd/checkBox0.png")) : QSize(11, 15);
    QCheckBox* const boxes[] = {levelCheckBox1, levelCheckBox2, levelCheckBox3};
    QLabel* const hints[] = {levelHintLabel1, levelHintLabel2, levelHintLabel3};
    // Per level: box y, hint y, hint width per cent, hint height; Chinese, then English.
    struct Row
    {
        double boxY;
        double hintY;
        int hintWidth;
        int hintHeight;
    };
    // Example: in English, level 2's box stands at 65.7 per cent of the height, and its hint is 75
    // per cent wide and at least 45 px high.
    static const Row kChineseRows[] = {{66, 65.8, 30, 15}, {70, 69.8, 60, 30}, {76, 75.8, 85, 45}};
    static const Row kEnglishRows[] = {{62.5, 62.5, 45, 15}, {65.7, 65.7, 75, 45}, {73.7, 73.7, 75, 60}};
    for (int i = 0; i < 3; ++i) {
        const Row& row = chinese ? kChineseRows[i] : kEnglishRows[i];
        boxes[i]->resize(boxSize);
        boxes[i]->move(percentOf(W, chinese ? 56 : 55), percentOf(H, row.boxY));
        // Hint texts follow TextLevelSimple in id order, one per level 0 to 2.
        hints[i]->setText(Function::GetUiText(TextLevelSimple + i));
        applyPwdFont(hints[i], workFont, family, 10);
        // Never shorter than its lines in the font actually installed.
        hints[i]->resize(percentOf(W, row.hintWidth), qMax(row.hintHeight, hints[i]->sizeHint().height()));
        hints[i]->move(percentOf(W, chinese ? 58 : 57), percentOf(H, row.hintY));
    }
}

void pwdRegDlg::updateLanguage()
{
    layoutForLanguage(true);
    // Reticks the level after the texts change; the tick itself is not lost by relayout.
    checkLevelBox();
    update();
}

void pwdRegDlg::checkLevelBox()
{
    QCheckBox* const boxes[] = {levelCheckBox1, levelCheckBox2, levelCheckBox3};
    // A level outside 0 to 2 ticks no box.
    if (passwordLevel >= 0 && passwordLevel <= 2)
        boxes[passwordLevel]->setChecked(true);
}

void pwdRegDlg::takeLevelIfChecked(QCheckBox* box, int level)
{
    if (!box->isChecked())
        return;
    // The level is taken in both modes, so a reset's OK uses the box ticked here.
    passwordLevel = level;
    // A reset stores its level only once its new password is stored.
    if (m_resetMode)
        return;
    if (writeConfig(ConfigKey::PassWordLevel, QString::number(level)) != 0)
        qDebug("PassWordLevel could not be written");
}

void pwdRegDlg::slotClickedCheckBox1(int)
{
    takeLevelIfChecked(levelCheckBox1, 0);
}

void pwdRegDlg::slotClickedCheckBox2(int)
{
    takeLevelIfChecked(levelCheckBox2, 1);
}

void pwdRegDlg::slotClickedCheckBox3(int)
{
    takeLevelIfChecked(levelCheckBox3, 2);
}

void pwdRegDlg::clearFields()
{
    if (passwordEdit)
        clearSecretField(passwordEdit);
    if (confirmEdit)
        clearSecretField(confirmEdit);
}

void pwdRegDlg::slotBtnOkFun()
{
    okButton->setEnabled(false);
    QString typed = passwordEdit->text();
    QString confirmation = confirmEdit->text();
    // A reset keeps the level ticked here; the stored one is the old password's.
    if (!m_resetMode)
        loadPwdSettings();
    const int result = CheckNewPwd(typed, confirmation, passwordLevel);
    // The confirmation is no longer needed whatever the result.
    forgetText(confirmation);
    if (result != PWD_OK) {
        forgetText(typed);
        showJudgeRefusal(this, result);
        okButton->setEnabled(true);
        return;
    }

    // A reset stops here: the password is kept and the dialog accepts; nothing is written.
    if (m_resetMode) {
        m_newPassword = typed;
        m_newLevel = passwordLevel;
        forgetText(typed);
        clearFields();
        accept();
        return;
    }

    // Hidden so the question dialog, which moves onto this window's position, stands in its place.
    hide();
    {
        // Scoped so the question dialog, whose destructor clears its answer, is gone before the
        // password is handled.
        pwdProDlg question;
        question.setModal(true);
        // Any result other than 1, the value of an accept, counts as cancelled.
        if (question.exec() != 1) {
            // Nothing more is stored: the next start registers again.
            forgetText(typed);
            clearFields();
            reject();
            return;
        }
    }

    password = typed;
    forgetText(typed);
    // Written only after the question's answer was stored; the digest is taken of the password's
    // local 8-bit bytes, as for the answer.
    if (writeConfig(ConfigKey::PassWord, Function::GetPwdDigest(password.toLocal8Bit())) != 0) {
        // No main window on a password that was never stored.
        forgetText(password);
        showWriteFailure(this);
        clearFields();
        reject();
        return;
    }
    clearFields();
    runMainWindow(g_Disk, cipherName, password, nullptr);
    // Forgotten only after runMainWindow returns; the OK button is then enabled again.
    forgetText(password);
    okButton->setEnabled(true);
}
