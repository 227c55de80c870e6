#include "mainwindow/edirmodel.h"

#include "mainwindow/headerlook.h"
#include "ui/common/uitexts.h"

eDirModel::eDirModel(QObject* parent)
    : QFileSystemModel(parent)
{
}

QVariant eDirModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant answer;
    if (headerLook(role, orientation, m_chineseFamily, m_englishFamily, &answer))
        return answer;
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
