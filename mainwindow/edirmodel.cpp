#include "mainwindow/edirmodel.h"

#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QFont>

eDirModel::eDirModel(QObject* parent)
    : QFileSystemModel(parent)
{
}

QVariant eDirModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::FontRole) {
        QFont font;
        setFontStyle(font, Function::GetLanguage() == 2 ? m_englishFamily : m_chineseFamily, 10, 57);
        return font;
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    // Looked up at every request: the headers follow a change of language.
    switch (section) {
    case 0:
        return Function::GetUiText(111); // name
    case 1:
        return Function::GetUiText(114); // size
    case 2:
        return Function::GetUiText(113); // type
    case 3:
        return Function::GetUiText(112); // date modified
    default:
        return QVariant();
    }
}
