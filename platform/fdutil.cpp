/*
 * Thin wrappers over stat, lstat, unlink and mkdir that answer with a bool and leave errno as the
 * failing call set it.
 */
#include "platform/fdutil.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

void closeKeepingErrno(int fd)
{
    // Saved because close may overwrite errno, which still holds the failure the caller is about
    // to report.
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool lstatPath(const char* path, struct stat& st)
{
    return path && *path && ::lstat(path, &st) == 0;
}

bool statPath(const char* path, struct stat& st)
{
    return path && *path && ::stat(path, &st) == 0;
}

bool statOpenFile(int fd, struct stat& st)
{
    return ::fstat(fd, &st) == 0;
}

bool entryExists(const char* path)
{
    struct stat st;
    return lstatPath(path, st);
}

bool pathNamesOpenFile(const char* path, int fd)
{
    struct stat open, named;
    // A link count of 0 means the open file was deleted, so no name can still reach it; lstat
    // keeps a link at path from matching.
    return fd >= 0 && ::fstat(fd, &open) == 0 && open.st_nlink > 0 && lstatPath(path, named) && sameInode(open, named);
}

bool removeEntry(const char* path)
{
    return ::unlink(path) == 0;
}

bool removeEntryAt(int dirfd, const char* name)
{
    return ::unlinkat(dirfd, name, 0) == 0;
}

bool createFolder(const char* path)
{
    return ::mkdir(path, 0777) == 0;
}

} // namespace platform
