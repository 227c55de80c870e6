/*
 * Builds the about page: a background picture painted under five labels (the slogan, three lines
 * on the program and the version), each placed in per cent of the page's own size. The page takes
 * 77 by 49 per cent of its parent, the same share the settings dialog gives its page stack.
 * English changes the slogan's size and some x positions.
 */
#include "ui/common/aboutwidget.h"
#include "ui/common/geometry.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

aboutWidget::aboutWidget(QWidget* parent)
    : QWidget(parent)
{
    // Without a parent the page keeps its default size, and every position below is taken from
    // that.
    if (parent)
        resize(percentOf(parent->width(), 77), percentOf(parent->height(), 49));
    const QSize p = size();
    const bool latin = Function::GetLanguage() == LanguageEnglish;
    const QString family = windowFontFamily();

    auto makeLabel = [this](unsigned int text) {
        auto* label = new QLabel(Function::GetUiText(text), this);
        label->setStyleSheet(labelStyle());
        label->setAlignment(Qt::AlignLeft);
        return label;
    };

    m_sloganLabel = makeLabel(TextAboutLeader);
    m_sloganLabel->resize(percentOf(p.width(), 54), percentOf(p.height(), 20));
    // m_font is rebuilt before each label takes it; setFont keeps its own copy, so later calls do
    // not change earlier labels.
    setFontStyle(m_font, family, latin ? 15 : 19, QFont::Bold);
    m_sloganLabel->setFont(m_font);
    m_sloganLabel->move(percentPoint(p, latin ? 43 : 50, 32));

    // Three lines on the program between the slogan and the version, spaced so
    // that their text never overlaps.
    const unsigned int texts[3] = {TextAboutTravel, TextAboutCiphers, TextAboutBackup};
    const int widths[3] = {65, 95, 55};
    const int xs[3] = {51, 42, latin ? 54 : 56};
    const int ys[3] = {46, 54, 62};
    const int points[3] = {13, 13, 14};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = makeLabel(texts[i]);
        label->resize(percentOf(p.width(), widths[i]), percentOf(p.height(), 20));
        setFontStyle(m_font, family, points[i], QFont::Medium);
        label->setFont(m_font);
        label->move(percentPoint(p, xs[i], ys[i]));
        m_lineLabels[i] = label;
    }

    // Not resized: the label takes the size of its text when first shown.
    m_versionLabel = makeLabel(TextAboutVersion);
    setFontStyle(m_font, family, 10, QFont::Medium);
    m_versionLabel->setFont(m_font);
    m_versionLabel->move(latin ? percentPoint(p, 67, 94) : percentPoint(p, 75, 92));
}

void aboutWidget::paintEvent(QPaintEvent*)
{
    // Loaded once, on the first paint of any about page, and stretched over the whole page on each
    // paint.
    static const QPixmap picture(QStringLiteral(":/res/sets/about_bkg.png"));
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), picture);
}
