/*
 * Builds the settings dialog over the window that opened it: a title, three tabs over a stack of
 * the settings, about and notes pages, and Cancel and OK at the foot. The constructor sizes the
 * dialog to its background first, since every later step lays out in per cent of that size. A tab
 * click goes through selectTab, which enables the other tabs and shows the matching page. OK hands
 * the page's two choices to slotClickedBtnOkFun.
 */
#include "ui/common/settingsdlg.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "ui/common/aboutwidget.h"
#include "ui/common/attentionprowidget.h"
#include "ui/common/generalsetswidget.h"
#include "ui/common/geometry.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"
#include "ui/common/writefailure.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// The images of the "Setting", "About" and "Notes" tabs.
const QString kTabImages[3] = {QStringLiteral("btnLeftBkg"), QStringLiteral("btnMidBkg"),
                               QStringLiteral("btnRightBkg")};

// Normal tab look from the picture prefix under the sets folder, with text in the page's blue.
QString tabStyle(const QString& image)
{
    return pictureButtonStyle(QStringLiteral(":/res/sets/") + image, QStringLiteral("color:#003DA6;"));
}

// A selected tab shows its pressed image and cannot be clicked again.
QString selectedTabStyle(const QString& image)
{
    return QStringLiteral("QPushButton{border-image:url(:/res/sets/") + image + QStringLiteral("2.png);color:white;}");
}

QString footButtonStyle(const QString& image)
{
    return pictureButtonStyle(QStringLiteral(":/res/sets/") + image, QStringLiteral("border-radius:0px;color:#003DA6;"),
                              QStringLiteral("color:white;"));
}

} // namespace

settingsDlg::settingsDlg(QWidget* parent)
    : parentDlg(parent)
{
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/sets/setsBkg.png);border-radius:5px;}"));
    resize(imageSize(QStringLiteral(":/res/sets/setsBkg.png")));
    const bool latin = Function::GetLanguage() == LanguageEnglish;

    coverOpener();
    // Closing with the large button rejects, like Cancel, so nothing is stored.
    m_closeButton = addBigCloseButton(this, imageSize(QStringLiteral(":/res/pwd/btnBigClose0.png")));
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    addTitle(latin);
    addTabs(latin);
    addPages();
    addFootButtons(latin);
}

void settingsDlg::coverOpener()
{
    // The openers share this size, so the dialog covers the one it came from.
    if (QWidget* opener = findPlacementTarget(
            {QStringLiteral("pwdRegDlg"), QStringLiteral("pwdLoginDlg"), QStringLiteral("mainDlg")}))
        move(opener->pos());
}

void settingsDlg::addTitle(bool latin)
{
    const QSize window = size();
    m_titleLabel = makeStyledLabel(this, Function::GetUiText(TextTitle), Qt::AlignLeft);
    setFontStyle(m_font, windowFontFamily(), 12, QFont::Medium);
    m_titleLabel->setFont(m_font);
    if (latin)
        m_titleLabel->resize(percentOf(window.width(), 60), percentOf(window.height(), 20));
    else
        m_titleLabel->resize(percentOf(window.width(), 28), percentOf(window.height(), 10));
    m_titleLabel->move(percentOf(window.width(), 17), percentOf(window.height(), 4.5));
}

void settingsDlg::addTabs(bool latin)
{
    const QSize window = size();
    m_settingTab = new QPushButton(Function::GetUiText(TextSetting), this);
    m_aboutTab = new QPushButton(Function::GetUiText(TextAbout), this);
    m_notesTab = new QPushButton(Function::GetUiText(TextNotes), this);
    QPushButton* const tabs[3] = {m_settingTab, m_aboutTab, m_notesTab};
    setFontStyle(m_font, windowFontFamily(), latin ? 13 : 12, QFont::Medium);
    // Tabs run left to right from 25 or 33 per cent, each 30 pixels after the last. At 600 pixels
    // wide in Chinese, the first starts at 198 and, if it is 100 wide, the next at 328.
    int x = percentOf(window.width(), latin ? 25 : 33);
    for (int i = 0; i < 3; ++i) {
        QPushButton* tab = tabs[i];
        tab->installEventFilter(this);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setFont(m_font);
        // English: the long image for all three, until a tab is clicked.
        if (latin) {
            tab->setStyleSheet(tabStyle(QStringLiteral("btnLongBkg")));
            tab->resize(imageSize(QStringLiteral(":/res/sets/btnLongBkg0.png")));
        } else {
            tab->setStyleSheet(tabStyle(kTabImages[i]));
            // Chinese tabs get 5 extra pixels of height over their picture.
            tab->resize(imageSize(QStringLiteral(":/res/sets/") + kTabImages[i] + QStringLiteral("0.png"))
                        + QSize(0, 5));
        }
        tab->move(x, percentOf(window.height(), 20));
        x += tab->width() + 30;
    }
    connect(m_settingTab, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnLeftFun);
    connect(m_aboutTab, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnMidFun);
    connect(m_notesTab, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnRightFun);
}

void settingsDlg::addPages()
{
    // Each page sizes itself from this dialog before addWidget hands it to the stack, which then
    // gets the same 77 by 49 per cent share.
    m_generalPage = new generalSetsWidget(this);
    m_aboutPage = new aboutWidget(this);
    m_notesPage = new attentionProWidget(this);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_generalPage);
    m_stack->addWidget(m_aboutPage);
    m_stack->addWidget(m_notesPage);
    // The settings page shows first, though no tab has the selected look until one is clicked.
    m_stack->setCurrentWidget(m_generalPage);
    m_stack->resize(percentOf(width(), 77), percentOf(height(), 49));
    m_stack->move(percentPoint(size(), 12, 25));
}

void settingsDlg::addFootButtons(bool latin)
{
    setFontStyle(m_font, windowFontFamily(), latin ? 10 : 12, QFont::Medium);
    // Cancel at 40 per cent rejects; OK at 54 per cent goes through slotClickedBtnOkFun, which
    // accepts only after storing.
    m_cancelButton = addFootButton(TextCancel, QStringLiteral("btnCancel"), 40);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    m_okButton = addFootButton(TextOk, QStringLiteral("btnOk"), 54);
    connect(m_okButton, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnOkFun);
}

QPushButton* settingsDlg::addFootButton(unsigned int text, const QString& image, int xPercent)
{
    QPushButton* button = newPictureButton(this, Function::GetUiText(text), footButtonStyle(image));
    // Each foot button is 7 pixels wider and taller than its picture, on a line at 76 per cent of
    // the height.
    button->resize(imageSize(QStringLiteral(":/res/sets/") + image + QStringLiteral("0.png")) + QSize(7, 7));
    button->setFont(m_font);
    button->move(percentPoint(size(), xPercent, 76));
    return button;
}

void settingsDlg::slotClickedBtnOkFun()
{
    // The chosen indices are kept in these members before the write, so they hold the choice even
    // when storing fails.
    languageIndex = m_generalPage->languageComboBox()->currentIndex();
    cipherIndex = m_generalPage->algorithmComboBox()->currentIndex();
    // Both choices in one write: never a language without its cipher. The
    // language switches only once they are stored: a dialog that stays open
    // after a failed write keeps speaking the opener's language.
    if (writeConfigs(
            {{ConfigKey::Language, QString::number(languageIndex)}, {ConfigKey::Cipher, QString::number(cipherIndex)}})
        != 0) {
        // On failure the dialog stays open with nothing stored.
        showWriteFailure(this);
        return;
    }
    Function::SetLanguage(languageIndex);
    accept();
}

void settingsDlg::selectTab(QPushButton* selected)
{
    // Tabs switch to a 12 pt font whatever the language, and keep their size, even English ones
    // moving from the long picture to the three separate ones.
    setFontStyle(m_font, windowFontFamily(), 12, QFont::Medium);
    QPushButton* const tabs[3] = {m_settingTab, m_aboutTab, m_notesTab};
    QWidget* const pages[3] = {m_generalPage, m_aboutPage, m_notesPage};
    for (int i = 0; i < 3; ++i) {
        QPushButton* tab = tabs[i];
        tab->setFont(m_font);
        if (tab == selected) {
            tab->setEnabled(false);
            tab->setStyleSheet(selectedTabStyle(kTabImages[i]));
            // Pages follow the tab order, so tab i always shows page i.
            m_stack->setCurrentWidget(pages[i]);
        } else {
            tab->setEnabled(true);
            tab->setStyleSheet(tabStyle(kTabImages[i]));
        }
    }
}

void settingsDlg::slotClickedBtnLeftFun()
{
    selectTab(m_settingTab);
}

void settingsDlg::slotClickedBtnMidFun()
{
    selectTab(m_aboutTab);
}

void settingsDlg::slotClickedBtnRightFun()
{
    selectTab(m_notesTab);
}
