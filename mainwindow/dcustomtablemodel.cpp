/*
 * Holds the folder table's rows as a list of FileRecord and answers the view's questions about
 * them. Each column maps to a record field; the lock and name columns get pictures that are built
 * once and shared, and header texts come from the UI text table. Sorting builds a new ordered list
 * from row numbers, swaps it in between layout signals, and announces the order before and after
 * through sigSort. A fresh listing replaces all rows with one reset, unless it shows the same
 * texts as the current rows.
 */
#include "mainwindow/dcustomtablemodel.h"

#include "mainwindow/headerfontandalignment.h"
#include "ui/common/uitexts.h"

#include <QColor>
#include <QMimeDatabase>
#include <QVector>

#include <algorithm>

namespace {

// The column numbers follow the order of m_columnKeys.
enum Column { ColIndex = 0, ColLock = 1, ColName = 2, ColDate = 3, ColType = 4, ColSize = 5 };

// Only the four text columns have a field. Index and lock answer null, which callers read as
// having no text.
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
    // The cast removes only the const this overload added, so both overloads share one switch.
    return const_cast<QString*>(textOf(static_cast<const FileRecord&>(record), column));
}

// What a row sorts by has no value: such rows go last, in their order. The
// lock column's value is the lock picture, which only a container has.
bool hasNoSortValue(const FileRecord& record, int column)
{
    if (column == ColLock)
        return record.isLocked != 1;
    const QString* text = textOf(record, column);
    // isNull rather than isEmpty: an empty text is still a value and sorts with the rest. The
    // index column has no text, so every row keys on it.
    return text && text->isNull();
}

// The drive's own name: the last component of its root path.
QString driveName(const QString& drive)
{
    // "/media/usb" gives "usb"; "/" leaves nothing after its slash and shows as "/".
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
        // The lock column hands its picture out for display as well as for decoration.
        if (column == ColLock)
            return lockPixmapFor(record);
        if (const QString* text = textOf(record, column))
            return *text;
        return QVariant();
    case Qt::DecorationRole:
        if (column == ColLock)
            return lockPixmapFor(record);
        if (column == ColName)
            return iconFor(record);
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
    // Alignment is fixed by data, so setting it is accepted and ignored.
    if (role == Qt::TextAlignmentRole)
        return true;
    if (role != Qt::DisplayRole)
        return false;
    // The record is copied, changed and put back, so an unknown column leaves the row untouched.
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
    // An empty role list tells views that any role of the cell may have changed.
    emit dataChanged(index, index, {});
    return true;
}

QVariant dCustomTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QVariant answer;
    if (headerFontAndAlignment(role, orientation, &answer))
        return answer;
    switch (section) {
    case ColIndex:
        return QString();
    case ColLock:
        return QStringLiteral("%1%2").arg(Function::GetUiText(TextDrive), driveName(m_drive));
    case ColName:
        return Function::GetUiText(TextColumnName);
    case ColDate:
        return Function::GetUiText(TextColumnDate);
    case ColType:
        return Function::GetUiText(TextColumnType);
    case ColSize:
        return Function::GetUiText(TextColumnSize);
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

QList<FileRecord> dCustomTableModel::sortedRecords(const QList<FileRecord>& records, int column, Qt::SortOrder order)
{
    if (column < 0 || column > ColSize)
        return records;
    // Row numbers rather than records are sorted; rows without a value are set apart to be
    // appended unsorted.
    QVector<int> keyed;
    QVector<int> unkeyed;
    keyed.reserve(records.size());
    for (int row = 0; row < records.size(); ++row)
        (hasNoSortValue(records.at(row), column) ? unkeyed : keyed).append(row);
    // Texts compare by folded character codes (letter case alone makes no
    // difference): folded once here, not at every comparison. Numbers
    // compare numerically; lock pictures are all alike.
    QVector<QString> folded;
    // Only the text columns get folded copies, indexed by original row. For the lock column folded
    // stays empty, compare finds every pair equal, and stable_sort keeps the listed order.
    if (column >= ColName) {
        folded.resize(records.size());
        for (int row : qAsConst(keyed))
            folded[row] = textOf(records.at(row), column)->toCaseFolded();
    }
    const auto compare = [&](int a, int b) {
        if (column == ColIndex) {
            const int ia = records.at(a).index;
            const int ib = records.at(b).index;
            return ia < ib ? -1 : (ia > ib ? 1 : 0);
        }
        return folded.isEmpty() ? 0 : QString::compare(folded.at(a), folded.at(b), Qt::CaseSensitive);
    };
    std::stable_sort(keyed.begin(), keyed.end(), [&](int a, int b) {
        const int c = compare(a, b);
        // Ascending puts the greater first: indices 1, 2, 3 come out as 3, 2, 1, while Descending
        // gives 1, 2, 3. Unkeyed rows follow in listed order either way.
        return order == Qt::DescendingOrder ? c < 0 : c > 0;
    });
    QList<FileRecord> sorted;
    sorted.reserve(records.size());
    for (int row : qAsConst(keyed))
        sorted.append(records.at(row));
    for (int row : qAsConst(unkeyed))
        sorted.append(records.at(row));
    return sorted;
}

void dCustomTableModel::sort(int column, Qt::SortOrder order)
{
    if (m_records.isEmpty() || column < 0 || column >= columnCount())
        return;
    // Listeners get the rows in their old order (false), then in the new one (true).
    emit sigSort(false, m_records);
    QList<FileRecord> sorted = sortedRecords(m_records, column, order);
    // The layout signals bracket the swap, so views redraw against the new order.
    emit layoutAboutToBeChanged();
    m_records.swap(sorted);
    emit layoutChanged();
    emit sigSort(true, m_records);
}

void dCustomTableModel::appendRecord(FileRecord record)
{
    beginInsertRows(QModelIndex(), m_records.size(), m_records.size());
    m_records.append(record);
    endInsertRows();
}

void dCustomTableModel::setFileRecords(QList<FileRecord> records)
{
    // A listing that found nothing changed sends the list it sent before.
    if (sameRecordTexts(records, m_records))
        return;
    // A reset rather than row inserts: the whole list is replaced at once.
    beginResetModel();
    m_records.swap(records);
    endResetModel();
}

const QPixmap& dCustomTableModel::lockPixmapFor(const FileRecord& record) const
{
    // A reference needs an object that outlives the call, so rows without a lock share one static
    // null pixmap.
    static const QPixmap none;
    if (record.isLocked != 1)
        return none;
    // The resource is loaded on first use only and then shared by every container row.
    if (m_lockPixmap.isNull())
        m_lockPixmap = QPixmap(QStringLiteral(":/res/main/locked0.png"));
    return m_lockPixmap;
}

const QIcon& dCustomTableModel::iconFor(const FileRecord& record) const
{
    const int dot = record.fileName.lastIndexOf(QLatin1Char('.'));
    // "report.DOCX" gives "docx" and key "f:docx"; a name without a dot gives an empty suffix.
    const QString suffix = dot >= 0 ? record.fileName.mid(dot + 1).toLower() : QString();
    // All folders share the key "d", whatever their name.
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
        // The theme icon, then the theme's generic one, then the provider's plain file icon when
        // both are missing.
        if (icon.isNull())
            icon = m_iconProvider.icon(QFileIconProvider::File);
    }
    return *m_icons.insert(key, icon);
}
