/*
 * Provides the look shared by the windows: a font family chosen by the stored language, the blue
 * label style, and picture-button style sheets that swap three images by button state.
 * newPictureButton underlies both title-row helpers. Those helpers place their button from the
 * dialog's current size, so the dialog must already have its final size when they are called.
 */
#include "ui/common/windowlook.h"

#include "ui/common/geometry.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

QString chineseFontFamily()
{
    return QStringLiteral("SimHei");
}

QString englishFontFamily()
{
    return QStringLiteral("Calibri");
}

QString windowFontFamily()
{
    // Every language value except English gets the Chinese family.
    return Function::GetLanguage() == LanguageEnglish ? englishFontFamily() : chineseFontFamily();
}

void setFontStyle(QFont& font, const QString& family, int pointSize, int weight)
{
    font.setFamily(family);
    font.setPointSize(pointSize);
    font.setWeight(weight);
}

const QString& labelStyle()
{
    static const QString style =
        QStringLiteral("QLabel{border-radius:0px;background-repeat:no-repeat;border:none;color:#003DA6;}");
    return style;
}

QLabel* makeStyledLabel(QWidget* parent, const QString& text, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(labelStyle());
    label->setAlignment(alignment);
    return label;
}

QString pictureButtonStyle(const QString& base, const QString& normalRule, const QString& pressedRule)
{
    // The url is left open on purpose. Each state appends its own digit, e.g. base ":/res/x" gives
    // "url(:/res/x0.png);" for the normal state.
    const QString url = QStringLiteral("url(") + base;
    return QStringLiteral("QPushButton{border-image:") + url + QStringLiteral("0.png);") + normalRule
        + QStringLiteral("}QPushButton:hover{border-image:") + url + QStringLiteral("1.png);}")
        + QStringLiteral("QPushButton:pressed{border-image:") + url + QStringLiteral("2.png);") + pressedRule
        + QStringLiteral("}");
}

QString blueButtonStyle(const QString& base)
{
    return pictureButtonStyle(base, QStringLiteral("color:#003DA6;"), QStringLiteral("color:white;"));
}

QPushButton* newPictureButton(parentDlg* dialog, const QString& text, const QString& style)
{
    auto* button = new QPushButton(text, dialog);
    button->setStyleSheet(style);
    button->setFocusPolicy(Qt::NoFocus);
    // The dialog sees the button's events before the button does.
    button->installEventFilter(dialog);
    return button;
}

QPushButton* addTitleButton(parentDlg* dialog, const QString& imageBase, unsigned int tooltipText, int place)
{
    QPushButton* button = newPictureButton(dialog, QString(), blueButtonStyle(imageBase));
    button->setToolTip(Function::GetUiText(tooltipText));
    const QSize size = imageSize(imageBase + QStringLiteral("0.png"));
    button->resize(size);
    const QSize window = dialog->size();
    // The right edge sits at 99% of the window width, and the button steps left by place + 1 of
    // its own widths. Place 0 therefore ends at that edge. The top sits at 1% of the window
    // height.
    button->move(percentOf(window.width(), 99) - size.width() * (place + 1), window.height() / 100);
    return button;
}

QPushButton* addBigCloseButton(parentDlg* dialog, const QSize& size)
{
    QPushButton* button = newPictureButton(
        dialog, QString(),
        pictureButtonStyle(QStringLiteral(":/res/pwd/btnBigClose"), QStringLiteral("border-radius:0px;")));
    button->resize(size);
    // The same right edge and top as a title button at place 0.
    button->move(percentOf(dialog->width(), 99) - size.width(), dialog->height() / 100);
    return button;
}
