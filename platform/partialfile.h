#pragma once
// Files under construction. Whatever the program writes (containers, decrypted
// files) is first written under a temporary name in the folder of its
// destination, locked while it is written, synced, and only then moved to its
// final name without replacing anything. A kill at any moment therefore leaves
// the old state or the new one, plus at most a temporary that nobody holds.
// Plain C++; failures return -1 with errno set.
#include <string>
#include <sys/types.h>

namespace platform {

// True when fileName (a name, not a path) has the program's temporary pattern,
// ".~quorlsafe-XXXXXX.part" with six letters or digits. Listings skip these.
bool isPartialName(const char* fileName);

// A fresh name of that pattern, for a temporary made by the caller itself.
std::string newPartialName();

// The process's umask, read without changing it where the system tells it.
mode_t currentUmask();

// Gives the file open as fd the permission bits mode. A volume that keeps no
// modes (it refuses or ignores them: ENOSYS, EPERM, EOPNOTSUPP) counts as
// done. False with errno.
bool giveModeWhereKept(int fd, mode_t mode);

// Creates a new, empty temporary beside destPath (O_CREAT|O_EXCL, close-on-exec,
// opened for writing), owner-only while nobody holds it, and takes an exclusive
// flock on it without waiting, held until the descriptor is closed; only then
// it gets the permission bits mode minus the umask. One that someone else
// locked first is left for another name. Returns the descriptor and stores the
// temporary's path in partialPath. Does not look at destPath itself.
int createPartial(const char* destPath, std::string& partialPath, mode_t mode = 0666);

// Makes the temporary durable and gives it its final name: fsync, close, move
// to destPath without replacing anything, fsync of the folder. The lock is kept
// until the move is done. Always consumes fd. On failure the file is not at
// destPath (errno EEXIST: destPath exists and was left alone); it is still at
// partialPath unless the failure came after the move, when it is removed.
int commitPartial(int fd, const char* partialPath, const char* destPath);

// Closes fd when it is not negative and deletes the temporary.
void discardPartial(int fd, const char* partialPath);

// Moves from to to without replacing an existing to (EEXIST). Falls back to a
// hard link plus unlink, then to a checked rename, where the file system does
// not offer an atomic no-replace move.
int renameNoReplace(const char* from, const char* to);

// Deletes the temporaries in folder that no process holds locked (left by a
// process that died while writing). Other files, and temporaries still being
// written, are not touched. Returns how many were deleted, -1 when the folder
// cannot be read.
int removeStalePartials(const char* folder);
// The same in the folder open as folderFd (which stays open): nothing that
// renames the folder's path meanwhile can lead the sweep elsewhere.
int removeStalePartials(int folderFd);

} // namespace platform
