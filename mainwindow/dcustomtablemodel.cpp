#include "mainwindow/dcustomtablemodel.h"

#include "mainwindow/headerlook.h"
#include "ui/common/uitexts.h"

#include <QColor>
#include <QMimeDatabase>
#include <QVector>

#include <algorithm>

namespace {

enum Column { ColIndex = 0, ColLock = 1, ColName = 2, ColDate = 3, ColType = 4, ColSize = 5 };

const QString* textOf(const FileRecord& record, int column)
{
    switch (column) {
    case ColName:
        return &record.fileName;
    case ColDate:
        return &record.modifyDate;
    case ColType:
        return &record.type;
    case ColSize:
        return &record.size;
    default:
        return nullptr;
    }
}

QString* textOf(FileRecord& record, int column)
{
    return const_cast<QString*>(textOf(static_cast<const FileRecord&>(record), column));
}

// What a row sorts by has no value: such rows go last, in their order.
bool hasNoSortValue(const FileRecord& record, int column)
{
    if (column == ColLock)
        return record.lockPixmap.isNull();
    const QString* text = textOf(record, column);
    return text && text->isNull();
}

// Numbers numerically, texts by folded character codes (letter case alone
// makes no difference), pictures all alike.
int compareSortValues(const FileRecord& a, const FileRecord& b, int column)
{
    if (column == ColIndex)
        return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
    const QString* ta = textOf(a, column);
    const QString* tb = textOf(b, column);
    return ta && tb ? ta->compare(*tb, Qt::CaseInsensitive) : 0;
}

// The drive's own name: the last component of its root path.
QString driveName(const QString& drive)
{
    const QString name = drive.mid(drive.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isEmpty() ? QStringLiteral("/") : name;
}

} // namespace

dCustomTableModel::dCustomTableModel(QObject* parent, QString drive)
    : QAbstractTableModel(parent)
    , m_drive(std::move(drive))
    , m_columnKeys({QString(), QString(), QStringLiteral("fileName"), QStringLiteral("modifyDate"),
                    QStringLiteral("type"), QStringLiteral("size")})
{
}

int dCustomTableModel::rowCount(const QModelIndex&) const
{
    return m_records.size();
}

int dCustomTableModel::columnCount(const QModelIndex&) const
{
    return m_columnKeys.size();
}

QVariant dCustomTableModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= m_records.size())
        return QVariant();
    const FileRecord& record = m_records.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == ColIndex)
            return record.index;
        if (column == ColLock)
            return record.lockPixmap;
        if (const QString* text = textOf(record, column))
            return *text;
        return QVariant();
    case Qt::DecorationRole:
        if (column == ColLock)
            return record.lockPixmap;
        if (column == ColName)
            return record.icon;
        return QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QColor(Qt::black);
    default:
        return QVariant();
    }
}

bool dCustomTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_records.size())
        return false;
    if (role == Qt::TextAlignmentRole)
        return true;
    if (role != Qt::DisplayRole)
        return false;
    FileRecord record = m_records.at(index.row());
    if (index.column() == ColIndex)
        record.index = value.toInt();
    else if (index.column() == ColLock)
        record.isLocked = value.toInt();
    else if (QString* text = textOf(record, index.column()))
        *text = value.toString();
    else
        return false;
    m_records[index.row()] = record;
    emit dataChanged(index, index, {});
    return true;
}

QVariant dCustomTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant answer;
    if (headerLook(role, orientation, m_chineseFamily, m_englishFamily, &answer))
        return answer;
    switch (section) {
    case ColIndex:
        return QString();
    case ColLock:
        return QStringLiteral("%1%2").arg(Function::GetUiText(116), driveName(m_drive));
    case ColName:
        return Function::GetUiText(111);
    case ColDate:
        return Function::GetUiText(112);
    case ColType:
        return Function::GetUiText(113);
    case ColSize:
        return Function::GetUiText(114);
    default:
        return QVariant();
    }
}

Qt::ItemFlags dCustomTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void dCustomTableModel::sort(int column, Qt::SortOrder order)
{
    if (m_records.isEmpty() || column < 0 || column >= columnCount())
        return;
    emit sigSort(false, m_records);
    QVector<int> keyed;
    QVector<int> unkeyed;
    keyed.reserve(m_records.size());
    for (int row = 0; row < m_records.size(); ++row)
        (hasNoSortValue(m_records.at(row), column) ? unkeyed : keyed).append(row);
    std::stable_sort(keyed.begin(), keyed.end(), [&](int a, int b) {
        const int c = compareSortValues(m_records.at(a), m_records.at(b), column);
        return order == Qt::DescendingOrder ? c < 0 : c > 0;
    });
    emit layoutAboutToBeChanged();
    QList<FileRecord> sorted;
    sorted.reserve(m_records.size());
    for (int row : qAsConst(keyed))
        sorted.append(m_records.at(row));
    for (int row : qAsConst(unkeyed))
        sorted.append(m_records.at(row));
    m_records.swap(sorted);
    emit layoutChanged();
    emit sigSort(true, m_records);
}

void dCustomTableModel::appendRecord(FileRecord record)
{
    decorate(record);
    beginInsertRows(QModelIndex(), m_records.size(), m_records.size());
    m_records.append(record);
    endInsertRows();
}

void dCustomTableModel::setFileRecords(QList<FileRecord> records)
{
    if (sameRecordTexts(records, m_records))
        return;
    for (FileRecord& record : records)
        decorate(record);
    beginResetModel();
    m_records.swap(records);
    endResetModel();
}

void dCustomTableModel::decorate(FileRecord& record)
{
    if (record.isLocked == 1) {
        if (m_lockPixmap.isNull())
            m_lockPixmap = QPixmap(QStringLiteral(":/res/main/locked0.png"));
        record.lockPixmap = m_lockPixmap;
    } else {
        record.lockPixmap = QPixmap();
    }
    record.icon = iconFor(record);
}

const QIcon& dCustomTableModel::iconFor(const FileRecord& record)
{
    const int dot = record.fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot >= 0 ? record.fileName.mid(dot + 1).toLower() : QString();
    const QString key = record.isFile ? QStringLiteral("f:") + suffix : QStringLiteral("d");
    auto it = m_icons.find(key);
    if (it != m_icons.end())
        return *it;
    QIcon icon;
    if (!record.isFile) {
        icon = m_iconProvider.icon(QFileIconProvider::Folder);
    } else {
        if (!suffix.isEmpty()) {
            static const QMimeDatabase mimeTypes;
            const QMimeType type =
                mimeTypes.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
            icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        }
        if (icon.isNull())
            icon = m_iconProvider.icon(QFileIconProvider::File);
    }
    return *m_icons.insert(key, icon);
}
