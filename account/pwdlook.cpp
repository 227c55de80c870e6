/*
 * Shared look of the password windows: fonts, title buttons and title, picture buttons, moving a
 * dialog over another window, and the security-question rows with their OK and Cancel. Every
 * position is a per cent of the parent's current size, so a dialog must have its final size before
 * calling the placing helpers. One QFont object passed in by the dialog is rewritten at each
 * applyPwdFont call, and each widget keeps the values from its own call. Only English counts as
 * non-Chinese; every other language gets the Chinese layout.
 */
#include "account/pwdlook.h"

#include "app/function.h"
#include "ui/common/geometry.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

// Only the tooltip is retranslated; the button's picture stays as it was.
void retranslateTitleButton(QPushButton* button, unsigned int tooltipText)
{
    button->setToolTip(Function::GetUiText(tooltipText));
}

} // namespace

QString pwdDialogButtonStyle(const QString& image)
{
    // The image name gets the :/res/pwd/ prefix; blue text with square corners in the first style,
    // white text in the second.
    return pictureButtonStyle(QStringLiteral(":/res/pwd/") + image, QStringLiteral("color:#003DA6;border-radius:0px;"),
                              QStringLiteral("color:white;"));
}

bool chineseLayout()
{
    // Decided by exclusion: any language other than English, including one added later, takes the
    // Chinese layout.
    return Function::GetLanguage() != LanguageEnglish;
}

void applyPwdFont(QWidget* widget, QFont& font, const QString& family, int pointSize)
{
    setFontStyle(font, family, pointSize, kPwdFontWeight);
    // QWidget::setFont keeps its own copy, so later calls that rewrite the shared font do not
    // change this widget.
    widget->setFont(font);
}

void addTitleButtons(parentDlg* dialog, QPushButton*& close, QPushButton*& minimise, QPushButton*& settings)
{
    // The last argument numbers the buttons 0 to 2, in the same order the header gives.
    close = addTitleButton(dialog, QStringLiteral(":/res/pwd/btnBigClose"), TextClose, 0);
    minimise = addTitleButton(dialog, QStringLiteral(":/res/pwd/btnBigMin"), TextMinimize, 1);
    settings = addTitleButton(dialog, QStringLiteral(":/res/pwd/btnBigSetting"), TextSettingTip, 2);
}

void retranslateTitleButtons(QPushButton* close, QPushButton* minimise, QPushButton* settings)
{
    retranslateTitleButton(close, TextClose);
    retranslateTitleButton(minimise, TextMinimize);
    retranslateTitleButton(settings, TextSettingTip);
}

void placeTitleLabel(QLabel* title, QFont& font, const QString& family, bool chinese)
{
    const int W = title->parentWidget()->width();
    const int H = title->parentWidget()->height();
    applyPwdFont(title, font, family, 12);
    // Chinese titles are 28 per cent wide and 10 high, English ones 60 and 20, both at the same
    // top-left point.
    if (chinese)
        title->resize(percentOf(W, 28), percentOf(H, 10));
    else
        title->resize(percentOf(W, 60), percentOf(H, 20));
    title->move(percentOf(W, 17), percentOf(H, 4.5));
}

QPushButton* newPwdTextButton(parentDlg* dialog, unsigned int text, const QString& image, const QSize& size)
{
    QPushButton* button = newPictureButton(dialog, Function::GetUiText(text), pwdDialogButtonStyle(image));
    button->resize(size);
    return button;
}

QWidget* coverWindowOf(QWidget* dialog, const char* className)
{
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The loop never stops early, so with several matching windows the last in topLevelWidgets
        // wins.
        if (w->isWindow() && w->inherits(className))
            found = w;
    }
    if (found)
        dialog->move(found->pos());
    return found;
}

namespace {

QString questionBoxStyle(bool blueRows)
{
    return QStringLiteral(
               "QComboBox{border-image:url(:/res/pwd/comboBoxBkg.png);color:#003DA6;max-height:36px;min-height:36px;"
               "border-radius:18px;padding-left:16px;}"
               "QComboBox QAbstractItemView{background:rgba(255,255,255,1);border:1px solid rgba(228,228,228,1);"
               "border-radius:0px 0px 5px 5px;font-size:13px;outline: 0px;}"
               "QComboBox QAbstractItemView::item {min-height: 13px;%1}"
               "QComboBox::drop-down{border-left-width: 1px;border-left-color: light gray;border-left-style: solid; "
               "border-top-right-radius: 3px;border-bottom-right-radius: 3px;subcontrol-origin: padding;"
               "subcontrol-position: top right; border:none;padding-right:16px;width:18px;}"
               "QComboBox::down-arrow{image:url(:/res/pwd/arrowDown0.png);width:36px;height:36px;}"
               "QComboBox::down-arrow:hover{image:url(:/res/pwd/arrowDown0.png);}"
               "QComboBox::down-arrow:pressed{image:url(:/res/pwd/arrowDown0.png);}")
        .arg(blueRows ? QStringLiteral("color:#003DA6;") : QString());
}

QString answerEditStyle(const QString& padding)
{
    return QStringLiteral(
               "QLineEdit{background:transparent;border-image:url(:/res/pwd/lineEditBkg.png);border-style:solid;"
               "padding-left: %1;color:#003DA6;border-color:#232423;}")
        .arg(padding);
}

} // namespace

SecurityQuestionRows addSecurityQuestionRows(parentDlg* dialog, QFont& font, const QString& family, bool chinese,
                                             const SecurityQuestionLook& look)
{
    const int W = dialog->width();
    const int H = dialog->height();
    // The raise only moves the box and the field, and only in English; the labels keep the same
    // height in both layouts.
    const int raise = chinese ? 0 : look.englishRaise;
    SecurityQuestionRows rows;

    rows.questionLabel = makeStyledLabel(dialog, Function::GetUiText(TextProtectionQuestion), Qt::AlignCenter);
    rows.questionLabel->resize(percentOf(W, 30), percentOf(H, 20));
    applyPwdFont(rows.questionLabel, font, family, 13);
    rows.questionLabel->move(percentOf(W, chinese ? 20 : 21), percentOf(H, 27));

    rows.questionBox = new QComboBox(dialog);
    // Item 0 is the TextChooseQuestion prompt and the questions follow in text-id order up to
    // TextQuestionMobile, so a box index is a question number starting at 1.
    for (unsigned int text = TextChooseQuestion; text <= TextQuestionMobile; ++text)
        rows.questionBox->addItem(Function::GetUiText(text));
    rows.questionBox->setStyleSheet(questionBoxStyle(look.blueRows));
    rows.questionBox->resize(imageSize(QStringLiteral(":/res/pwd/comboBoxBkg.png")));
    applyPwdFont(rows.questionBox, font, family, chinese ? 13 : 11);
    // x is the label's width plus 12 per cent of the window in Chinese or 20 in English; y is 34
    // per cent less the raise.
    rows.questionBox->move(rows.questionLabel->width() + percentOf(W, chinese ? 12 : 20), percentOf(H, 34 - raise));
    rows.questionBox->installEventFilter(dialog);
    // The rows take the style sheet only through a styled delegate.
    rows.questionBox->setItemDelegate(new QStyledItemDelegate(rows.questionBox));

    rows.answerLabel = makeStyledLabel(dialog, Function::GetUiText(TextYourAnswer), Qt::AlignCenter);
    applyPwdFont(rows.answerLabel, font, family, 13);
    rows.answerLabel->resize(percentOf(W, 30), percentOf(H, 20));
    rows.answerLabel->move(percentOf(W, 20), percentOf(H, 40));

    rows.answerEdit = new QLineEdit(dialog);
    rows.answerEdit->setStyleSheet(answerEditStyle(look.answerPadding));
    rows.answerEdit->setEchoMode(QLineEdit::Normal);
    rows.answerEdit->setAlignment(Qt::AlignLeft);
    // Answers are limited to 16 characters.
    rows.answerEdit->setMaxLength(16);
    rows.answerEdit->resize(imageSize(QStringLiteral(":/res/pwd/lineEditBkg.png")));
    applyPwdFont(rows.answerEdit, font, family, chinese ? 13 : 11);
    rows.answerEdit->move(rows.answerLabel->width() + percentOf(W, chinese ? 12 : 20), percentOf(H, 47 - raise));
    rows.answerEdit->installEventFilter(dialog);

    rows.hintLabel = makeStyledLabel(dialog, Function::GetUiText(TextResetHint), Qt::AlignLeft);
    // English hints are smaller (10 points), start further right at 51 per cent and get twice the
    // height, 40 per cent, for their longer text.
    if (chinese) {
        applyPwdFont(rows.hintLabel, font, family, 11);
        rows.hintLabel->resize(percentOf(W, 80), percentOf(H, 20));
        rows.hintLabel->move(percentOf(W, 42), percentOf(H, 57));
    } else {
        applyPwdFont(rows.hintLabel, font, family, 10);
        rows.hintLabel->resize(percentOf(W, 80), percentOf(H, 40));
        rows.hintLabel->move(percentOf(W, 51), percentOf(H, 57));
    }
    // Returned by value; the widgets themselves belong to the dialog through their parent.
    return rows;
}

void placeQuestionDialogButtons(QPushButton* ok, QPushButton* cancel, QFont& font, const QString& family, bool chinese)
{
    // Both buttons are placed against the OK button's parent size, so they must have the same
    // parent.
    const QSize window = ok->parentWidget()->size();
    applyPwdFont(ok, font, family, 12);
    // Chinese puts OK and Cancel at 47 and 59 per cent across and 65 down; English at 54 and 69
    // across and 69 down.
    ok->move(chinese ? percentPoint(window, 47, 65) : percentPoint(window, 54, 69));
    applyPwdFont(cancel, font, family, 12);
    cancel->move(chinese ? percentPoint(window, 59, 65) : percentPoint(window, 69, 69));
}
