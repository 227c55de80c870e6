#pragma once
// The file primitives below everything else: a descriptor that closes
// itself, the one opener of regular files, a folder lister, reads and
// writes that finish their count, syncs, a tree's removal and the write-bit
// lease. Everything works relative to a folder's descriptor too, so that a
// listing walks its folder's path once, not once per entry. Plain C++;
// failures leave errno set.
#include <cstddef>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Owns one descriptor (or none, -1) and closes it when it goes, leaving
// errno as it was. Move-only.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    explicit operator bool() const { return isValid(); }
    // Hands the descriptor over; this owns none afterwards.
    int release() noexcept
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the one held (keeping errno) and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes now and gives close's own answer: 0, or -1 with errno (a write
    // may fail only here). Owns none afterwards.
    int close() noexcept;

private:
    int m_fd = -1;
};

enum class FileAccess { Read, ReadWrite };
enum class LinkRule { Follow, NoFollow };

// The one opener of a user's file: a regular file only, opened without
// blocking (a FIFO or one swapped in meanwhile cannot hold the caller) and
// then switched to blocking reads and writes; nothing is created or
// truncated. Invalid on failure, errno: EISDIR a folder, EINVAL another file
// that is not regular, ELOOP a symbolic link under LinkRule::NoFollow. st,
// when given, receives the status of the opened file (from the descriptor).
FileDescriptor openRegularFile(const char* path, FileAccess access, LinkRule links, struct stat* st = nullptr);
// The same for name in the folder open as dirfd (AT_FDCWD: the current one).
FileDescriptor openRegularFileAt(int dirfd, const char* name, FileAccess access, LinkRule links,
                                 struct stat* st = nullptr);

// An entry of a folder, for its status and attributes only: a regular file
// or a folder, never through a link, without blocking, read-only. Anything
// else (a link, FIFO, socket, device) is not opened: invalid with ELOOP or
// EINVAL. st receives the opened entry's status.
FileDescriptor openEntryAt(int dirfd, const char* name, struct stat& st);

// The status of name in the folder open as dirfd, of the entry itself (a
// link is not followed). False with errno when there is none.
bool statEntryAt(int dirfd, const char* name, struct stat& st);

// A folder to list or to work in, through links in its path; under
// LinkRule::NoFollow never through a link at its end (ENOTDIR).
FileDescriptor openFolder(const char* path, LinkRule links = LinkRule::Follow);

// A descriptor of its own (its own read position) for the folder open as
// folderFd, reached through that descriptor, not through any path.
FileDescriptor openFolderAgain(int folderFd);

// The folder name inside the folder open as dirfd, never through a link at
// name: ELOOP or ENOTDIR for a link or anything that is not a folder (a FIFO
// is refused before it is opened, so nothing blocks).
FileDescriptor openSubfolderAt(int dirfd, const char* name);

// How many descriptors this process may hold open (the soft limit).
std::size_t descriptorLimit();

// Makes what was written to the regular file at path durable: opened
// through the regular-file opener, then synced. False with errno.
bool syncFile(const char* path, LinkRule links);
// Makes the entries of the folder open as fd durable (a new name, a move).
// A file system that cannot sync a folder (EINVAL) counts as synced. False
// with errno.
bool syncFolder(int fd);
// The same for the folder at path.
bool syncFolder(const char* path, LinkRule links = LinkRule::Follow);

// Test seam of every folder sync: sync stands for fsync of the folder open
// as fd (whatever it answers then passes the EINVAL rule above). Null
// restores the real call.
struct FolderSyncSeam
{
    int (*sync)(void* context, int fd) = nullptr;
    void* context = nullptr;
};
void setFolderSyncSeamForTesting(const FolderSyncSeam* seam);

// Creates the folder name inside the folder open as parentFd (permission
// bits 0777 minus the umask) and syncs the parent, so that the new name
// survives a power cut. No with errno when nothing was made (EEXIST:
// something stands there). Unsynced with the sync's errno when the parent's
// sync failed; the new folder is then removed again under
// UnsyncedFolder::Remove, kept under UnsyncedFolder::Keep.
enum class FolderMade { No, Synced, Unsynced };
enum class UnsyncedFolder { Keep, Remove };
FolderMade makeSyncedFolderAt(int parentFd, const char* name, UnsyncedFolder unsynced);

// Removes path and, when it is a folder, everything in it, depth first.
// Links are removed as links, never followed, and no permission is changed
// to get something removed: what cannot go stays. Each folder is opened
// without following a link and emptied through its own descriptor, so a
// folder swapped for a link meanwhile is removed as that link. Deep trees
// keep a bounded number of descriptors: the deeper folders are reached back
// through "..", which must still be the folder they were entered from, or
// the removal stops there.
void removeTree(const char* path);
// The same for name in the folder open as dirfd: nothing above the entry is
// looked up again, so a link swapped in above it meanwhile leads nowhere.
// A name that holds a "/" or is "." or ".." is left alone.
void removeTreeAt(int dirfd, const char* name);

// The folder that holds the last component of path, opened through links
// in its path as removeTree's caller names it, and that component in name
// (trailing "/" dropped). Invalid with errno for an empty path and for a
// last component "." or "..".
FileDescriptor openParentFolder(const char* path, std::string& name);

// Test seam of removeTree and removeTreeAt: listed runs once a folder's
// names are read and before any of them is removed (depth 0 is the entry
// itself, name its name in the folder above); openFolders, when not 0,
// replaces the number of folders that keep their descriptor. Null restores
// the plain removal.
struct RemoveTreeSeam
{
    void (*listed)(void* context, int depth, const char* name) = nullptr;
    void* context = nullptr;
    std::size_t openFolders = 0;
};
void setRemoveTreeSeamForTesting(const RemoveTreeSeam* seam);

// A read-only regular file of the caller's own gets its owner's write bit
// for as long as the lease lives, then its mode back. Both changes go
// through the open descriptor, so no link is ever followed. Anything else
// (another's file, one already writable) is left alone.
class WriteBitLease
{
public:
    explicit WriteBitLease(int fd);
    ~WriteBitLease();
    WriteBitLease(const WriteBitLease&) = delete;
    WriteBitLease& operator=(const WriteBitLease&) = delete;

    bool leased() const { return m_leased; }
    // fd names the file that got the bit, not one put in its place since.
    bool sameFile(int fd) const;

private:
    int m_fd;
    struct stat m_st = {};
    bool m_leased = false;
};

// The read and write functions of the engine's file table (context first);
// null stands for the system's own.
using ReadFunction = ssize_t (*)(void* context, int fd, void* buffer, size_t size);
using WriteFunction = ssize_t (*)(void* context, int fd, const void* buffer, size_t size);
using ReadAtFunction = ssize_t (*)(void* context, int fd, void* buffer, size_t size, off_t offset);
using WriteAtFunction = ssize_t (*)(void* context, int fd, const void* buffer, size_t size, off_t offset);

// Moves size bytes, retrying after EINTR, until all are moved, the end of
// the file or an error. Returns the count moved; when it is short, errno is
// the error, or 0 at the end of the file (or a write that took nothing).
size_t readFully(int fd, void* buffer, size_t size, ReadFunction read = nullptr, void* context = nullptr);
size_t writeFully(int fd, const void* buffer, size_t size, WriteFunction write = nullptr, void* context = nullptr);
size_t readFullyAt(int fd, void* buffer, size_t size, off_t offset, ReadAtFunction read = nullptr,
                   void* context = nullptr);
size_t writeFullyAt(int fd, const void* buffer, size_t size, off_t offset, WriteAtFunction write = nullptr,
                    void* context = nullptr);

// The entries of one folder, without "." and "..", and without the
// program's temporaries (or only those, for the sweep that removes them).
// The folder stays open while listed: fd() is the base of every call about
// its entries.
class FolderLister
{
public:
    enum Entries { Listed, TemporariesOnly };
    explicit FolderLister(const char* path, Entries entries = Listed);
    // Lists the folder open as folder, which it takes over.
    explicit FolderLister(FileDescriptor folder, Entries entries = Listed);
    ~FolderLister();
    FolderLister(const FolderLister&) = delete;
    FolderLister& operator=(const FolderLister&) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    int fd() const;
    // The next entry: false at the end (errno 0) or on an error (errno set).
    // name stays valid until the next
    // call; type is the entry's d_type (DT_UNKNOWN where the file system does
    // not say) and inode its d_ino.
    bool next(const char*& name, unsigned char& type, ino_t& inode);

private:
    DIR* m_dir = nullptr;
    Entries m_entries;
};

} // namespace platform
