#pragma once
#include "mainwindow/filerecord.h"
#include "ui/common/windowlook.h"

#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The rows of the encrypted-folder table: hidden sequence, lock picture,
// name, change date, type, size. GUI thread only.
class dCustomTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    dCustomTableModel(QObject* parent, QString drive);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A header click passes AscendingOrder first, and the table then shows
    // the greatest value on top: the two orders are meant the other way round.
    void sort(int column, Qt::SortOrder order) override;

    // One row more at the end. The table's first listing comes with one
    // reset instead; this stays because the design names it.
    void appendRecord(FileRecord record);
    // Shows records in their order; a list that shows the same as the rows
    // already do changes nothing, so selection and hover survive. The model
    // keeps the list itself, shared with whoever sent it.
    void setFileRecords(QList<FileRecord> records);

    // records in the order sort(column, order) gives them; the same list
    // when column is out of range.
    static QList<FileRecord> sortedRecords(const QList<FileRecord>& records, int column, Qt::SortOrder order);

signals:
    void sigSort(bool bFlag, QList<FileRecord> recordList);

private:
    // The pictures of a record, derived from its lock state, kind and
    // suffix: one shared lock picture, one shared icon per kind and suffix.
    // The records themselves stay as the listing made them.
    const QPixmap& lockPixmapFor(const FileRecord& record) const;
    const QIcon& iconFor(const FileRecord& record) const;

    QString m_drive;
    QStringList m_columnKeys;
    QList<FileRecord> m_records;
    mutable QPixmap m_lockPixmap;
    mutable QHash<QString, QIcon> m_icons;
    QFileIconProvider m_iconProvider;
};
