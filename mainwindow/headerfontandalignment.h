#pragma once
// The look every column header of the folder tree and the folder table takes.
#include "ui/common/uitexts.h"
#include "ui/common/parentdlg.h"

#include <QFont>
#include <QString>
#include <QVariant>

// True when the request is answered here, in answer: the header font for
// FontRole, the alignment for TextAlignmentRole, nothing for the other roles
// but the horizontal DisplayRole, which is left to the model. Looked up at
// every request: the headers follow a change of language.
inline bool headerLook(int role, Qt::Orientation orientation, const QString& chineseFamily,
                       const QString& englishFamily, QVariant* answer)
{
    *answer = QVariant();
    if (role == Qt::FontRole) {
        QFont font;
        setFontStyle(font, Function::GetLanguage() == LanguageEnglish ? englishFamily : chineseFamily, 10, 57);
        *answer = font;
        return true;
    }
    if (role == Qt::TextAlignmentRole) {
        *answer = int(Qt::AlignLeft | Qt::AlignVCenter);
        return true;
    }
    return role != Qt::DisplayRole || orientation != Qt::Horizontal;
}
