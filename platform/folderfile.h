#pragma once
// A small file kept inside a folder of the drive that another user may
// control: the folder is opened once, without a link at its name, and every
// later step works on names inside that descriptor, so nothing swapped in
// by path can carry a read or a write elsewhere. Plain C++; failures leave
// errno set.
#include "platform/fileio.h"

#include <cstddef>
#include <sys/types.h>
#include <string>

namespace platform {

// The folder name inside the folder at parentPath (the parent reached as
// its path says), never through a link at name: ELOOP or ENOTDIR for a link
// or anything that is not a folder.
FileDescriptor openFolderAt(const char* parentPath, const char* name);

// Creates the folder name inside the folder at parentPath (permission bits
// 0777 minus the umask) and syncs the parent, so that the new name survives
// a power cut. False with errno when nothing was created (EEXIST: something
// stands there); *synced says whether the parent's sync succeeded.
bool createFolderAt(const char* parentPath, const char* name, bool* synced);

// The whole of the regular file name in the folder open as dirfd, neither
// through a link nor blocking on a FIFO. False with errno (ENOENT: none).
bool readFileAt(int dirfd, const char* name, std::string& bytes);

// Replaces name in the folder open as dirfd by the bytes given: they go to
// a new file made there (exclusively, never through a name already there,
// owner-only and locked without waiting), which gets the read and write bits
// of the regular file it replaces (those of a new file minus the umask when
// there is none; a volume that keeps no modes leaves it as it is) and is
// synced; it is then moved over name inside the same folder (a link planted
// at name is replaced itself, never written through), and the folder is
// synced. On failure the new file is gone and name is as it was. False with
// errno.
bool replaceFileAt(int dirfd, const char* name, const void* data, size_t size);

// Test seams of replaceFileAt: a hook at each stage and the new file's sync
// (the folder's is the folder sync's own seam).
enum class ReplaceStage {
    Begun,   // the folder is open; nothing is made yet
    Written, // the new file is complete and synced; not moved yet
};
struct ReplaceSeams
{
    void (*hook)(void* context, ReplaceStage stage) = nullptr;
    // As fsync, of the new file.
    int (*sync)(void* context, int fd) = nullptr;
    // As fchmod, on the new file.
    int (*chmod)(void* context, int fd, mode_t mode) = nullptr;
    void* context = nullptr;
};
// Null restores the real calls.
void setReplaceSeamsForTesting(const ReplaceSeams* seams);

} // namespace platform
