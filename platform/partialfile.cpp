#include "platform/partialfile.h"

#include "platform/fdutil.h"
#include "platform/fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const char kPrefix[] = ".~quorlsafe-";
const char kSuffix[] = ".part";
constexpr size_t kPrefixLen = sizeof kPrefix - 1;
constexpr size_t kRandomLen = 6;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string newPartialName()
{
    unsigned char bytes[kRandomLen];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Only the uniqueness matters here; O_EXCL catches any collision.
        unsigned long seed = static_cast<unsigned long>(std::time(nullptr))
            ^ (static_cast<unsigned long>(::getpid()) << 16) ^ reinterpret_cast<unsigned long>(&bytes);
        for (auto& b : bytes) {
            seed = seed * 6364136223846793005ul + 1442695040888963407ul;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name(kPrefix);
    for (unsigned char b : bytes)
        name += kAlphabet[b % (sizeof kAlphabet - 1)];
    name += kSuffix;
    return name;
}

mode_t currentUmask()
{
    // Linux says it in the process's status; elsewhere it is set and put
    // back at once, so narrower, never wider, for anything made meanwhile.
    const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (status) {
        char text[4096];
        const size_t got = readFully(status.get(), text, sizeof text - 1);
        text[got] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:")) {
            char* end = nullptr;
            const unsigned long mask = std::strtoul(line + 7, &end, 8);
            if (end != line + 7)
                return mode_t(mask & 0777);
        }
    }
    static std::mutex turns;
    const std::lock_guard<std::mutex> hold(turns);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

bool giveModeWhereKept(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) == 0)
        return true;
    return errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP;
}

namespace {

// True when path still names the file open as fd.
bool stillNamed(int fd, int dirfd, const char* path)
{
    struct stat open = {}, named = {};
    return ::fstat(fd, &open) == 0 && open.st_nlink > 0 && ::fstatat(dirfd, path, &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameInode(open, named);
}

} // namespace

bool isPartialName(const char* fileName)
{
    // Listings ask for every entry: the first byte settles nearly all.
    if (!fileName || fileName[0] != '.' || std::strncmp(fileName, kPrefix, kPrefixLen) != 0)
        return false;
    for (size_t i = kPrefixLen; i < kPrefixLen + kRandomLen; ++i) {
        if (!isNameChar(fileName[i]))
            return false;
    }
    return std::strcmp(fileName + kPrefixLen + kRandomLen, kSuffix) == 0;
}

int createPartial(const char* destPath, std::string& partialPath, mode_t mode)
{
    const std::string folder = folderOf(destPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = (folder == "/" ? std::string() : folder) + "/" + newPartialName();
        // Owner-only until it is locked: nobody else can open it first and
        // hold the lock.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool taken = errno == EWOULDBLOCK;
            // Someone opened it first (a sweep, or anyone where the volume
            // keeps no modes): never wait for them, take another name.
            if (taken && stillNamed(fd, AT_FDCWD, candidate.c_str()))
                ::unlink(candidate.c_str());
            if (taken) {
                ::close(fd);
                continue;
            }
            closeKeepingErrno(fd);
            const int saved = errno;
            ::unlink(candidate.c_str());
            errno = saved;
            return -1;
        }
        // A sweep that caught the file before it was locked has deleted it.
        if (!stillNamed(fd, AT_FDCWD, candidate.c_str())) {
            ::close(fd);
            continue;
        }
        const mode_t wanted = mode & 0777 & ~currentUmask();
        if (wanted != 0600 && !giveModeWhereKept(fd, wanted)) {
            discardPartial(fd, candidate.c_str());
            return -1;
        }
        partialPath = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int commitPartial(int fd, const char* partialPath, const char* destPath)
{
    if (::fsync(fd) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    // The duplicate shares the lock, so the checked close below does not
    // expose the finished file to a sweep before it has its final name.
    int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    if (::close(fd) != 0 || renameNoReplace(partialPath, destPath) != 0) {
        closeKeepingErrno(lockFd);
        return -1;
    }
    if (!syncFolder(folderOf(destPath).c_str())) {
        int saved = errno;
        if (stillNamed(lockFd, AT_FDCWD, destPath))
            ::unlink(destPath);
        ::close(lockFd);
        errno = saved;
        return -1;
    }
    ::close(lockFd);
    return 0;
}

void discardPartial(int fd, const char* partialPath)
{
    int saved = errno;
    if (fd >= 0)
        ::close(fd);
    if (partialPath && *partialPath)
        ::unlink(partialPath);
    errno = saved;
}

int renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) == 0) {
        ::unlink(from); // a leftover second name is swept later
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return -1;
    // No hard links here either (FAT): the last resort leaves only a tiny
    // window between the check and the move.
    struct stat st = {};
    if (lstatPath(to, st)) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::rename(from, to);
}

namespace {

int sweepListed(FolderLister& lister)
{
    if (!lister.isOpen())
        return -1;
    int removed = 0;
    const char* name = nullptr;
    unsigned char type = DT_UNKNOWN;
    ino_t inode = 0;
    while (lister.next(name, type, inode)) {
        const FileDescriptor fd = openRegularFileAt(lister.fd(), name, FileAccess::Read, LinkRule::NoFollow);
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && stillNamed(fd.get(), lister.fd(), name)
            && ::unlinkat(lister.fd(), name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

int removeStalePartials(const char* folder)
{
    FolderLister lister(folder, FolderLister::TemporariesOnly);
    return sweepListed(lister);
}

int removeStalePartials(int folderFd)
{
    // A fresh open of the same folder: a duplicate would share its reading
    // position with the caller's descriptor.
    FolderLister lister(openFolderAgain(folderFd), FolderLister::TemporariesOnly);
    return sweepListed(lister);
}

} // namespace platform
