#include "account/pwddlgcommon.h"

#include "app/function.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QFont>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

namespace {
const QString kGroup = QStringLiteral("QuorlSafe");
}

QString pwdButtonStyle(const QString& normal, const QString& hover, const QString& pressed)
{
    return QStringLiteral("QPushButton{border-image:url(%1);color:#003DA6;}QPushButton:hover{border-image:url(%2);}"
                          "QPushButton:pressed{border-image:url(%3);color:white;}")
        .arg(normal, hover, pressed);
}

QString pwdButtonStyle(const QString& base)
{
    return pwdButtonStyle(base + QStringLiteral("0.png"), base + QStringLiteral("1.png"), base + QStringLiteral("2.png"));
}

const QString& pwdLabelStyle()
{
    static const QString style =
        QStringLiteral("QLabel{border-radius:0px;background-repeat:no-repeat;border:none;color:#003DA6;}");
    return style;
}

QSize imageSize(const QString& path)
{
    return QPixmap(path).size();
}

bool chineseLayout()
{
    return Function::GetLanguage() != 2;
}

void applyPwdFont(QWidget* widget, QFont& font, const QString& family, int pointSize)
{
    setFontStyle(font, family, pointSize, kPwdFontWeight);
    widget->setFont(font);
}

QPushButton* newPwdButton(parentDlg* dialog, const QString& text, const QString& style)
{
    auto* button = new QPushButton(text, dialog);
    button->setStyleSheet(style);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(dialog);
    return button;
}

QPushButton* addTitleButton(parentDlg* dialog, const QString& imageBase, unsigned int tooltipText, int place)
{
    QPushButton* button = newPwdButton(dialog, QString(), pwdButtonStyle(imageBase));
    button->setToolTip(Function::GetUiText(tooltipText));
    const QSize size = imageSize(imageBase + QStringLiteral("0.png"));
    button->resize(size);
    const QSize window = dialog->size();
    button->move(percentOf(window.width(), 99) - size.width() * (place + 1), window.height() / 100);
    return button;
}

void retranslateTitleButton(QPushButton* button, unsigned int tooltipText)
{
    button->setToolTip(Function::GetUiText(tooltipText));
}

unsigned int judgeRefusalText(int result)
{
    switch (result) {
    case 1:
        return 86;
    case 2:
        return 90;
    case 3:
        return 91;
    default:
        return 92;
    }
}

void showJudgeRefusal(QWidget* parent, int result)
{
    msgDlg box(parent, Function::GetUiText(judgeRefusalText(result)), MsgWarning);
    box.exec();
}

QVariant readConfig(const QString& key)
{
    QVariant value;
    return Function::ReadIniValue(Function::ConfigFilePath(), kGroup, key, value);
}

int writeConfig(const QString& key, const QVariant& value)
{
    return Function::WriteIniValue(Function::ConfigFilePath(), kGroup, key, value);
}

QString cipherNameForIndex(const QVariant& stored)
{
    bool ok = false;
    const int index = stored.toString().toInt(&ok);
    return ok && index == 1 ? QStringLiteral("sm4") : QStringLiteral("aes256");
}

void forgetText(QString& text)
{
    // A shared copy lives on elsewhere; only storage held here alone is ours to clear.
    if (text.isDetached())
        std::fill(text.begin(), text.end(), QChar(0));
    text.clear();
}

void clearSecretField(QLineEdit* field)
{
    // setText, unlike clear(), starts a fresh undo history.
    field->setText(QString());
}
