#include "engine/cryptfileops.h"

#include "platform/fdutil.h"
#include "platform/fileattr.h"
#include "platform/partialfile.h"
#include "platform/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link is never converted: its target would stay plain while the link
// went. Special files are never read.
int realOpenRead(void*, const char* path)
{
    return platform::openRegularFile(path, false);
}

int realCreateOutput(void*, const char* destPath, mode_t mode, std::string& partialPath)
{
    return platform::createPartial(destPath, partialPath, mode);
}

ssize_t realRead(void*, int fd, void* buffer, size_t size)
{
    return ::read(fd, buffer, size);
}

ssize_t realWrite(void*, int fd, const void* buffer, size_t size)
{
    return ::write(fd, buffer, size);
}

int realCommitOutput(void*, int fd, const std::string& partialPath, const char* destPath)
{
    return platform::commitPartial(fd, partialPath, destPath);
}

int realClose(void*, int fd)
{
    return ::close(fd);
}

int realRemove(void*, const char* path)
{
    return ::unlink(path);
}

int realClearAttributes(void*, const char* path)
{
    const std::uint32_t attrs = platform::getAttributes(path);
    if (attrs == platform::INVALID_ATTRIBUTES) {
        errno = platform::lastAttributeError();
        return -1;
    }
    std::uint32_t kept = attrs & platform::ATTR_ARCHIVE;
    if (!platform::setAttributes(path, kept ? kept : platform::ATTR_NORMAL)) {
        errno = platform::lastAttributeError();
        return -1;
    }
    return 0;
}

// The lstat and the open must agree on one regular file: O_NOFOLLOW refuses
// a link swapped in meanwhile, the inode test any other swap.
int realOpenReadWrite(void*, const char* path)
{
    struct stat named;
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    if (!platform::lstatPath(path, named))
        return -1;
    if (!S_ISREG(named.st_mode)) {
        errno = S_ISLNK(named.st_mode) ? ELOOP : S_ISDIR(named.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        platform::closeKeepingErrno(fd);
        return -1;
    }
    if (!S_ISREG(opened.st_mode) || !platform::sameInode(named, opened)) {
        ::close(fd);
        errno = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

ssize_t realReadAt(void*, int fd, void* buffer, size_t size, off_t offset)
{
    return ::pread(fd, buffer, size, offset);
}

ssize_t realWriteAt(void*, int fd, const void* buffer, size_t size, off_t offset)
{
    return ::pwrite(fd, buffer, size, offset);
}

int realSyncFileSystem(void*, int fd)
{
    return ::syncfs(fd);
}

const CryptFileOps kReal = {
    nullptr,    realOpenRead,        realCreateOutput,  realRead,   realWrite,   realCommitOutput,  realClose,
    realRemove, realClearAttributes, realOpenReadWrite, realReadAt, realWriteAt, realSyncFileSystem};

} // namespace

const CryptFileOps* realCryptFileOps()
{
    return &kReal;
}
