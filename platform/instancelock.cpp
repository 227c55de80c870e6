#include "platform/instancelock.h"

#include "platform/fdutil.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

InstanceLockHook g_hook = nullptr;
void* g_hookContext = nullptr;

int notRegularError(mode_t mode)
{
    return S_ISLNK(mode) ? ELOOP : S_ISDIR(mode) ? EISDIR : EINVAL;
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
            ::openat(dir.get(), name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
        if (!fd && !stands && (errno == EROFS || errno == EACCES))
            return Unwritable;
        struct stat opened;
        if (!fd || ::fstat(fd.get(), &opened) != 0)
            return Failed;
        if (!S_ISREG(opened.st_mode)) {
            fd.reset();
            errno = notRegularError(opened.st_mode);
            return Failed;
        }
        if (g_hook)
            g_hook(g_hookContext);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return Held;
            return Failed;
        }
        struct stat now;
        if (::fstatat(dir.get(), name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameInode(now, opened))
            continue;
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

void setInstanceLockHookForTesting(InstanceLockHook hook, void* context)
{
    g_hook = hook;
    g_hookContext = context;
}

} // namespace platform
