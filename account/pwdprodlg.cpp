#include "account/pwdprodlg.h"

#include "account/pwddlgcommon.h"
#include "account/pwdrules.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/storagemanager.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QApplication>
#include <QCloseEvent>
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
    "QComboBox QAbstractItemView::item {min-height: 13px;}"
    "QComboBox::drop-down{border-left-width: 1px;border-left-color: light gray;border-left-style: solid; "
    "border-top-right-radius: 3px;border-bottom-right-radius: 3px;subcontrol-origin: padding;"
    "subcontrol-position: top right; border:none;padding-right:16px;width:18px;}"
    "QComboBox::down-arrow{image:url(:/res/pwd/arrowDown0.png);width:36px;height:36px;}"
    "QComboBox::down-arrow:hover{image:url(:/res/pwd/arrowDown0.png);}"
    "QComboBox::down-arrow:pressed{image:url(:/res/pwd/arrowDown0.png);}");

const QString kAnswerStyle = QStringLiteral(
    "QLineEdit{background:transparent;border-image:url(:/res/pwd/lineEditBkg.png);border-style:solid;"
    "padding-left: +15px;color:#003DA6;border-color:#232423;}");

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

} // namespace

pwdProDlg::pwdProDlg(QWidget* parent)
    : parentDlg(parent)
    , familyChinese(QStringLiteral("SimHei"))
    , familyEnglish(QStringLiteral("Calibri"))
{
    initUI();
}

pwdProDlg::~pwdProDlg()
{
    // The answer field goes with the dialog; its text must not outlive it.
    if (answerLineEdit)
        clearSecretField(answerLineEdit);
}

void pwdProDlg::notifyStorageManager()
{
    ::notifyStorageManager(this);
}

void pwdProDlg::closeEvent(QCloseEvent* event)
{
    notifyStorageManager();
    parentDlg::closeEvent(event);
}

void pwdProDlg::initUI()
{
    const bool chinese = chineseLayout();
    const QString family = chinese ? familyChinese : familyEnglish;

    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/pwd/proBkg.png);border-radius:5px;}"));
    resize(imageSize(QStringLiteral(":/res/pwd/proBkg.png")));
    const int W = width();
    const int H = height();
    setWindowFlags(kPwdWindowFlags);

    // Cover the hidden registration window exactly.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && w->inherits("pwdRegDlg"))
            regDlgWindow = w;
    }
    if (regDlgWindow)
        move(regDlgWindow->pos());

    closeButton = new QPushButton(this);
    closeButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/res/pwd/btnBigClose0.png);border-radius:0px;}"
        "QPushButton:hover{border-image:url(:/res/pwd/btnBigClose1.png);}"
        "QPushButton:pressed{border-image:url(:/res/pwd/btnBigClose2.png);}"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->installEventFilter(this);
    closeButton->resize(imageSize(QStringLiteral(":/res/pwd/btnBigClose0.png")));
    closeButton->move(percentOf(W, 99) - closeButton->width(), H / 100);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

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
    questionComboBox->move(questionLabel->width() + percentOf(W, chinese ? 12 : 20), percentOf(H, 34));
    questionComboBox->installEventFilter(this);
    // The rows take the style sheet only through a styled delegate.
    itemDelegate = new QStyledItemDelegate(questionComboBox);
    questionComboBox->setItemDelegate(itemDelegate);
    connect(questionComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &pwdProDlg::slotClickedComboBox);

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
    answerLineEdit->move(answerLabel->width() + percentOf(W, chinese ? 12 : 20), percentOf(H, 47));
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

    const QSize buttonSize = imageSize(QStringLiteral(":/res/pwd/btnOk0.png")) + QSize(7, 7);
    okButton = new QPushButton(Function::GetUiText(10), this);
    okButton->setStyleSheet(dialogButtonStyle(QStringLiteral("btnOk")));
    okButton->setFocusPolicy(Qt::NoFocus);
    okButton->installEventFilter(this);
    okButton->resize(buttonSize);
    applyPwdFont(okButton, workFont, family, 12);
    okButton->move(chinese ? percentPoint(size(), 47, 65) : percentPoint(size(), 54, 69));
    connect(okButton, &QPushButton::clicked, this, &pwdProDlg::slotClickedBtnOkFun);
    connect(answerLineEdit, &QLineEdit::returnPressed, okButton, &QPushButton::click, Qt::UniqueConnection);

    cancelButton = new QPushButton(Function::GetUiText(11), this);
    cancelButton->setStyleSheet(dialogButtonStyle(QStringLiteral("btnCancel")));
    cancelButton->setFocusPolicy(Qt::NoFocus);
    cancelButton->installEventFilter(this);
    cancelButton->resize(buttonSize);
    applyPwdFont(cancelButton, workFont, family, 12);
    cancelButton->move(chinese ? percentPoint(size(), 59, 65) : percentPoint(size(), 69, 69));
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    for (int question = 1; question <= 5; ++question)
        questionMap.insert(question, Function::GetUiText(76 + question));
}

void pwdProDlg::slotClickedComboBox(int index)
{
    questionIndex = index;
    if (questionMap.contains(index))
        qDebug().noquote() << "security question" << index << "chosen:" << questionMap.value(index).trimmed();
}

void pwdProDlg::slotClickedBtnOkFun()
{
    questionIndex = questionComboBox->currentIndex();
    if (questionIndex < 1 || questionIndex > 5) {
        msgDlg box(this, Function::GetUiText(76), MsgWarning);
        box.exec();
        return;
    }
    okButton->setEnabled(false);

    QString answer = answerLineEdit->text();
    if (CheckProNo(false, questionIndex, answer) != PWD_OK) {
        msgDlg box(this, Function::GetUiText(83), MsgWarning);
        box.exec();
        clearSecretField(answerLineEdit);
        okButton->setEnabled(true);
        return;
    }

    const QString digest = Function::GetPwdDigest(answer.toLocal8Bit());
    forgetText(answer);
    if (writeConfig(QStringLiteral("Question%1").arg(questionIndex), digest) != 0) {
        // Without the stored digest the answer could never be checked.
        showWriteFailure(this);
        okButton->setEnabled(true);
        return;
    }
    clearSecretField(answerLineEdit);
    hide();
    accept();
}
