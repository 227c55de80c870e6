#include "mainwindow/edirmodel.h"

#include "mainwindow/headerfontandalignment.h"
#include "ui/common/uitexts.h"

eDirModel::eDirModel(QObject* parent)
    : QFileSystemModel(parent)
{
}

QVariant eDirModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant answer;
    if (headerFontAndAlignment(role, orientation, &answer))
        return answer;
    // Looked up at every request: the headers follow a change of language.
    switch (section) {
    case 0:
        return Function::GetUiText(TextColumnName); // name
    case 1:
        return Function::GetUiText(TextColumnSize); // size
    case 2:
        return Function::GetUiText(TextColumnType); // type
    case 3:
        return Function::GetUiText(TextColumnDate); // date modified
    default:
        return QVariant();
    }
}
