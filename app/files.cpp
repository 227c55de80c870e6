#include "app/function.h"
#include "platform/fdutil.h"
#include "platform/fileattr.h"
#include "platform/fileio.h"
#include "platform/partialfile.h"
#include "platform/volume.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// What a file manager on the drive's home platform would hide: the stored
// hidden or system attribute. A leading "." is part of an ordinary name here.
bool isHiddenOrSystem(const QString& path)
{
    const std::uint32_t attrs = platform::getAttributes(nativePath(path).constData());
    return attrs != platform::kInvalidAttributes && (attrs & (platform::kAttrHidden | platform::kAttrSystem));
}

QStringList listEntries(const QString& dir, QDir::Filters filters)
{
    QStringList result;
    if (dir.isEmpty())
        return result;
    const QDir d(dir);
    const QStringList names = d.entryList(filters | QDir::Hidden, QDir::NoSort);
    result.reserve(names.size());
    for (const QString& name : names) {
        // A file still being written is nobody's entry yet.
        if (platform::isPartialName(QFile::encodeName(name).constData()))
            continue;
        const QString path = QFileInfo(d, name).absoluteFilePath();
        if (!isHiddenOrSystem(path))
            result.append(path);
    }
    return result;
}

} // namespace

bool DeleteFileOrFolder2(QString path)
{
    // Links in the path above the entry are the caller's; from the entry's
    // own folder on, nothing is looked up by path again.
    std::string name;
    const platform::FileDescriptor folder = platform::openParentFolder(nativePath(path).constData(), name);
    return folder && DeleteFileOrFolderAt(folder.get(), QFile::decodeName(QByteArray::fromStdString(name)));
}

bool DeleteFileOrFolderAt(int dirfd, const QString& name)
{
    const QByteArray native = nativePath(name);
    if (native.isEmpty() || native.contains('/') || native == "." || native == "..")
        return false;
    struct stat st;
    if (!platform::statEntryAt(dirfd, native.constData(), st))
        return false;
    const bool isLink = S_ISLNK(st.st_mode);
    if (!isLink) {
        // Through the entry itself, opened without following a link: a FIFO
        // or device is not opened and keeps whatever it has.
        struct stat opened;
        const platform::FileDescriptor entry = platform::openEntryAt(dirfd, native.constData(), opened);
        if (entry) {
            const std::uint32_t attrs = platform::getAttributesOf(entry.get(), opened);
            if (attrs != platform::kInvalidAttributes && (attrs & platform::kAttrReadOnly))
                platform::setAttributesOf(entry.get(), opened, attrs & ~platform::kAttrReadOnly);
            platform::setAttributesOf(entry.get(), opened, platform::kAttrNormal);
        }
    }
    if (isLink || !S_ISDIR(st.st_mode)) {
        // A link goes itself; what it points to is never touched.
        const int ret = platform::removeEntryAt(dirfd, native.constData()) ? 1 : 0;
        const int errorCode = ret ? 0 : errno;
        qDebug().noquote() << QStringLiteral("ret=%1, errorcode=%2").arg(ret).arg(errorCode);
    } else {
        // Not the framework's recursive removal: it may chmod through a link.
        platform::removeTreeAt(dirfd, native.constData());
    }
    return true;
}

namespace Function {

QString GetFileTypeName(QString path)
{
    return platform::fileTypeName(path);
}

bool MakeDirPath(QString path)
{
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path);
}

bool IsFileExist(QString path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool IsNotDirectory(QString path)
{
    const std::uint32_t attrs =
        path.isEmpty() ? platform::kInvalidAttributes : platform::getAttributes(nativePath(path).constData());
    if (attrs == platform::kInvalidAttributes)
        return true;
    // A link to a folder is a folder to the user.
    return !(attrs & platform::kAttrDirectory) && !QFileInfo(path).isDir();
}

QStringList GetFiles(QString dir)
{
    // System adds FIFOs, sockets and dangling links: entries all the same.
    return listEntries(dir, QDir::Files | QDir::System);
}

QStringList GetSubDirs(QString dir)
{
    return listEntries(dir, QDir::Dirs | QDir::NoDotAndDotDot);
}

QStringList GetDirEntries(QString dir)
{
    return GetFiles(dir) + GetSubDirs(dir);
}

quint64 GetDiskFreeSpace(const QString& directory)
{
    bool ok = false;
    const quint64 bytes = platform::freeBytes(directory, &ok);
    if (!ok) {
        std::fprintf(stderr, "cannot get disk free space \n");
        return 0;
    }
    return bytes;
}

} // namespace Function
