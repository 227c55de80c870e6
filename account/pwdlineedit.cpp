#include "account/pwdlineedit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegExpValidator>

namespace {

const QString kFieldStyle =
    QStringLiteral("QLineEdit{background:transparent;border-image:url(:/res/pwd/lineEditBkg.png);color:#003DA6;"
                   "padding-left: +8px;border-color:#232423;}");
const QString kHiddenEye =
    QStringLiteral("QLineEdit QPushButton {border-image: url(:/res/pwd/password_hide.png);width:16px; height:6px;}");
const QString kShownEye = QStringLiteral(
    "QLineEdit QPushButton::checked {border-image: url(:/res/pwd/password_show.png);width:17px; height:10px;}");

} // namespace

const QString& pwdLineEdit::inputPattern()
{
    // The range "_-+" runs backwards; the engine reads it as "+" to "_".
    static const QString kPattern = QStringLiteral("^[A-Za-z0-9`~!@#$%^&*()_-+=<>,.\\\\//]+$");
    return kPattern;
}

pwdLineEdit::pwdLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setStyleSheet(kFieldStyle + kHiddenEye + kShownEye);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setValidator(new QRegExpValidator(QRegExp(inputPattern(), Qt::CaseSensitive), this));
    setContextMenuPolicy(Qt::NoContextMenu);
    setEchoMode(QLineEdit::Password);

    // No fixed size: the style sheet's width and height and the layout size
    // it, so the eye image shows at its own size inside the field's frame.
    m_eyeButton = new QPushButton(this);
    m_eyeButton->setCursor(Qt::PointingHandCursor);
    m_eyeButton->setCheckable(true);
    m_eyeButton->setAutoDefault(false);
    m_eyeButton->setDefault(false);
    // Return in the field must never reveal the password.
    m_eyeButton->setFocusPolicy(Qt::NoFocus);
    m_eyeButton->setChecked(false);
    connect(m_eyeButton, &QPushButton::toggled, this, &pwdLineEdit::showText);

    setTextMargins(1, 1, 35, 1);
    auto* layout = new QHBoxLayout();
    layout->addStretch(0);
    layout->addWidget(m_eyeButton, 0);
    layout->setContentsMargins(5, -5, 15, -15);
    setLayout(layout);
}

void pwdLineEdit::showText(bool shown)
{
    setStyleSheet(kFieldStyle + (shown ? kShownEye : kHiddenEye));
    setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}
