#pragma once
// File attributes (read-only, hidden, system) with the bit values the program
// stores and compares. Plain C++ so that the engine can use it too.
// The FAT attribute ioctl keeps them wherever the volume offers it; else a
// user extended attribute does. On a volume that keeps neither (exFAT on many
// kernels, ramfs) the calls succeed without effect: nothing can be hidden
// there, and nobody should wait for it. Failures return kInvalidAttributes /
// false with errno set.
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

enum : std::uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrNormal = 0x80,
};
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// The attributes of an existing path: the stored bits plus kAttrDirectory for
// a folder; kAttrNormal when nothing else is set. Symbolic links are read from
// their own entry and never followed.
std::uint32_t getAttributes(const char* path);

// The same for an entry already open (a regular file or a folder, see
// openEntryAt) with its status st: nothing is looked up by path again.
std::uint32_t getAttributesOf(int fd, const struct stat& st);

// Stores the read-only, hidden, system and archive bits of attrs (kAttrNormal
// alone clears them). Never creates a file and never changes permissions.
bool setAttributes(const char* path, std::uint32_t attrs);

// The same for an entry already open (a regular file or a folder, see
// openEntryAt) with its status st; anything else is refused (EINVAL).
bool setAttributesOf(int fd, const struct stat& st, std::uint32_t attrs);

// The error code of the last failed attribute call on this thread (errno).
int lastAttributeError();

// False when the volume holding path keeps neither the FAT attribute bits nor
// user extended attributes, so that setAttributes has no effect there.
bool volumeKeepsAttributes(const char* path);

// Test seam: the calls that reach the volume. Null restores the real ones.
struct AttributeStore
{
    // FAT_IOCTL_GET/SET_ATTRIBUTES on an open descriptor: 0, or -1 with errno
    // (ENOTTY, EINVAL or EOPNOTSUPP where the volume does not offer it).
    int (*fatGet)(int fd, std::uint32_t* bits);
    int (*fatSet)(int fd, std::uint32_t bits);
    // As lgetxattr, lsetxattr and lremovexattr.
    ssize_t (*xattrGet)(const char* path, const char* name, void* buf, size_t size);
    int (*xattrSet)(const char* path, const char* name, const void* buf, size_t size, int flags);
    int (*xattrRemove)(const char* path, const char* name);
    // As fgetxattr; a store that leaves it null is asked by path.
    ssize_t (*fxattrGet)(int fd, const char* name, void* buf, size_t size) = nullptr;
    // As fsetxattr and fremovexattr; a store that leaves either null is
    // asked by path.
    int (*fxattrSet)(int fd, const char* name, const void* buf, size_t size, int flags) = nullptr;
    int (*fxattrRemove)(int fd, const char* name) = nullptr;
};
void setAttributeStoreForTesting(const AttributeStore* store);

} // namespace platform
