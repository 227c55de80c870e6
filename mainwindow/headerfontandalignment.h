#pragma once
// The font and alignment every column header of the folder tree and the
// folder table takes.
#include "ui/common/uitexts.h"
#include "ui/common/windowlook.h"

#include <QFont>
#include <QString>
#include <QVariant>

// Answers, in answer, every header request but a horizontal section text:
// the font for FontRole, the alignment for TextAlignmentRole, nothing for the
// other roles and the vertical texts. False for a horizontal DisplayRole,
// which the model answers with the section's text. Looked up at every
// request: the headers follow a change of language.
inline bool headerFontAndAlignment(int role, Qt::Orientation orientation, QVariant* answer)
{
    *answer = QVariant();
    if (role == Qt::FontRole) {
        QFont font;
        setFontStyle(font, windowFontFamily(), 10, 57);
        *answer = font;
        return true;
    }
    if (role == Qt::TextAlignmentRole) {
        *answer = int(Qt::AlignLeft | Qt::AlignVCenter);
        return true;
    }
    return role != Qt::DisplayRole || orientation != Qt::Horizontal;
}
