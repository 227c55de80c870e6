#pragma once
// Small descriptor and entry helpers shared by the file code. Plain C++.
#include <sys/stat.h>

namespace platform {

// Closes fd and leaves errno as the failure before it set it.
void closeKeepingErrno(int fd);

// The same file: same device and inode.
bool sameInode(const struct stat& a, const struct stat& b);

// lstat of path; false for a null or empty path.
bool lstatPath(const char* path, struct stat& st);

// stat of path, through links; false for a null or empty path.
bool statPath(const char* path, struct stat& st);

// The status of the file open as fd.
bool statOpenFile(int fd, struct stat& st);

// Something stands under path; a dangling link counts.
bool entryExists(const char* path);

// True while path itself (not a link to it) names the file open as fd.
bool pathNamesOpenFile(const char* path, int fd);

// Deletes the entry path names: a file, or a link itself (never what it
// names); not a folder. False with errno.
bool removeEntry(const char* path);
// The same for name in the folder open as dirfd.
bool removeEntryAt(int dirfd, const char* name);

// Creates the folder path, its permission bits 0777 minus the umask. False
// with errno (EEXIST: something stands there already).
bool createFolder(const char* path);

} // namespace platform
