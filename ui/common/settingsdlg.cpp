#include "ui/common/settingsdlg.h"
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
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

namespace {

QString threeStateStyle(const QString& image)
{
    return pictureButtonStyle(QStringLiteral(":/res/sets/") + image, QStringLiteral("color:#003DA6;"));
}

QString selectedStyle(const QString& image)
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
    const QSize size = QPixmap(QStringLiteral(":/res/sets/setsBkg.png")).size();
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/res/sets/setsBkg.png);border-radius:5px;}"));
    resize(size);
    const bool latin = Function::GetLanguage() == LanguageEnglish;
    const QString family = latin ? m_calibri : m_simHei;

    // The openers share this size, so the dialog covers the one it came from.
    if (QWidget* opener = findPlacementTarget(
            {QStringLiteral("pwdRegDlg"), QStringLiteral("pwdLoginDlg"), QStringLiteral("mainDlg")}))
        move(opener->pos());

    m_closeButton = addBigCloseButton(this, imageSize(QStringLiteral(":/res/pwd/btnBigClose0.png")));
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);

    m_titleLabel = new QLabel(Function::GetUiText(TextTitle), this);
    m_titleLabel->setStyleSheet(labelStyle());
    m_titleLabel->setAlignment(Qt::AlignLeft);
    setFontStyle(m_font, family, 12, QFont::Medium);
    m_titleLabel->setFont(m_font);
    if (latin)
        m_titleLabel->resize(percentOf(size.width(), 60), percentOf(size.height(), 20));
    else
        m_titleLabel->resize(percentOf(size.width(), 28), percentOf(size.height(), 10));
    m_titleLabel->move(percentOf(size.width(), 17), percentOf(size.height(), 4.5));

    m_settingTab = new QPushButton(Function::GetUiText(TextSetting), this);
    m_aboutTab = new QPushButton(Function::GetUiText(TextAbout), this);
    m_notesTab = new QPushButton(Function::GetUiText(TextNotes), this);
    const QString images[3] = {QStringLiteral("btnLeftBkg"), QStringLiteral("btnMidBkg"),
                               QStringLiteral("btnRightBkg")};
    QPushButton* tabs[3] = {m_settingTab, m_aboutTab, m_notesTab};
    setFontStyle(m_font, family, latin ? 13 : 12, QFont::Medium);
    int x = percentOf(size.width(), latin ? 25 : 33);
    for (int i = 0; i < 3; ++i) {
        QPushButton* tab = tabs[i];
        tab->installEventFilter(this);
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setFont(m_font);
        if (latin) {
            tab->setStyleSheet(threeStateStyle(QStringLiteral("btnLongBkg")));
            tab->resize(QPixmap(QStringLiteral(":/res/sets/btnLongBkg0.png")).size());
        } else {
            tab->setStyleSheet(threeStateStyle(images[i]));
            tab->resize(QPixmap(QStringLiteral(":/res/sets/") + images[i] + QStringLiteral("0.png")).size()
                        + QSize(0, 5));
        }
        tab->move(x, percentOf(size.height(), 20));
        x += tab->width() + 30;
    }
    connect(m_settingTab, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnLeftFun);
    connect(m_aboutTab, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnMidFun);
    connect(m_notesTab, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnRightFun);

    m_generalPage = new generalSetsWidget(this);
    m_aboutPage = new aboutWidget(this);
    m_notesPage = new attentionProWidget(this);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_generalPage);
    m_stack->addWidget(m_aboutPage);
    m_stack->addWidget(m_notesPage);
    m_stack->setCurrentWidget(m_generalPage);
    m_stack->resize(percentOf(size.width(), 77), percentOf(size.height(), 49));
    m_stack->move(percentPoint(size, 12, 25));

    const QSize footSize = QPixmap(QStringLiteral(":/res/sets/btnCancel0.png")).size() + QSize(7, 7);
    if (latin)
        setFontStyle(m_font, m_calibri, 10, QFont::Medium);
    else
        setFontStyle(m_font, m_simHei, 12, QFont::Medium);

    m_cancelButton = new QPushButton(Function::GetUiText(TextCancel), this);
    m_cancelButton->setStyleSheet(footButtonStyle(QStringLiteral("btnCancel")));
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_cancelButton->installEventFilter(this);
    m_cancelButton->resize(footSize);
    m_cancelButton->setFont(m_font);
    m_cancelButton->move(percentPoint(size, 40, 76));
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_okButton = new QPushButton(Function::GetUiText(TextOk), this);
    m_okButton->setStyleSheet(footButtonStyle(QStringLiteral("btnOk")));
    m_okButton->setFocusPolicy(Qt::NoFocus);
    m_okButton->installEventFilter(this);
    m_okButton->resize(QPixmap(QStringLiteral(":/res/sets/btnOk0.png")).size() + QSize(7, 7));
    m_okButton->setFont(m_font);
    m_okButton->move(percentPoint(size, 54, 76));
    connect(m_okButton, &QPushButton::clicked, this, &settingsDlg::slotClickedBtnOkFun);
}

settingsDlg::~settingsDlg()
{
    // The pages and buttons go with the dialog through their parent links.
}

void settingsDlg::slotClickedBtnOkFun()
{
    languageIndex = m_generalPage->languageComboBox()->currentIndex();
    cipherIndex = m_generalPage->algorithmComboBox()->currentIndex();
    const QString ini = Function::ConfigFilePath();
    const QString group = QStringLiteral("QuorlSafe");
    // The language switches only once both choices are stored: a dialog that
    // stays open after a failed write keeps speaking the opener's language.
    if (Function::WriteIniValue(ini, group, QStringLiteral("Language"), QString::number(languageIndex)) != 0
        || Function::WriteIniValue(ini, group, QStringLiteral("Cipher"), QString::number(cipherIndex)) != 0) {
        showWriteFailure(this);
        return;
    }
    Function::SetLanguage(languageIndex);
    accept();
}

void settingsDlg::selectTab(QPushButton* selected)
{
    const QString family = Function::GetLanguage() == LanguageEnglish ? m_calibri : m_simHei;
    setFontStyle(m_font, family, 12, QFont::Medium);
    const QString images[3] = {QStringLiteral("btnLeftBkg"), QStringLiteral("btnMidBkg"),
                               QStringLiteral("btnRightBkg")};
    QPushButton* tabs[3] = {m_settingTab, m_aboutTab, m_notesTab};
    QWidget* pages[3] = {m_generalPage, m_aboutPage, m_notesPage};
    for (int i = 0; i < 3; ++i) {
        QPushButton* tab = tabs[i];
        tab->setFont(m_font);
        if (tab == selected) {
            tab->setEnabled(false);
            tab->setStyleSheet(selectedStyle(images[i]));
            m_stack->setCurrentWidget(pages[i]);
        } else {
            tab->setEnabled(true);
            tab->setStyleSheet(threeStateStyle(images[i]));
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
