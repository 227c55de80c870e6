#pragma once
// The drive's encrypted folder, reached from the drive one name at a time
// without following a link: "Quorl", then "encrypt". Whoever can write the
// drive may put a link or a file at either name, or swap a folder for a link
// after it was looked at; everything the program does in the folder goes
// through the descriptor opened here (or a path built from it), never
// through its path resolved again. A path built from it
// ("/proc/self/fd/N/name") needs /proc; a walk for such paths is refused,
// with a reason, where start-up found that they do not resolve. Plain C++.
#include "platform/fileio.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace platform {

enum class FolderUse { Open, Create };

// Whether the caller builds paths inside the folder (pathOf) or works
// through its descriptor alone.
enum class FolderPaths { NotNeeded, Needed };

enum class FolderFault {
    None,
    Missing,    // Open only: a name is not there
    NotAFolder, // a link, a file or anything else but a real folder
    DriveGone,  // the drive is missing or on another device than at start-up
    Failed,     // a system call failed (error holds errno), a sync included
    NoPaths,    // FolderPaths::Needed only: paths built from a descriptor do not resolve (no /proc)
};

class EncryptedFolder
{
public:
    EncryptedFolder() = default;
    EncryptedFolder(EncryptedFolder&&) = default;
    EncryptedFolder& operator=(EncryptedFolder&&) = default;

    bool isOpen() const { return m_fd.isValid(); }
    explicit operator bool() const { return isOpen(); }
    int fd() const { return m_fd.get(); }
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }
    FolderFault fault() const { return m_fault; }
    int error() const { return m_error; }
    // The path the refusal is about: the drive, its Quorl or Quorl/encrypt.
    const std::string& where() const { return m_where; }

    // A path to name inside the open folder that no later change of the
    // drive's names can redirect ("/proc/self/fd/N/name"); an empty name
    // gives the folder itself. Valid while this object lives.
    std::string pathOf(const char* name) const;
    // True when path names this folder (same device and inode).
    bool isAt(const char* path) const;
    void close();

private:
    friend EncryptedFolder openEncryptedFolder(const char* drive, FolderUse use, FolderPaths paths);
    FileDescriptor m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    FolderFault m_fault = FolderFault::None;
    int m_error = 0;
    std::string m_where;
};

// Opens drive/Quorl/encrypt. The drive itself may be reached through a link
// (a mount point may be one); Quorl and encrypt never are. Under Create a
// missing one is made (mode 0777 minus the umask) and synced into its
// parent before the walk goes on; a sync that fails fails the walk and the
// folder just made goes again. Under FolderPaths::Needed the walk is
// refused (NoPaths, nothing made) when checkFolderPaths found that paths
// built from a descriptor do not resolve.
EncryptedFolder openEncryptedFolder(const char* drive, FolderUse use, FolderPaths paths = FolderPaths::NotNeeded);

// Start-up checks once that a path built from an open folder's descriptor
// names that folder. Empty when it does; else the one line that says why
// not (it names /proc), and every later walk under FolderPaths::Needed is
// refused. Not checked: such paths count as resolving.
std::string checkFolderPaths();

// The one line that says why a walk was refused.
std::string folderFaultText(const EncryptedFolder& folder);

// The encrypted folder of drive open for a listing of its own: the walk
// under Open. Invalid (errno set) where the walk fails.
FileDescriptor openListedFolder(const char* drive);

// Start-up notes the device of the drive; every later walk checks that the
// drive is still on it, so that a stick pulled while its mount point stays
// never gets its folders on the computer's own disk. Nothing noted: no check.
void noteDriveDevice(const char* drive);
void forgetDriveDevice();
// True when nothing is noted or drive is on the noted device (and was not
// found gone since).
bool driveOnNotedDevice(const char* drive);
// True from the walk that found the drive off its noted device until a walk
// takes it again.
bool driveGone();

// What the program holds on the drive (its lock), so that a pulled stick's
// mount can go and the stick plugged back in is used again. letGo runs once,
// in the first walk that finds the drive gone. takeAgain runs in each later
// walk that finds the drive folder the root of a mount: drive names that
// mount (a path valid during the call); true when it holds the same drive
// and that was taken, which the walk then notes and goes on in. Both run on
// the walking thread, one at a time. Empty functions: nothing is held, and a
// drive once gone stays gone.
struct DriveHold
{
    std::function<void()> letGo;
    std::function<bool(const char* drive)> takeAgain;
};
void setDriveHold(DriveHold hold);

// Test seams. The walk hook runs after a walk succeeded and before the
// caller uses the folder; an empty function restores the real behaviour.
// Unlike the layer's tables of calls it is a function object: a case hands
// it what it swaps and may clear it from inside itself while listing
// threads walk too, so each walk runs a copy taken under a lock.
// The sync of a parent that just got a new folder is the folder sync's own
// seam (setFolderSyncSeamForTesting).
void setFolderWalkHookForTesting(std::function<void()> hook);
// Where paths built from a descriptor start ("/proc" unless set; empty
// restores it), to stand for a system without /proc. Forgets the last check.
void setProcFolderForTesting(const std::string& folder);

} // namespace platform
