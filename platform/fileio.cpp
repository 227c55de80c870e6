#include "platform/fileio.h"

#include "platform/fdutil.h"
#include "platform/partialfile.h"

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace platform {
namespace {

int typeError(mode_t mode)
{
    return S_ISLNK(mode) ? ELOOP : S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Moves size bytes through step(done, remaining): a read or a write.
template <typename Step>
size_t transferFully(size_t size, Step step)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            break;
        }
        done += size_t(n);
    }
    return done;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

} // namespace

void FileDescriptor::reset(int fd) noexcept
{
    if (m_fd >= 0 && m_fd != fd)
        closeKeepingErrno(m_fd);
    m_fd = fd;
}

int FileDescriptor::close() noexcept
{
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
}

FileDescriptor openRegularFileAt(int dirfd, const char* name, FileAccess access, LinkRule links, struct stat* st)
{
    if (!name || !*name) {
        errno = ENOENT;
        return FileDescriptor();
    }
    // Without links the entry is looked at before it is opened: a FIFO or
    // device is never opened at all, not even without blocking.
    struct stat named;
    if (links == LinkRule::NoFollow) {
        if (!statEntryAt(dirfd, name, named))
            return FileDescriptor();
        if (!S_ISREG(named.st_mode)) {
            errno = typeError(named.st_mode);
            return FileDescriptor();
        }
    }
    const int mode = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
    FileDescriptor fd(::openat(
        dirfd, name, mode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == LinkRule::NoFollow ? O_NOFOLLOW : 0)));
    if (!fd)
        return fd;
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0)
        return FileDescriptor();
    if (!S_ISREG(opened.st_mode) || (links == LinkRule::NoFollow && !sameInode(named, opened))) {
        // Something else stands there now.
        fd.reset();
        errno = S_ISREG(opened.st_mode) ? EINVAL : typeError(opened.st_mode);
        return FileDescriptor();
    }
    // Reads and writes block again, as a regular file's always may.
    ::fcntl(fd.get(), F_SETFL, 0);
    if (st)
        *st = opened;
    return fd;
}

FileDescriptor openRegularFile(const char* path, FileAccess access, LinkRule links, struct stat* st)
{
    return openRegularFileAt(AT_FDCWD, path, access, links, st);
}

FileDescriptor openEntryAt(int dirfd, const char* name, struct stat& st)
{
    FileDescriptor fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!fd)
        return fd;
    if (::fstat(fd.get(), &st) != 0)
        return FileDescriptor();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        fd.reset();
        errno = EINVAL;
        return FileDescriptor();
    }
    return fd;
}

bool statEntryAt(int dirfd, const char* name, struct stat& st)
{
    return name && *name && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

FileDescriptor openFolder(const char* path, LinkRule links)
{
    if (!path || !*path) {
        errno = ENOENT;
        return FileDescriptor();
    }
    return FileDescriptor(
        ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == LinkRule::NoFollow ? O_NOFOLLOW : 0)));
}

bool syncFile(const char* path, LinkRule links)
{
    const FileDescriptor fd = openRegularFile(path, FileAccess::Read, links);
    return fd && ::fsync(fd.get()) == 0;
}

bool syncFolder(const char* path, LinkRule links)
{
    const FileDescriptor fd = openFolder(path, links);
    return fd && (::fsync(fd.get()) == 0 || errno == EINVAL);
}

namespace {

int removeTreeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

} // namespace

void removeTree(const char* path)
{
    ::nftw(path, removeTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

WriteBitLease::WriteBitLease(int fd)
    : m_fd(fd)
{
    if (::fstat(fd, &m_st) != 0 || !S_ISREG(m_st.st_mode) || m_st.st_uid != ::geteuid() || (m_st.st_mode & S_IWUSR))
        return;
    m_leased = ::fchmod(fd, (m_st.st_mode & 07777) | S_IWUSR) == 0;
}

WriteBitLease::~WriteBitLease()
{
    if (m_leased)
        ::fchmod(m_fd, m_st.st_mode & 07777);
}

bool WriteBitLease::sameFile(int fd) const
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && sameInode(st, m_st);
}

size_t readFully(int fd, void* buffer, size_t size, ReadFunction read, void* context)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    return transferFully(size, [&](size_t done, size_t left) {
        return read ? read(context, fd, bytes + done, left) : ::read(fd, bytes + done, left);
    });
}

size_t writeFully(int fd, const void* buffer, size_t size, WriteFunction write, void* context)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return transferFully(size, [&](size_t done, size_t left) {
        return write ? write(context, fd, bytes + done, left) : ::write(fd, bytes + done, left);
    });
}

size_t readFullyAt(int fd, void* buffer, size_t size, off_t offset, ReadAtFunction read, void* context)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    return transferFully(size, [&](size_t done, size_t left) {
        const off_t at = offset + off_t(done);
        return read ? read(context, fd, bytes + done, left, at) : ::pread(fd, bytes + done, left, at);
    });
}

size_t writeFullyAt(int fd, const void* buffer, size_t size, off_t offset, WriteAtFunction write, void* context)
{
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return transferFully(size, [&](size_t done, size_t left) {
        const off_t at = offset + off_t(done);
        return write ? write(context, fd, bytes + done, left, at) : ::pwrite(fd, bytes + done, left, at);
    });
}

FolderLister::FolderLister(const char* path, Entries entries)
    : FolderLister(openFolder(path), entries)
{
}

FolderLister::FolderLister(FileDescriptor fd, Entries entries)
    : m_entries(entries)
{
    if (!fd)
        return;
    m_dir = ::fdopendir(fd.get());
    if (m_dir)
        fd.release(); // the stream owns it now
}

FolderLister::~FolderLister()
{
    if (m_dir) {
        const int saved = errno;
        ::closedir(m_dir);
        errno = saved;
    }
}

int FolderLister::fd() const
{
    return m_dir ? ::dirfd(m_dir) : -1;
}

bool FolderLister::next(const char*& name, unsigned char& type, ino_t& inode)
{
    errno = 0;
    if (!m_dir)
        return false;
    while (const dirent* e = ::readdir(m_dir)) {
        if (isDotOrDotDot(e->d_name))
            continue;
        if (isPartialName(e->d_name) != (m_entries == TemporariesOnly))
            continue;
        name = e->d_name;
        type = e->d_type;
        inode = e->d_ino;
        return true;
    }
    return false; // errno 0 at the end
}

} // namespace platform
