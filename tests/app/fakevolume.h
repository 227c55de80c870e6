#pragma once
// The volumes the attribute code meets, played through its test seam on the
// test's own (extended-attribute) volume: FAT, where the ioctl keeps the bits
// and no user attribute exists; a bare one that keeps neither (exFAT on many
// kernels, ramfs); and one whose attribute writes fail.
#include "platform/fileattr.h"

#include <QHash>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace fakevolume {

enum Kind { Fat, Bare, Failing };

inline QHash<quint64, std::uint32_t>& fatBits()
{
    static QHash<quint64, std::uint32_t> bits;
    return bits;
}
inline int& fatCalls()
{
    static int calls = 0;
    return calls;
}
inline int& writeFailures() // Failing: how many attribute writes fail (EIO)
{
    static int failures = 0;
    return failures;
}

inline int fatGet(int fd, std::uint32_t* bits)
{
    struct stat st;
    ++fatCalls();
    if (::fstat(fd, &st) != 0)
        return -1;
    // The kernel reports the folder bit too.
    *bits = fatBits().value(quint64(st.st_ino)) | (S_ISDIR(st.st_mode) ? 0x10u : 0u);
    return 0;
}
inline int fatSet(int fd, std::uint32_t bits)
{
    struct stat st;
    ++fatCalls();
    if (::fstat(fd, &st) != 0)
        return -1;
    fatBits().insert(quint64(st.st_ino), bits);
    return 0;
}
inline int noFat(int, std::uint32_t*)
{
    errno = ENOTTY;
    return -1;
}
inline int noFatSet(int, std::uint32_t)
{
    errno = ENOTTY;
    return -1;
}
inline ssize_t noXattrGet(const char*, const char*, void*, size_t)
{
    errno = EOPNOTSUPP;
    return -1;
}
inline int noXattrSet(const char*, const char*, const void*, size_t, int)
{
    errno = EOPNOTSUPP;
    return -1;
}
inline int noXattrRemove(const char*, const char*)
{
    errno = EOPNOTSUPP;
    return -1;
}
inline ssize_t emptyXattrGet(const char*, const char*, void*, size_t)
{
    errno = ENODATA;
    return -1;
}
inline int failingXattrSet(const char*, const char*, const void*, size_t, int)
{
    if (writeFailures() > 0) {
        --writeFailures();
        errno = EIO;
        return -1;
    }
    return 0;
}
inline int failingXattrRemove(const char* path, const char* name)
{
    return failingXattrSet(path, name, nullptr, 0, 0);
}

inline void use(Kind kind)
{
    static const platform::AttributeStore fat = {fatGet, fatSet, noXattrGet, noXattrSet, noXattrRemove};
    static const platform::AttributeStore bare = {noFat, noFatSet, noXattrGet, noXattrSet, noXattrRemove};
    static const platform::AttributeStore failing = {noFat, noFatSet, emptyXattrGet, failingXattrSet,
                                                     failingXattrRemove};
    fatBits().clear();
    fatCalls() = 0;
    platform::setAttributeStoreForTesting(kind == Fat ? &fat : kind == Bare ? &bare : &failing);
}

inline void restore()
{
    platform::setAttributeStoreForTesting(nullptr);
}

} // namespace fakevolume
