#pragma once
// The file access of one conversion, as a table of functions so that tests can
// make one step fail (a short write at block k, ENOSPC when the output is
// synced, access denied) while the others reach the real files. Every function
// gets the table's context first; failures return -1 with errno set.
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct CryptFileOps
{
    void* context;
    // A descriptor for reading path; only a regular file, never through a
    // symbolic link.
    int (*openRead)(void* context, const char* path);
    // A new, locked temporary in the folder of destPath with the permission
    // bits mode minus the umask, its path in partialPath.
    int (*createOutput)(void* context, const char* destPath, mode_t mode, std::string& partialPath);
    ssize_t (*read)(void* context, int fd, void* buffer, size_t size);
    ssize_t (*write)(void* context, int fd, const void* buffer, size_t size);
    // Flushes, syncs and closes the output and moves it to destPath without
    // replacing anything (EEXIST when destPath exists). Consumes fd; on
    // failure the output is not at destPath.
    int (*commitOutput)(void* context, int fd, const std::string& partialPath, const char* destPath);
    int (*close)(void* context, int fd);
    int (*remove)(void* context, const char* path);
    // Clears the read-only, hidden and system attributes.
    int (*clearAttributes)(void* context, const char* path);

    // In-place access to the existing files of the folder open as dirfd (the
    // digest rewrite). A table that leaves these null gets the real ones.
    // A descriptor of name for reading, or for reading and writing: only a
    // regular file, never through a symbolic link; nothing is created or
    // truncated. st receives the status of the file opened.
    int (*openReadAt)(void* context, int dirfd, const char* name, struct stat* st) = nullptr;
    int (*openReadWriteAt)(void* context, int dirfd, const char* name, struct stat* st) = nullptr;
    ssize_t (*readAt)(void* context, int fd, void* buffer, size_t size, off_t offset) = nullptr;
    ssize_t (*writeAt)(void* context, int fd, const void* buffer, size_t size, off_t offset) = nullptr;
    // Makes everything written to the file system that holds fd durable.
    int (*syncFileSystem)(void* context, int fd) = nullptr;
    // Begins reading the first and last endBytes of the file behind fd (of
    // size), so that the reads of many files reach the device together.
    int (*readAhead)(void* context, int fd, off_t size, off_t endBytes) = nullptr;
    // Drops the cached pages of the file behind fd, so that the next read
    // comes from the device, and begins reading back the same bytes. Only
    // clean pages go: call it after a sync.
    int (*dropCachedPages)(void* context, int fd, off_t size, off_t endBytes) = nullptr;

    // A descriptor of its own for reading the file open as fd, from its start
    // (a source the caller opened and checked). Null: the real one.
    int (*reopenRead)(void* context, int fd) = nullptr;
};

// The real files.
const CryptFileOps* realCryptFileOps();
