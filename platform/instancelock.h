#pragma once
// The locks that keep one program per user and one per drive: a write lock
// of an open file description on the whole file, which only a descriptor
// open for writing can take and which the kernel lets go when its holder
// ends, however it ends. A file left behind, empty or by a killed holder,
// never counts as held, nor one that readers alone lock. Plain C++.
#include "platform/fileio.h"

#include <string>
#include <sys/types.h>

namespace platform {

class InstanceLock
{
public:
    // Unwritable: this process can neither open the file at name for
    // writing nor make one there, nor write anything else in the folder (a
    // read-only volume, no right to write the folder, no folder at all), so
    // nothing it does can disturb a holder. Forbidden: a file stands at name
    // that this process may not open for writing, although it may write in
    // the folder (errno says why).
    enum State { Taken, Held, Failed, Unwritable, Forbidden };
    // Whether the holder removes the file when it lets go.
    enum Lifetime { KeepFile, RemoveFile };

    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock on name in folder without waiting. The folder is opened
    // without following a link at its end; the file is made or opened for
    // writing, never through a link and without blocking, must be a regular
    // file and is given the permission bits mode. A file that only readers
    // lock is replaced by a new one at the same name. Held: another program
    // holds it. Failed: errno says why (ENOTDIR the folder is a link or no
    // folder; ELOOP a link at name, EISDIR a folder, EINVAL anything else that
    // is not a regular file).
    State take(const char* folder, const char* name, mode_t mode, Lifetime lifetime);
    // Lets go; under RemoveFile the file goes first, when name is still it.
    void release();
    bool isTaken() const { return m_file.isValid(); }

private:
    FileDescriptor m_folder;
    FileDescriptor m_file;
    std::string m_name;
    Lifetime m_lifetime = KeepFile;
};

// Test seam: opened runs once the lock file is open and before it is
// locked. Null restores the plain take.
struct InstanceLockSeam
{
    void (*opened)(void* context) = nullptr;
    void* context = nullptr;
};
void setInstanceLockSeamForTesting(const InstanceLockSeam* seam);

} // namespace platform
