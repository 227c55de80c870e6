#pragma once
#include "ui/common/windowlook.h"
#include <QFileSystemModel>
#include <QString>

// The file system as the tree shows it, with column headers in the current
// language. Otherwise the framework's model as it comes: name, size, type and
// date columns, the default filter, read-only. GUI thread only.
class eDirModel : public QFileSystemModel
{
    Q_OBJECT

public:
    explicit eDirModel(QObject* parent);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
};
