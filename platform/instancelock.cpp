#include "platform/instancelock.h"

#include "platform/fdutil.h"
#include "platform/partialfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

const InstanceLockSeam* g_seam = nullptr;

int notRegularError(mode_t mode)
{
    return S_ISLNK(mode) ? ELOOP : S_ISDIR(mode) ? EISDIR : EINVAL;
}

bool isNoRight(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The whole file, as its holder's open file description holds it: only a
// descriptor open for writing can take it, and it goes when the last
// descriptor of that open goes, however the holder ends.
struct flock wholeFile(short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

bool lockWhole(int fd)
{
    struct flock range = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Only programs hold a write lock; a read lock is someone who merely reads
// the file.
bool heldForReadingOnly(int fd)
{
    struct flock range = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_RDLCK;
}

bool sameAs(int dirfd, const char* name, const struct stat& st)
{
    struct stat named;
    return ::fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(named, st);
}

// The file open as stale, which only readers lock, replaced at name by a
// new one, locked before anyone can see it. A start that wins the same
// race meanwhile is never overruled: then nothing is replaced and false.
FileDescriptor replaceReadLocked(int dirfd, const char* name, int stale, mode_t mode)
{
    struct stat old;
    if (::fstat(stale, &old) != 0)
        return FileDescriptor();
    std::string temporary;
    FileDescriptor fresh;
    for (int attempt = 0; attempt < 8 && !fresh; ++attempt) {
        temporary = newPartialName();
        fresh.reset(::openat(dirfd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fresh && errno != EEXIST)
            return FileDescriptor();
    }
    if (!fresh || !lockWhole(fresh.get())) {
        if (fresh)
            ::unlinkat(dirfd, temporary.c_str(), 0);
        return FileDescriptor();
    }
    const char* tmp = temporary.c_str();
    if (::renameat2(dirfd, tmp, dirfd, name, RENAME_EXCHANGE) == 0) {
        // What came back must be the file looked at, still held by readers
        // alone; else the names go back as they were.
        if (!sameAs(dirfd, tmp, old) || !heldForReadingOnly(stale)) {
            ::renameat2(dirfd, tmp, dirfd, name, RENAME_EXCHANGE);
            ::unlinkat(dirfd, tmp, 0);
            return FileDescriptor();
        }
        ::unlinkat(dirfd, tmp, 0);
        return fresh;
    }
    // No exchange on this volume: a plain move, once the name is still the
    // file looked at.
    if (sameAs(dirfd, name, old) && heldForReadingOnly(stale) && ::renameat(dirfd, tmp, dirfd, name) == 0)
        return fresh;
    ::unlinkat(dirfd, tmp, 0);
    return FileDescriptor();
}

} // namespace

InstanceLock::State InstanceLock::take(const char* folder, const char* name, mode_t mode, Lifetime lifetime)
{
    release();
    if (!name || !*name) {
        errno = ENOENT;
        return Failed;
    }
    FileDescriptor dir = openFolder(folder, LinkRule::NoFollow);
    if (!dir)
        return errno == ENOENT ? Unwritable : Failed;
    // A holder that lets go may remove the file between our open and our
    // lock; a lock on a file that has lost its name holds nothing, so look
    // again. A few rounds: each needs another holder to come and go.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // What stands there is looked at before it is opened: a FIFO or a
        // device is never opened at all.
        struct stat named;
        const bool stands = ::fstatat(dir.get(), name, &named, AT_SYMLINK_NOFOLLOW) == 0;
        if (stands && !S_ISREG(named.st_mode)) {
            errno = notRegularError(named.st_mode);
            return Failed;
        }
        if (!stands && errno != ENOENT)
            return Failed;
        FileDescriptor fd(
            ::openat(dir.get(), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
        if (!fd && isNoRight(errno)) {
            const int error = errno;
            // Nothing can be written here: nobody who could be disturbed.
            if (!stands || ::faccessat(dir.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
                return Unwritable;
            errno = error;
            return Forbidden;
        }
        struct stat opened;
        if (!fd || ::fstat(fd.get(), &opened) != 0)
            return Failed;
        if (!S_ISREG(opened.st_mode)) {
            fd.reset();
            errno = notRegularError(opened.st_mode);
            return Failed;
        }
        if (g_seam && g_seam->opened)
            g_seam->opened(g_seam->context);
        if (!lockWhole(fd.get())) {
            if (errno != EAGAIN && errno != EACCES)
                return Failed;
            if (!heldForReadingOnly(fd.get())) {
                errno = EWOULDBLOCK;
                return Held;
            }
            fd = replaceReadLocked(dir.get(), name, fd.get(), mode);
            if (!fd) {
                errno = EWOULDBLOCK;
                return Held;
            }
            if (::fstat(fd.get(), &opened) != 0)
                return Failed;
        }
        if (!sameAs(dir.get(), name, opened))
            continue;
        // A file made readable for all, before, could be opened and locked
        // by anyone while no program holds it.
        if ((opened.st_mode & 07777) != (mode & 0777))
            (void)::fchmod(fd.get(), mode & 0777);
        m_folder = std::move(dir);
        m_file = std::move(fd);
        m_name = name;
        m_lifetime = lifetime;
        return Taken;
    }
    errno = EAGAIN;
    return Failed;
}

void InstanceLock::release()
{
    if (!m_file)
        return;
    const int saved = errno;
    if (m_lifetime == RemoveFile) {
        // Removed while still locked: a later start then makes a new file,
        // and one that opened this one finds it nameless.
        struct stat named;
        struct stat held;
        if (::fstatat(m_folder.get(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && ::fstat(m_file.get(), &held) == 0 && sameInode(named, held))
            ::unlinkat(m_folder.get(), m_name.c_str(), 0);
    }
    m_file.reset();
    m_folder.reset();
    m_name.clear();
    errno = saved;
}

void setInstanceLockSeamForTesting(const InstanceLockSeam* seam)
{
    g_seam = seam;
}

} // namespace platform
