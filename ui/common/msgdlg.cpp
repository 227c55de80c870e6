/*
 * Builds the message boxes: a red text, a success or warning icon, and either one OK button or OK
 * and Cancel, all on the tip background whose picture sets the box's size. The extended form is
 * centred over the window findPlacementTarget picks. exec either runs the dialog or, while a test
 * answer is installed through setMessageBoxAnswerForTesting, passes the box's kind, text and form
 * to it and returns its result without showing anything.
 */
#include "ui/common/msgdlg.h"
#include "ui/common/geometry.h"
#include "ui/common/uitexts.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

// One answer shared by every box; it starts empty, so exec shows the dialog until a test installs
// one.
MessageBoxAnswer& testAnswer()
{
    static MessageBoxAnswer answer;
    return answer;
}

QString tipButtonStyle(const QString& image)
{
    return pictureButtonStyle(QStringLiteral(":/res/tip/") + image,
                              QStringLiteral("color:#003DA6;font:12px %1;").arg(chineseFontFamily()),
                              QStringLiteral(" color:white;"));
}

// The boxes speak in red.
const QString kBoxTextStyle =
    QStringLiteral("QLabel{border-radius:0px;background-repeat:no-repeat;border:none;color:#FF3030;font:13px %1;}")
        .arg(chineseFontFamily());

} // namespace

msgDlg::msgDlg(QWidget* parent, QString text, int kind)
    : msgDlg(parent, std::move(text), kind, false)
{
}

msgDlg::msgDlg(QWidget* parent, QString text, int kind, bool extended)
    : parentDlg(parent)
    , m_text(std::move(text))
    , m_kind(kind)
    , m_extended(extended)
{
    // The background picture's size is the box's size, and every later position is a share of it.
    const QSize size = QPixmap(QStringLiteral(":/res/tip/msgBkg.png")).size();
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/tip/msgBkg.png);border-radius:5px;}"));
    resize(size);

    if (extended) {
        if (QWidget* target = findPlacementTarget({QStringLiteral("pwdRegDlg"), QStringLiteral("pwdLoginDlg"),
                                                   QStringLiteral("pwdForgetDlg"), QStringLiteral("mainDlg")}))
            centreOver(this, target);
    }

    // Must follow the resize, as the button is placed at a share of the dialog's current size.
    m_closeButton = addTipCloseButton(this);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);

    m_iconLabel = new QLabel(this);
    // Only MsgSuccess gets the success icon; every other kind, questions included, shows the
    // warning icon.
    m_iconLabel->setText(kind == MsgSuccess ? QStringLiteral("<img src=':/res/tip/msgSureIco.png'/> ")
                                            : QStringLiteral("<img src=':/res/tip/msgWarnIco.png'/> "));
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setWordWrap(true);
    m_iconLabel->setStyleSheet(kBoxTextStyle);
    m_iconLabel->resize(QPixmap(QStringLiteral(":/res/tip/msgWarnIco.png")).size());
    m_iconLabel->move(size.width() / 2, percentOf(size.height(), 25));

    m_textLabel = new QLabel(m_text, this);
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setStyleSheet(kBoxTextStyle);
    m_textLabel->resize(percentOf(size.width(), 80), percentOf(size.height(), 45));
    m_textLabel->move(percentPoint(size, 13, 30));

    m_okButton = new QPushButton(Function::GetUiText(TextOk), this);
    m_okButton->setStyleSheet(tipButtonStyle(QStringLiteral("btnOk")));
    m_okButton->setFocusPolicy(Qt::NoFocus);
    // The filter is parentDlg's, so pressing a button clears the drag start and the box does not
    // move with it.
    m_okButton->installEventFilter(this);
    m_okButton->resize(QPixmap(QStringLiteral(":/res/tip/btnOk0.png")).size());
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    m_cancelButton = new QPushButton(Function::GetUiText(TextCancel), this);
    m_cancelButton->setStyleSheet(tipButtonStyle(QStringLiteral("btnCancel")));
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_cancelButton->installEventFilter(this);
    m_cancelButton->resize(QPixmap(QStringLiteral(":/res/tip/btnCancel0.png")).size());
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_okButton->move(percentPoint(size, 45, extended ? 70 : 65));
    // Warning and success boxes keep only OK, at 45 per cent; any other kind is a question.
    if (kind == MsgWarning || kind == MsgSuccess) {
        m_cancelButton->hide();
        m_cancelButton->setDefault(false);
        m_okButton->setDefault(true);
    } else {
        // A question: both buttons, Cancel the safe default.
        m_okButton->move(percentPoint(size, 25, extended ? 70 : 65));
        m_cancelButton->move(percentPoint(size, 60, extended ? 70 : 65));
        m_okButton->setDefault(false);
        m_cancelButton->setDefault(true);
        setTabOrder(m_cancelButton, m_okButton);
    }
}

int msgDlg::exec()
{
    // An empty function converts to false, so the test answer is used only while one is set.
    if (const MessageBoxAnswer& answer = testAnswer())
        return answer({m_kind, m_text, m_extended});
    return parentDlg::exec();
}

msgDlgEx::msgDlgEx(QWidget* parent, QString text, int kind)
    : msgDlg(parent, std::move(text), kind, true)
{
}

QPushButton* addTipCloseButton(parentDlg* dialog)
{
    QPushButton* button = newPictureButton(
        dialog, QString(),
        pictureButtonStyle(QStringLiteral(":/res/tip/btnSmallClose"), QStringLiteral("border-radius:0px;")));
    button->resize(QPixmap(QStringLiteral(":/res/tip/btnSmallClose0.png")).size());
    // At 90 and 5 per cent of the size the dialog already has, so callers size the dialog first.
    button->move(percentPoint(dialog->size(), 90, 5));
    return button;
}

QWidget* findPlacementTarget(const QStringList& classNames)
{
    QWidget* lastVisible = nullptr;
    QWidget* last = nullptr;
    QWidget* active = QApplication::activeWindow();
    bool activeIsCandidate = false;
    // Only windows whose class inherits one of the names count; a later window in this list
    // replaces an earlier one as last or lastVisible.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow())
            continue;
        bool candidate = false;
        for (const QString& name : classNames)
            candidate = candidate || w->inherits(name.toLatin1().constData());
        if (!candidate)
            continue;
        last = w;
        if (w->isVisible())
            lastVisible = w;
        if (w == active)
            activeIsCandidate = true;
    }
    if (activeIsCandidate)
        return active;
    return lastVisible ? lastVisible : last;
}

void centreOver(QWidget* widget, const QWidget* target)
{
    // Aligns the centres: a 400x200 box over an 800x600 window at (100,50) goes to (300,250).
    widget->move(target->x() + target->width() / 2 - widget->width() / 2,
                 target->y() + target->height() / 2 - widget->height() / 2);
}

void setMessageBoxAnswerForTesting(MessageBoxAnswer answer)
{
    // Replaces the shared answer; passing an empty function makes exec show boxes again.
    testAnswer() = std::move(answer);
}
