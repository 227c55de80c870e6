/*
 * Builds the settings page: a language box and a cipher box, each beside its label, preselected
 * from the stored configuration and laid out in per cent of a page sized 77 by 49 per cent of its
 * parent. The page stores nothing; its owner reads the boxes through the accessors. Only the
 * cipher box fits its text: fitAlgorithmText measures the box's text area with algorithmTextArea
 * and shrinks the font from m_algorithmFont, both at construction and after each change of choice.
 */
#include "ui/common/generalsetswidget.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "ui/common/geometry.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

namespace {

const QString kComboStyle = QStringLiteral(
    "QComboBox{border-image:url(:/res/sets/comboBoxBkg.png);color:#003DA6;height:36px;"
    "border-radius:18px;padding-left:18px;}"
    "QComboBox QAbstractItemView{background-color:rgba(255,255,255,1);border:1px solid rgba(228,228,228,1);"
    "border-top-left-radius:0px;border-top-right-radius:0px;"
    "border-bottom-left-radius:5px;border-bottom-right-radius:5px;font-size:13px;outline:0px;}"
    "QComboBox QAbstractItemView::item{min-height:13px;color:#003DA6;}"
    "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top right;width:36px;"
    "padding-right:18px;border:none;}"
    "QComboBox::down-arrow{image:url(:/res/sets/arrowDown0.png);width:36px;height:36px;}"
    "QComboBox::down-arrow:hover{image:url(:/res/sets/arrowDown0.png);width:36px;height:36px;}"
    "QComboBox::down-arrow:pressed{image:url(:/res/sets/arrowDown0.png);width:36px;height:36px;}");

} // namespace

// Reads the value as text, so a stored "1" with count 2 gives 1, while "5", "-1", an empty value
// or any non-number gives 0.
int generalSetsWidget::preselectedIndex(const QVariant& stored, int count)
{
    bool ok = false;
    const int index = stored.toString().toInt(&ok);
    // Storing an index no entry has would blank the texts or the cipher name.
    return ok && index >= 0 && index < count ? index : 0;
}

generalSetsWidget::generalSetsWidget(QWidget* parent)
    : QWidget(parent)
{
    if (parent)
        resize(percentOf(parent->width(), 77), percentOf(parent->height(), 49));
    const QSize p = size();
    const bool latin = Function::GetLanguage() == LanguageEnglish;
    const QString family = windowFontFamily();

    const QVariant language = readConfig(ConfigKey::Language);
    const QVariant cipher = readConfig(ConfigKey::Cipher);

    const QSize boxSize = QPixmap(QStringLiteral(":/res/sets/comboBoxBkg.png")).size();

    m_languageLabel = new QLabel(Function::GetUiText(TextLanguageLabel), this);
    m_languageLabel->setStyleSheet(labelStyle());
    m_languageLabel->setAlignment(Qt::AlignCenter);
    m_languageLabel->resize(percentOf(p.width(), 30), percentOf(p.height(), 20));
    // m_font is rebuilt before each widget takes it; setFont keeps a copy, so later sizes do not
    // reach earlier widgets.
    setFontStyle(m_font, family, latin ? 13 : 12, QFont::Medium);
    m_languageLabel->setFont(m_font);
    m_languageLabel->move(percentPoint(p, 14, 29));

    m_languageBox = new QComboBox(this);
    m_languageBox->addItems({Function::GetUiText(TextSimplifiedChinese), Function::GetUiText(TextTraditionalChinese),
                             Function::GetUiText(TextEnglish)});
    m_languageDelegate = new QStyledItemDelegate(this);
    m_languageBox->setItemDelegate(m_languageDelegate);
    m_languageBox->setStyleSheet(kComboStyle);
    m_languageBox->resize(boxSize);
    setFontStyle(m_font, family, latin ? 11 : 12, QFont::Medium);
    m_languageBox->setFont(m_font);
    // The box starts after its label: on a 700-pixel page in Chinese, 7 per cent gives 49 and the
    // 210-pixel label moves the box to x 259.
    m_languageBox->move((latin ? percentOf(p.width(), 17.5) : percentOf(p.width(), 7)) + m_languageLabel->width(),
                        percentOf(p.height(), 33));
    // Set before the connect below, so preselecting does not run the slot.
    m_languageBox->setCurrentIndex(preselectedIndex(language, m_languageBox->count()));
    connect(m_languageBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &generalSetsWidget::slotClickedComboBoxLanguage);

    m_algorithmLabel = new QLabel(Function::GetUiText(TextCipherLabel), this);
    m_algorithmLabel->setStyleSheet(labelStyle());
    m_algorithmLabel->setAlignment(Qt::AlignCenter);
    setFontStyle(m_font, family, latin ? 13 : 12, QFont::Medium);
    m_algorithmLabel->setFont(m_font);
    // English gets a wider label, placed a little further left, for its longer text.
    if (latin) {
        m_algorithmLabel->resize(percentOf(p.width(), 35), percentOf(p.height(), 20));
        m_algorithmLabel->move(percentOf(p.width(), 12.7), percentOf(p.height(), 50));
    } else {
        m_algorithmLabel->resize(percentOf(p.width(), 30), percentOf(p.height(), 20));
        m_algorithmLabel->move(percentPoint(p, 14, 50));
    }

    m_algorithmBox = new QComboBox(this);
    m_algorithmBox->addItems({Function::GetUiText(TextCipherAes), Function::GetUiText(TextCipherSm4)});
    m_algorithmDelegate = new QStyledItemDelegate(this);
    m_algorithmBox->setItemDelegate(m_algorithmDelegate);
    m_algorithmBox->setStyleSheet(kComboStyle);
    m_algorithmBox->resize(boxSize);
    setFontStyle(m_font, family, latin ? 11 : 12, QFont::Medium);
    // Kept before any shrinking, so each refit starts again from the page's size, and a short name
    // after a long one grows back.
    m_algorithmFont = m_font;
    m_algorithmBox->setFont(m_font);
    m_algorithmBox->move((latin ? percentOf(p.width(), 12.85) : percentOf(p.width(), 7)) + m_algorithmLabel->width(),
                         percentOf(p.height(), 54));
    m_algorithmBox->setCurrentIndex(preselectedIndex(cipher, m_algorithmBox->count()));
    // Called directly because the slot is not yet connected when the preselection above changes
    // the index.
    fitAlgorithmText();
    connect(m_algorithmBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &generalSetsWidget::slotClickedComboBoxAlgorithm);
}

QRect generalSetsWidget::algorithmTextArea() const
{
    // Polishing first applies the style sheet's padding and drop-down width, which the rectangle
    // below depends on.
    m_algorithmBox->ensurePolished();
    QStyleOptionComboBox option;
    option.initFrom(m_algorithmBox);
    option.subControls = QStyle::SC_All;
    option.currentText = m_algorithmBox->currentText();
    // The edit-field rectangle is the part left for text once the style takes off the frame, the
    // padding and the drop-down button.
    return m_algorithmBox->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                   m_algorithmBox);
}

void generalSetsWidget::fitAlgorithmText()
{
    // A long cipher name is shown whole in a smaller font, never below 8 pt;
    // a name that fits keeps the page's size.
    constexpr int kSmallestPoints = 8;
    const int room = algorithmTextArea().width();
    const QString text = m_algorithmBox->currentText();
    QFont font = m_algorithmFont;
    int points = m_algorithmFont.pointSize();
    // Tries each size down to 9 pt. If none fits, the loop ends at 8 pt, which is used without a
    // further check. A page size of 8 pt or less is kept as it is.
    for (; points > kSmallestPoints; --points) {
        font.setPointSize(points);
        if (QFontMetrics(font).horizontalAdvance(text) <= room)
            break;
    }
    font.setPointSize(points);
    m_algorithmBox->setFont(font);
}

void generalSetsWidget::slotClickedComboBoxLanguage(int index)
{
    m_languageBox->setCurrentIndex(index);
}

// Every change of cipher refits the font, since each name may need its own size.
void generalSetsWidget::slotClickedComboBoxAlgorithm(int index)
{
    m_algorithmBox->setCurrentIndex(index);
    fitAlgorithmText();
}
