#include "mainwindow/folderscan.h"

#include "app/function.h"
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "platform/eventpause.h"
#include "platform/fdutil.h"
#include "platform/fileattr.h"
#include "platform/partialfile.h"
#include "platform/regularfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString& folderTypeText()
{
    static const QString text = QStringLiteral("文件夹");
    return text;
}

const QString& folderSizeText()
{
    static const QString text = QStringLiteral(" ");
    return text;
}

bool isPartial(const QString& name)
{
    return platform::isPartialName(QFile::encodeName(name).toStdString());
}

bool lstatPath(const QString& path, struct stat& st)
{
    return platform::lstatPath(QFile::encodeName(path).constData(), st);
}

qint64 changedNs(const struct stat& st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString localDateText(time_t seconds)
{
    struct tm local;
    if (!::localtime_r(&seconds, &local))
        return QString();
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

// The record rule once the entry's own status is known.
void fillRecord(const QString& path, const QString& name, const struct stat& st, int index, FileRecord& record)
{
    record.index = index;
    record.fullPath = path;
    record.fileName = name;
    record.modifyDate = localDateText(st.st_mtim.tv_sec);
    if (S_ISDIR(st.st_mode)) {
        record.isLocked = -1;
        record.isFile = 0;
        record.type = folderTypeText();
        record.size = folderSizeText();
        return;
    }
    record.isFile = 1;
    record.isLocked = S_ISREG(st.st_mode) && containerFileTest(path) == CRYPT_OK ? 1 : -1;
    record.type = Function::GetFileTypeName(path);
    record.size = fileSizeText(st.st_size);
}

} // namespace

QStringList listedEntryPaths(const QString& folder)
{
    FolderScanner scanner;
    QStringList paths;
    const QString base = withSeparator(folder);
    for (const QString& name : scanner.names(folder))
        paths.append(entryPath(base, name));
    return paths;
}

QString entryPath(const QString& folder, const QString& name)
{
    // Sized exactly: records keep it, and an appended string keeps spare room.
    QString path(folder.size() + name.size(), Qt::Uninitialized);
    std::copy(folder.constBegin(), folder.constEnd(), path.begin());
    std::copy(name.constBegin(), name.constEnd(), path.begin() + folder.size());
    return path;
}

QString entryName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool buildFileRecord(const QString& path, int index, FileRecord& record)
{
    struct stat st;
    const QString name = entryName(path);
    if (isPartial(name) || !lstatPath(path, st))
        return false;
    fillRecord(path, name, st, index, record);
    return true;
}

int containerFileTest(const QString& path)
{
    const int fd = platform::openRegularFile(QFile::encodeName(path).constData(), false);
    if (fd < 0)
        return CRYPT_ERR_OPEN;
    unsigned char mark[CONTAINER_MARK_SIZE];
    ssize_t got = 0;
    while (got < CONTAINER_MARK_SIZE) {
        const ssize_t n = ::read(fd, mark + got, sizeof mark - size_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    return hasContainerMark(mark, got) ? CRYPT_OK : CRYPT_ERR_NOT_CONTAINER;
}

QString fileSizeText(qint64 bytes)
{
    return QStringLiteral("%1 kb").arg(QString::number(double(bytes) * (1.0 / 1024.0), 'f', 2));
}

void pauseAfterRebuild(int milliseconds, const std::atomic<bool>* abort)
{
    platform::pauseProcessingEvents(milliseconds, abort, 20);
}

uint qHash(const FolderScanner::Key& key, uint seed)
{
    return ::qHash(quint64(key.inode), seed) ^ ::qHash(quint64(key.device), seed);
}

struct FolderScanner::Entry
{
    QString path;
    struct stat st;
    Key key;
};

QVector<FolderScanner::Entry> FolderScanner::list(const QString& folder, QHash<Key, Seen>& next) const
{
    QVector<Entry> files;
    QVector<Entry> folders;
    const QString base = withSeparator(folder);
    const QByteArray nativeBase = QFile::encodeName(base);
    DIR* dir = folder.isEmpty() ? nullptr : ::opendir(nativeBase.constData());
    if (!dir)
        return files;
    next.reserve(m_seen.size());
    // The last listing's size: most folders change little between two.
    files.reserve(m_seen.size());
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if ((name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) || platform::isPartialName(name))
            continue;
        Entry entry;
        if (::fstatat(::dirfd(dir), name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        entry.key = Key{entry.st.st_dev, entry.st.st_ino};
        const qint64 changed = changedNs(entry.st);
        const auto old = m_seen.constFind(entry.key);
        Seen seen = old != m_seen.constEnd() ? *old : Seen{-1, -1, -1, false};
        if (seen.changed != changed) {
            const std::uint32_t attrs = platform::getAttributes(nativeBase.toStdString() + name);
            seen.hidden = attrs != platform::INVALID_ATTRIBUTES
                && (attrs & (platform::ATTR_HIDDEN | platform::ATTR_SYSTEM));
            seen.position = -1; // its record is built anew
        }
        seen.changed = changed;
        next.insert(entry.key, seen);
        if (seen.hidden)
            continue;
        entry.path = entryPath(base, QFile::decodeName(name));
        (S_ISDIR(entry.st.st_mode) ? folders : files).append(entry);
    }
    ::closedir(dir);
    files += folders;
    return files;
}

QStringList FolderScanner::names(const QString& folder)
{
    QHash<Key, Seen> next;
    const QVector<Entry> entries = list(folder, next);
    m_seen.swap(next);
    QStringList result;
    result.reserve(entries.size());
    for (const Entry& entry : entries)
        result.append(entryName(entry.path));
    return result;
}

bool FolderScanner::rebuild(const QString& folder, const std::atomic<bool>& stop, QList<FileRecord>& records)
{
    records.clear();
    QHash<Key, Seen> next;
    const QVector<Entry> entries = list(folder, next);
    records.reserve(entries.size());
    for (const Entry& entry : entries) {
        if (stop.load())
            return false;
        Seen& seen = next[entry.key];
        const int position = records.size();
        if (seen.position >= 0 && seen.position < m_last.size() && seen.size == entry.st.st_size
            && m_last.at(seen.position).fullPath == entry.path) {
            records.append(m_last.at(seen.position));
            records.last().index = position;
        } else {
            FileRecord record;
            fillRecord(entry.path, entryName(entry.path), entry.st, position, record);
            records.append(record);
        }
        seen.position = position;
        seen.size = entry.st.st_size;
    }
    m_seen.swap(next);
    m_last = records;
    return true;
}
