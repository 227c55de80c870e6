#include "ui/common/attentionprowidget.h"
#include "ui/common/geometry.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QLabel>
#include <QPixmap>

namespace {

struct NoteGeometry
{
    unsigned int text;
    double bulletX, bulletY, width, height, noteX, noteY;
};

// Per cent of the page; the notes begin with two blanks, where the bullet
// stands. The Chinese notes are spaced so that their lines, in the CJK font
// installed, never run into the next note.
const NoteGeometry kChinese[4] = {
    {TextNoteDamage, 20, 14, 72, 45, 20, 12},
    {TextNoteMaxSize, 20, 40, 72, 15, 20, 38},
    {TextNoteNoForcedClose, 20, 52, 72, 30, 20, 50},
    {TextNoteWindowsOnly, 20, 71.5, 70, 30, 20, 69.5},
};
const NoteGeometry kEnglish[4] = {
    {TextNoteDamage, 16.5, 12, 80, 45, 17, 10},
    {TextNoteMaxSize, 16.5, 33, 80, 30, 17, 31},
    {TextNoteNoForcedClose, 16.5, 47, 80, 30, 17, 45},
    {TextNoteWindowsOnly, 16.5, 77, 98, 30, 17, 75},
};

} // namespace

attentionProWidget::attentionProWidget(QWidget* parent)
    : QWidget(parent)
{
    if (parent)
        resize(percentOf(parent->width(), 77), percentOf(parent->height(), 49));
    const QSize p = size();
    const bool latin = Function::GetLanguage() == LanguageEnglish;
    setFontStyle(m_font, windowFontFamily(), 13, QFont::Medium);
    const QSize bulletSize = QPixmap(QStringLiteral(":/res/sets/point.png")).size();

    const NoteGeometry* notes = latin ? kEnglish : kChinese;
    for (int i = 0; i < 4; ++i) {
        const NoteGeometry& g = notes[i];
        auto* bullet = new QLabel(QStringLiteral("<img src=':/res/sets/point.png'/> "), this);
        // As the message boxes' icon: centred and wrapped, so the trailing blank
        // does not push the picture out of its 9x9 label.
        bullet->setAlignment(Qt::AlignCenter);
        bullet->setWordWrap(true);
        bullet->resize(bulletSize);
        bullet->move(percentOf(p.width(), g.bulletX), percentOf(p.height(), g.bulletY));
        m_bulletLabels[i] = bullet;

        auto* note = new QLabel(Function::GetUiText(g.text), this);
        note->setStyleSheet(QStringLiteral(
            "QLabel{border-radius:0px;background-repeat:no-repeat;border:none;color:#003DA6;line-height: normal;}"));
        note->setAlignment(Qt::AlignLeft);
        note->setFont(m_font);
        note->resize(percentOf(p.width(), g.width), percentOf(p.height(), g.height));
        note->move(percentOf(p.width(), g.noteX), percentOf(p.height(), g.noteY));
        m_noteLabels[i] = note;
    }
}
