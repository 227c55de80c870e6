#include "platform/fileio.h"

#include "platform/fdutil.h"
#include "platform/partialfile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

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

FileDescriptor openFolderAgain(int folderFd)
{
    return FileDescriptor(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::size_t descriptorLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return std::size_t(limit.rlim_cur);
}

bool syncFile(const char* path, LinkRule links)
{
    const FileDescriptor fd = openRegularFile(path, FileAccess::Read, links);
    return fd && ::fsync(fd.get()) == 0;
}

FileDescriptor openSubfolderAt(int dirfd, const char* name)
{
    return FileDescriptor(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

std::atomic<const FolderSyncSeam*> g_folderSyncSeam {nullptr};

} // namespace

void setFolderSyncSeamForTesting(const FolderSyncSeam* seam)
{
    g_folderSyncSeam = seam;
}

bool syncFolder(int fd)
{
    const FolderSyncSeam* seam = g_folderSyncSeam.load();
    const int result = seam && seam->sync ? seam->sync(seam->context, fd) : ::fsync(fd);
    return result == 0 || errno == EINVAL;
}

bool syncFolder(const char* path, LinkRule links)
{
    const FileDescriptor fd = openFolder(path, links);
    return fd && syncFolder(fd.get());
}

FolderMade makeSyncedFolderAt(int parentFd, const char* name, UnsyncedFolder unsynced)
{
    if (::mkdirat(parentFd, name, 0777) != 0)
        return FolderMade::No;
    const int saved = errno;
    if (syncFolder(parentFd)) {
        errno = saved;
        return FolderMade::Synced;
    }
    if (unsynced == UnsyncedFolder::Remove) {
        const int error = errno;
        ::unlinkat(parentFd, name, AT_REMOVEDIR);
        errno = error;
    }
    return FolderMade::Unsynced;
}

namespace {

const RemoveTreeSeam* g_removeTreeSeam = nullptr;

// Deeper folders than this keep no descriptor while their subtree is
// removed: a tree of any depth needs a bounded number.
constexpr std::size_t kOpenTreeFolders = 32;

// A folder being emptied, with the names it held when it was entered.
struct TreeFolder
{
    FileDescriptor fd;              // closed when deep below; reopened through ".."
    struct stat st = {};            // what fd was when opened, to know it again
    std::string name;               // in the folder above
    std::vector<std::string> names; // still to remove
};

enum class Removal { Gone, Kept, Folder };

bool readNames(int fd, std::vector<std::string>& names)
{
    // The stream gets a descriptor of its own, closed with it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        closeKeepingErrno(own);
        return false;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!isDotOrDotDot(e->d_name))
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

// Removes name in dirfd when it is anything but a folder; opens a folder
// (never through a link) for the caller to empty. A name that changes kind
// meanwhile is looked at again, a few times at most.
Removal removeOrOpen(int dirfd, const char* name, FileDescriptor& folder)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? Removal::Gone : Removal::Kept;
        if (S_ISDIR(st.st_mode)) {
            folder = openSubfolderAt(dirfd, name);
            if (folder)
                return Removal::Folder;
            if (errno == ENOTDIR || errno == ELOOP)
                continue; // no longer a folder
            // Unreadable: it goes only when it is empty.
            return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 ? Removal::Gone : Removal::Kept;
        }
        if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT)
            return Removal::Gone;
        if (errno != EISDIR)
            return Removal::Kept;
    }
    return Removal::Kept;
}

// Removes name in topFd and everything below it, one folder at a time
// relative to its own descriptor.
void removeTreeBelow(int topFd, const std::string& topName)
{
    const std::size_t openFolders =
        g_removeTreeSeam && g_removeTreeSeam->openFolders ? g_removeTreeSeam->openFolders : kOpenTreeFolders;
    std::vector<TreeFolder> stack;
    // The folder the entry of stack[i] is named in.
    auto parentFd = [&](std::size_t i) { return i == 0 ? topFd : stack[i - 1].fd.get(); };
    auto enter = [&](FileDescriptor fd, const std::string& name) {
        TreeFolder folder;
        folder.fd = std::move(fd);
        folder.name = name;
        if (::fstat(folder.fd.get(), &folder.st) != 0 || !readNames(folder.fd.get(), folder.names))
            folder.names.clear();
        if (g_removeTreeSeam && g_removeTreeSeam->listed)
            g_removeTreeSeam->listed(g_removeTreeSeam->context, int(stack.size()), name.c_str());
        stack.push_back(std::move(folder));
        if (stack.size() > openFolders)
            stack[stack.size() - 1 - openFolders].fd.reset();
    };

    FileDescriptor opened;
    if (removeOrOpen(topFd, topName.c_str(), opened) != Removal::Folder)
        return;
    enter(std::move(opened), topName);
    while (!stack.empty()) {
        TreeFolder& folder = stack.back();
        if (!folder.names.empty()) {
            const std::string name = std::move(folder.names.back());
            folder.names.pop_back();
            if (removeOrOpen(folder.fd.get(), name.c_str(), opened) == Removal::Folder)
                enter(std::move(opened), name);
            continue;
        }
        const std::size_t depth = stack.size() - 1;
        if (depth > 0 && !stack[depth - 1].fd) {
            // Back up through "..", which must still be the folder left there:
            // a folder moved elsewhere meanwhile leads out of the tree.
            FileDescriptor up(::openat(folder.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
            struct stat st;
            if (!up || ::fstat(up.get(), &st) != 0 || !sameInode(st, stack[depth - 1].st))
                return;
            stack[depth - 1].fd = std::move(up);
        }
        const std::string name = folder.name;
        stack.pop_back();
        const int above = parentFd(depth);
        if (::unlinkat(above, name.c_str(), AT_REMOVEDIR) == 0 || errno != ENOTDIR)
            continue;
        // Swapped for something else after it was emptied: that goes as well,
        // a link as a link.
        if (removeOrOpen(above, name.c_str(), opened) == Removal::Folder)
            enter(std::move(opened), name);
    }
}

} // namespace

FileDescriptor openParentFolder(const char* path, std::string& name)
{
    name.clear();
    if (!path || !*path) {
        errno = ENOENT;
        return FileDescriptor();
    }
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (last.empty() || isDotOrDotDot(last.c_str())) {
        errno = EINVAL;
        return FileDescriptor();
    }
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
    FileDescriptor parent = openFolder(folder.c_str());
    if (parent)
        name = std::move(last);
    return parent;
}

void removeTree(const char* path)
{
    // Links above the entry are the caller's path; the entry itself and
    // everything below it are never reached through one.
    std::string name;
    const FileDescriptor top = openParentFolder(path, name);
    if (top)
        removeTreeAt(top.get(), name.c_str());
}

void removeTreeAt(int dirfd, const char* name)
{
    if (dirfd < 0 || !name || !*name || std::strchr(name, '/') || isDotOrDotDot(name))
        return;
    removeTreeBelow(dirfd, name);
}

void setRemoveTreeSeamForTesting(const RemoveTreeSeam* seam)
{
    g_removeTreeSeam = seam;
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
