#include "engine/cryptfileops.h"

#include "platform/fdutil.h"
#include "platform/fileattr.h"
#include "platform/fileio.h"
#include "platform/partialfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The single reads and writes and the sync stay the system's own calls: the
// conversion and the rewrite build their full transfers from these steps
// (platform::readFully and its kin), and a test's table replaces them one by
// one.
namespace {

// A link is never converted: its target would stay plain while the link
// went. Special files are never read.
int realOpenRead(void*, const char* path)
{
    return platform::openRegularFile(path, platform::FileAccess::Read, platform::LinkRule::NoFollow).release();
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
    return platform::commitPartial(fd, partialPath.c_str(), destPath);
}

// A write may fail only at the close: its answer is the caller's.
int realClose(void*, int fd)
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    return platform::FileDescriptor(fd).close();
}

int realRemove(void*, const char* path)
{
    return platform::removeEntry(path) ? 0 : -1;
}

int realClearAttributes(void*, const char* path)
{
    const std::uint32_t attrs = platform::getAttributes(path);
    if (attrs == platform::kInvalidAttributes) {
        errno = platform::lastAttributeError();
        return -1;
    }
    std::uint32_t kept = attrs & platform::kAttrArchive;
    if (!platform::setAttributes(path, kept ? kept : platform::kAttrNormal)) {
        errno = platform::lastAttributeError();
        return -1;
    }
    return 0;
}

// Nothing is created or truncated, and the file opened is the regular one
// the name held: neither a link nor anything swapped in meanwhile.
int realOpenReadAt(void*, int dirfd, const char* name, struct stat* st)
{
    return platform::openRegularFileAt(dirfd, name, platform::FileAccess::Read, platform::LinkRule::NoFollow, st)
        .release();
}

int realOpenReadWriteAt(void*, int dirfd, const char* name, struct stat* st)
{
    return platform::openRegularFileAt(dirfd, name, platform::FileAccess::ReadWrite, platform::LinkRule::NoFollow, st)
        .release();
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

// The pages are asked for at once: the caller reads them later, and the
// device can serve several such reads together.
int realReadAhead(void*, int fd, off_t size, off_t endBytes)
{
    int error = ::posix_fadvise(fd, 0, size <= 2 * endBytes ? size : endBytes, POSIX_FADV_WILLNEED);
    if (error == 0 && size > 2 * endBytes)
        error = ::posix_fadvise(fd, size - endBytes, endBytes, POSIX_FADV_WILLNEED);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

int realDropCachedPages(void* context, int fd, off_t size, off_t endBytes)
{
    const int error = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (error == 0)
        return realReadAhead(context, fd, size, endBytes);
    errno = error;
    return -1;
}

// The duplicate shares the caller's offset: the conversion reads its source
// through one descriptor at a time, each from the start.
int realReopenRead(void*, int fd)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0 && ::lseek(own, 0, SEEK_SET) != 0) {
        platform::FileDescriptor closing(own);
        return -1;
    }
    return own;
}

const CryptFileOps kReal = {nullptr,
                            realOpenRead,
                            realCreateOutput,
                            realRead,
                            realWrite,
                            realCommitOutput,
                            realClose,
                            realRemove,
                            realClearAttributes,
                            realOpenReadAt,
                            realOpenReadWriteAt,
                            realReadAt,
                            realWriteAt,
                            realSyncFileSystem,
                            realReadAhead,
                            realDropCachedPages,
                            realReopenRead};

} // namespace

const CryptFileOps* realCryptFileOps()
{
    return &kReal;
}
