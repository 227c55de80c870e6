#include "platform/folderfile.h"

#include "platform/fdutil.h"
#include "platform/partialfile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

const ReplaceSeams* g_seams = nullptr;

void passHook(ReplaceStage stage)
{
    if (g_seams && g_seams->hook)
        g_seams->hook(g_seams->context, stage);
}

int syncCall(int fd, bool isFolder)
{
    if (g_seams && g_seams->sync)
        return g_seams->sync(g_seams->context, fd, isFolder);
    return ::fsync(fd);
}

// The permission bits of the regular file name, which the new one takes;
// -1 where there is none (a new file gets the usual bits).
int modeOf(int dirfd, const char* name)
{
    struct stat st;
    if (statEntryAt(dirfd, name, st) && S_ISREG(st.st_mode))
        return int(st.st_mode & 07777);
    return -1;
}

bool writeAndSync(int fd, const void* data, size_t size, int mode)
{
    if (writeFully(fd, data, size) != size)
        return false;
    if (mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0)
        return false;
    return syncCall(fd, false) == 0;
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
    return FileDescriptor(::openat(parent.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool createFolderAt(const char* parentPath, const char* name, bool* synced)
{
    *synced = false;
    if (!name || !*name) {
        errno = ENOENT;
        return false;
    }
    const FileDescriptor parent = openFolder(parentPath);
    if (!parent || ::mkdirat(parent.get(), name, 0777) != 0)
        return false;
    const int saved = errno;
    *synced = syncFolderAt(parent.get());
    if (*synced)
        errno = saved;
    return true;
}

FolderLock::FolderLock(int fd, int timeoutMs)
    : m_fd(fd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system without advisory locks: nobody else can hold one.
            m_held = m_unsupported = true;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FolderLock::~FolderLock()
{
    if (m_held && !m_unsupported) {
        const int saved = errno;
        ::flock(m_fd, LOCK_UN);
        errno = saved;
    }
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

bool syncFolderAt(int fd)
{
    return syncCall(fd, true) == 0 || errno == EINVAL;
}

bool replaceFileAt(int dirfd, const char* name, const void* data, size_t size)
{
    passHook(ReplaceStage::Begun);
    const int mode = modeOf(dirfd, name);
    std::string temporary;
    FileDescriptor fd;
    // The program's temporary pattern, locked while written: a kill leaves a
    // temporary that the next start's sweep knows and removes.
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = newPartialName();
        fd.reset(::openat(dirfd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode >= 0 ? 0600 : 0666));
        if (!fd && errno != EEXIST)
            return false;
    }
    if (!fd)
        return false;
    // Without locks on the volume the drive lock alone keeps the sweep away.
    (void)::flock(fd.get(), LOCK_EX);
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
    return syncFolderAt(dirfd);
}

} // namespace platform
