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

// Something stands under path; a dangling link counts.
bool entryExists(const char* path);

// True while path itself (not a link to it) names the file open as fd.
bool pathNamesOpenFile(const char* path, int fd);

} // namespace platform
