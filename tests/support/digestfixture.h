#pragma once
// The encrypted folder of a password change, with every kind of entry that
// the rewrite must treat or leave alone. Shared by the engine and the dialog
// tests; header only.
#include "engine/containerformat.h"
#include "engine/cryptfileops.h"
#include "platform/fileattr.h"
#include "tests/support/conversionrun.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace digestfixture {

// The check string of a password, as the INI and the container headers carry it.
inline QString digestOf(const QByteArray& password)
{
    char out[33];
    passwordCheckDigest(password.constData(), out);
    return QString::fromLatin1(out, 32);
}

// A typed password is digested in the local encoding, as the dialogs do.
inline QString digestOf(const QString& password)
{
    return digestOf(password.toLocal8Bit());
}

inline QString digestOf(const char* password)
{
    return digestOf(QByteArray(password));
}

// Read-only (0444) and the user's own: its owner's write bit is lent for
// the write.
inline QString readOnlyName()
{
    return QStringLiteral("readonly.txt.quorl");
}

// Carry the old digest and are rewritten.
inline QStringList rewrittenNames()
{
    return {QStringLiteral(".hidden.txt.quorl"), QStringLiteral("big.png.quorl"), readOnlyName()};
}

// Carries the old digest, but userFileOps refuses to open it for writing, as
// for an immutable file.
inline QString lockedName()
{
    return QStringLiteral("locked.txt.quorl");
}

// Containers under another check string: counted as left alone.
constexpr int kSkippedCount = 3; // another password, the lower-case digest, the 150-byte file

inline QByteArray plainOf(const QString& name)
{
    if (name == QLatin1String("big.png.quorl")) {
        // Large and of a known type: every third block enciphered.
        QByteArray data = randomBytes(1536 * 1024 + 7, 11);
        data.replace(0, 4, QByteArray("\x89PNG", 4));
        return data;
    }
    return randomBytes(3000 + int(qHash(name) % 500), qHash(name));
}

constexpr mode_t kReadOnlyMode = 0444;

// Builds the fixture in folder (which exists) with a container outside it in
// outside. withLocked adds the container that cannot be written.
inline bool build(const QString& folder, const QString& outside, const QByteArray& oldPassword, bool withLocked)
{
    const QByteArray other = "another password 1";
    auto container = [&](const QString& name, const QByteArray& password) {
        return makeContainer(plainOf(name), CIPHER_ALGO_AES256, password);
    };
    const QString old = digestOf(oldPassword);
    bool ok = true;
    for (const QString& name : rewrittenNames())
        ok = ok && writeFile(folder + QLatin1Char('/') + name, container(name, oldPassword));
    const QString hidden = folder + QStringLiteral("/.hidden.txt.quorl");
    platform::setAttributes(QFile::encodeName(hidden).constData(), platform::kAttrHidden | platform::kAttrSystem);

    ok = ok
        && writeFile(folder + QStringLiteral("/other.txt.quorl"), container(QStringLiteral("other.txt.quorl"), other));

    QByteArray lower = container(QStringLiteral("lower.txt.quorl"), oldPassword);
    lower.replace(kContainerCheckOffset, kContainerCheckLength, old.toLower().toLatin1());
    ok = ok && writeFile(folder + QStringLiteral("/lower.txt.quorl"), lower);

    // The mark and the first 22 characters of the old digest, then the end.
    QByteArray cut(150, '\0');
    cut.replace(0, 8, QByteArray(8, ' '));
    cut.replace(kContainerCheckOffset, 22, old.left(22).toLatin1());
    ok = ok && writeFile(folder + QStringLiteral("/short.quorl"), cut);

    // No mark, though the old digest stands where a check string would.
    QByteArray plain = randomBytes(400, 5);
    plain[0] = 'P';
    plain.replace(kContainerCheckOffset, kContainerCheckLength, old.toLatin1());
    ok = ok && writeFile(folder + QStringLiteral("/plain.txt"), plain);

    ok = ok && QDir(folder).mkdir(QStringLiteral("sub"))
        && writeFile(folder + QStringLiteral("/sub/inner.txt.quorl"), container(QStringLiteral("inner"), oldPassword));

    const QString target = outside + QStringLiteral("/outside.txt.quorl");
    ok = ok && writeFile(target, container(QStringLiteral("outside"), oldPassword))
        && QFile::link(target, folder + QStringLiteral("/link.txt.quorl"));

    // A temporary of the program's own pattern, as an interrupted write left it.
    ok = ok
        && writeFile(folder + QStringLiteral("/.~quorlsafe-ABC123.part"),
                     container(QStringLiteral("part"), oldPassword));
    ok = ok && ::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.txt.quorl")).constData(), 0600) == 0;

    const QString readOnly = folder + QLatin1Char('/') + readOnlyName();
    ok = ok && ::chmod(QFile::encodeName(readOnly).constData(), kReadOnlyMode) == 0;
    if (withLocked)
        ok = ok && writeFile(folder + QLatin1Char('/') + lockedName(), container(lockedName(), oldPassword));
    return ok;
}

// Every entry below root by relative path: a file's bytes and size, a link's
// target, a folder or special file by its kind. Nothing is opened but
// regular files.
inline QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            entries.insert(name, "vanished");
        } else if (S_ISLNK(st.st_mode)) {
            entries.insert(name, "link to " + QFile::encodeName(QFileInfo(path).symLinkTarget()));
        } else if (S_ISDIR(st.st_mode)) {
            entries.insert(name, "folder");
        } else if (!S_ISREG(st.st_mode)) {
            entries.insert(name, "special");
        } else {
            QFile file(path);
            entries.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
        }
    }
    return entries;
}

// before with the check string of each of names set to newDigest.
inline QMap<QString, QByteArray> withDigest(QMap<QString, QByteArray> before, const QStringList& names,
                                            const QString& newDigest)
{
    for (const QString& name : names)
        before[name].replace(kContainerCheckOffset, kContainerCheckLength, newDigest.toLatin1());
    return before;
}

inline mode_t permissionsOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(~0u);
}

// The real files, except that a file without a write permission bit for its
// owner cannot be opened for writing, as for any user but root, and the
// locked container not at all.
inline int openReadWriteAsUser(void* context, int dirfd, const char* name, struct stat* opened)
{
    if (QByteArray(name) == QFile::encodeName(lockedName())) {
        errno = EPERM;
        return -1;
    }
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return -1;
    }
    return realCryptFileOps()->openReadWriteAt(context, dirfd, name, opened);
}

inline const CryptFileOps* userFileOps()
{
    static const CryptFileOps ops = [] {
        CryptFileOps o = *realCryptFileOps();
        o.openReadWriteAt = openReadWriteAsUser;
        return o;
    }();
    return &ops;
}

// A device that takes the writes to one container and loses them, as a
// fake-capacity stick does: the page cache keeps the written bytes, so every
// descriptor of that file reads them back, until the file's pages are dropped
// once they are clean (after a sync); then the file reads as it was. Every
// other step is userFileOps'.
struct DroppingDevice
{
    QByteArray name; // the container's file name; empty: nothing is lost
    dev_t device = 0;
    ino_t inode = 0;
    QList<QPair<off_t, QByteArray>> cached; // writes the device lost, in order
    bool dirty = false;                     // written since the last sync
    int lostWrites = 0;
};

inline DroppingDevice& droppingDevice()
{
    static DroppingDevice device;
    return device;
}

inline bool onDroppingFile(int fd)
{
    const DroppingDevice& d = droppingDevice();
    struct stat st;
    return d.inode != 0 && ::fstat(fd, &st) == 0 && st.st_dev == d.device && st.st_ino == d.inode;
}

inline int droppingOpenReadWrite(void* context, int dirfd, const char* name, struct stat* opened)
{
    DroppingDevice& d = droppingDevice();
    struct stat st;
    const int fd = openReadWriteAsUser(context, dirfd, name, &st);
    if (fd >= 0 && !d.name.isEmpty() && QByteArray(name) == d.name) {
        d.device = st.st_dev;
        d.inode = st.st_ino;
    }
    if (fd >= 0 && opened)
        *opened = st;
    return fd;
}

inline ssize_t droppingWriteAt(void*, int fd, const void* buffer, size_t size, off_t offset)
{
    if (!onDroppingFile(fd))
        return ::pwrite(fd, buffer, size, offset);
    DroppingDevice& d = droppingDevice();
    d.cached.append({offset, QByteArray(static_cast<const char*>(buffer), int(size))});
    d.dirty = true;
    ++d.lostWrites;
    return ssize_t(size);
}

inline ssize_t droppingReadAt(void*, int fd, void* buffer, size_t size, off_t offset)
{
    const ssize_t n = ::pread(fd, buffer, size, offset);
    if (n <= 0 || !onDroppingFile(fd))
        return n;
    auto* bytes = static_cast<char*>(buffer);
    for (const auto& write : droppingDevice().cached) {
        for (int i = 0; i < write.second.size(); ++i) {
            const off_t at = write.first + i - offset;
            if (at >= 0 && at < n)
                bytes[at] = write.second.at(i);
        }
    }
    return n;
}

inline int droppingSyncFileSystem(void*, int fd)
{
    droppingDevice().dirty = false;
    return ::syncfs(fd);
}

inline int droppingDropCachedPages(void* context, int fd, off_t size, off_t endBytes)
{
    DroppingDevice& d = droppingDevice();
    if (onDroppingFile(fd) && !d.dirty)
        d.cached.clear();
    return realCryptFileOps()->dropCachedPages(context, fd, size, endBytes);
}

inline const CryptFileOps* droppingDeviceOps()
{
    static const CryptFileOps ops = [] {
        CryptFileOps o = *userFileOps();
        o.openReadWriteAt = droppingOpenReadWrite;
        o.readAt = droppingReadAt;
        o.writeAt = droppingWriteAt;
        o.syncFileSystem = droppingSyncFileSystem;
        o.dropCachedPages = droppingDropCachedPages;
        return o;
    }();
    return &ops;
}

} // namespace digestfixture
