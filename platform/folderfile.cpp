#include "platform/folderfile.h"

#include "platform/fdutil.h"
#include "platform/partialfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

const ReplaceSeams* g_seams = nullptr;

void passHook(ReplaceStage stage)
{
    if (g_seams && g_seams->hook)
        g_seams->hook(g_seams->context, stage);
}

int syncFile(int fd)
{
    if (g_seams && g_seams->sync)
        return g_seams->sync(g_seams->context, fd);
    return ::fsync(fd);
}

// The read and write bits the new file takes: those of the regular file
// name, else those of any new file. Never the other bits of a planted file.
mode_t modeFor(int dirfd, const char* name)
{
    struct stat st;
    if (statEntryAt(dirfd, name, st) && S_ISREG(st.st_mode))
        return st.st_mode & 0666;
    return 0666 & ~currentUmask();
}

bool giveMode(int fd, mode_t mode)
{
    if (mode == 0600)
        return true;
    if (!g_seams || !g_seams->chmod)
        return giveModeWhereKept(fd, mode);
    if (g_seams->chmod(g_seams->context, fd, mode) == 0)
        return true;
    return errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP;
}

bool writeAndSync(int fd, const void* data, size_t size, mode_t mode)
{
    if (writeFully(fd, data, size) != size)
        return false;
    if (!giveMode(fd, mode))
        return false;
    return syncFile(fd) == 0;
}

} // namespace

void setReplaceSeamsForTesting(const ReplaceSeams* seams)
{
    g_seams = seams;
}

FileDescriptor openFolderAt(const char* parentPath, const char* name)
{
    if (!name || !*name) {
        errno = ENOENT;
        return FileDescriptor();
    }
    const FileDescriptor parent = openFolder(parentPath);
    if (!parent)
        return FileDescriptor();
    return openSubfolderAt(parent.get(), name);
}

bool createFolderAt(const char* parentPath, const char* name, bool* synced)
{
    *synced = false;
    if (!name || !*name) {
        errno = ENOENT;
        return false;
    }
    const FileDescriptor parent = openFolder(parentPath);
    if (!parent)
        return false;
    const FolderMade made = makeSyncedFolderAt(parent.get(), name, UnsyncedFolder::Keep);
    *synced = made == FolderMade::Synced;
    return made != FolderMade::No;
}

bool readFileAt(int dirfd, const char* name, std::string& bytes)
{
    bytes.clear();
    struct stat st;
    const FileDescriptor fd = openRegularFileAt(dirfd, name, FileAccess::Read, LinkRule::NoFollow, &st);
    if (!fd)
        return false;
    char buffer[16384];
    for (;;) {
        const size_t got = readFully(fd.get(), buffer, sizeof buffer);
        bytes.append(buffer, got);
        if (got < sizeof buffer)
            return errno == 0;
    }
}

bool replaceFileAt(int dirfd, const char* name, const void* data, size_t size)
{
    passHook(ReplaceStage::Begun);
    const mode_t mode = modeFor(dirfd, name);
    std::string temporary;
    FileDescriptor fd;
    // The program's temporary pattern, owner-only and locked while written: a
    // kill leaves a temporary that the next start's sweep knows and removes.
    // One that someone opened and locked first is never waited for.
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = newPartialName();
        fd.reset(::openat(dirfd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST)
            return false;
        // Without locks on the volume the drive lock alone keeps the sweep away.
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::unlinkat(dirfd, temporary.c_str(), 0);
            fd.reset();
        }
    }
    if (!fd)
        return false;
    bool done = writeAndSync(fd.get(), data, size, mode);
    if (done) {
        passHook(ReplaceStage::Written);
        done = ::renameat(dirfd, temporary.c_str(), dirfd, name) == 0;
    }
    if (!done) {
        const int saved = errno;
        ::unlinkat(dirfd, temporary.c_str(), 0);
        errno = saved;
        return false;
    }
    // Synced already; the lock goes with the descriptor once the name is moved.
    fd.reset();
    return syncFolder(dirfd);
}

} // namespace platform
