#include "platform/encryptedfolder.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<bool> g_driveNoted {false};
std::atomic<dev_t> g_driveDevice {0};
std::atomic<bool> g_driveGone {false};
// Guards the hold, and the going and the coming back of the drive.
std::mutex g_driveMutex;
DriveHold g_driveHold;

// Whether paths built from a descriptor resolve: unknown until checked.
enum class PathsCheck { Unchecked, Resolve, DoNotResolve };
std::atomic<PathsCheck> g_pathsCheck {PathsCheck::Unchecked};

std::mutex g_seamMutex;
std::string g_procFolder = "/proc";
std::function<void()> g_walkHook;

std::function<void()> walkHook()
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    return g_walkHook;
}

std::string procFolder()
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    return g_procFolder;
}

std::string joined(const std::string& folder, const char* name)
{
    return folder == "/" ? folder + name : folder + "/" + name;
}

// An empty drive stands for the root.
const char* driveOrRoot(const char* drive)
{
    return drive && *drive ? drive : "/";
}

// True when the folder open as fd is the root of a mount: a stick mounted
// at the drive folder again, not the bare folder its mount point leaves.
bool isMountRoot(int fd)
{
    struct statx sx = {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &sx) == 0
        && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: a mount root lies on another device than its parent,
    // or is its own parent.
    struct stat self = {};
    struct stat parent = {};
    return ::fstat(fd, &self) == 0 && ::fstatat(fd, "..", &parent, 0) == 0
        && (self.st_dev != parent.st_dev || self.st_ino == parent.st_ino);
}

// Whether the drive, open as fd with the status st, is the drive the
// program holds. The first walk that finds it off its noted device lets go
// of what is held there; a later one that finds a mount at the drive folder
// asks whether it holds the same drive, and takes that one from then on.
// Until it is let go, the old mount keeps its device number from being
// given to another, so a mount with the noted number is still the drive.
bool driveHeld(int fd, const struct stat& st)
{
    if (!g_driveNoted.load() || (!g_driveGone.load() && st.st_dev == g_driveDevice.load()))
        return true;
    std::lock_guard<std::mutex> lock(g_driveMutex);
    if (!g_driveGone.load()) {
        if (st.st_dev == g_driveDevice.load())
            return true;
        g_driveGone = true;
        if (g_driveHold.letGo)
            g_driveHold.letGo();
    }
    if (!g_driveHold.takeAgain || !isMountRoot(fd))
        return false;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (!g_driveHold.takeAgain(path.c_str()))
        return false;
    g_driveDevice = st.st_dev;
    g_driveGone = false;
    return true;
}

} // namespace

std::string EncryptedFolder::pathOf(const char* name) const
{
    std::string path = procFolder() + "/self/fd/" + std::to_string(m_fd.get());
    if (name && *name)
        path.append("/").append(name);
    return path;
}

bool EncryptedFolder::isAt(const char* path) const
{
    struct stat st = {};
    return isOpen() && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == m_device && st.st_ino == m_inode;
}

void EncryptedFolder::close()
{
    m_fd.reset();
}

EncryptedFolder openEncryptedFolder(const char* drive, FolderUse use, FolderPaths paths)
{
    EncryptedFolder result;
    const auto refuse = [&result](FolderFault fault, int error, const std::string& where) {
        result.m_fd.reset();
        result.m_fault = fault;
        result.m_error = error;
        result.m_where = where;
        return std::move(result);
    };
    const std::string root = driveOrRoot(drive);
    if (paths == FolderPaths::Needed && g_pathsCheck.load() == PathsCheck::DoNotResolve)
        return refuse(FolderFault::NoPaths, ENOENT, joined(joined(root, "Quorl"), "encrypt"));
    FileDescriptor parent = openFolder(root.c_str());
    struct stat st = {};
    if (!parent || ::fstat(parent.get(), &st) != 0)
        return refuse(FolderFault::DriveGone, errno, root);
    if (!driveHeld(parent.get(), st))
        return refuse(FolderFault::DriveGone, 0, root);

    std::string parentPath = root;
    for (const char* name : {"Quorl", "encrypt"}) {
        const std::string path = joined(parentPath, name);
        FileDescriptor child = openSubfolderAt(parent.get(), name);
        if (!child && errno == ENOENT && use == FolderUse::Create) {
            // A folder whose name the parent's sync did not keep is removed again.
            const FolderMade made = makeSyncedFolderAt(parent.get(), name, UnsyncedFolder::Remove);
            if (made == FolderMade::Unsynced || (made == FolderMade::No && errno != EEXIST))
                return refuse(FolderFault::Failed, errno, path);
            child = openSubfolderAt(parent.get(), name);
        }
        if (!child) {
            const int error = errno;
            if (error == ENOENT)
                return refuse(FolderFault::Missing, error, path);
            if (error == ELOOP || error == ENOTDIR)
                return refuse(FolderFault::NotAFolder, error, path);
            return refuse(FolderFault::Failed, error, path);
        }
        parent = std::move(child);
        parentPath = path;
    }
    if (::fstat(parent.get(), &st) != 0)
        return refuse(FolderFault::Failed, errno, parentPath);
    result.m_fd = std::move(parent);
    result.m_device = st.st_dev;
    result.m_inode = st.st_ino;
    result.m_where = parentPath;
    if (const auto hook = walkHook())
        hook();
    return result;
}

std::string folderFaultText(const EncryptedFolder& folder)
{
    const std::string& where = folder.where();
    switch (folder.fault()) {
    case FolderFault::None:
        return "encrypted folder " + where + " open";
    case FolderFault::Missing:
        return "encrypted folder missing: " + where + " is not there";
    case FolderFault::NotAFolder:
        return "encrypted folder refused: " + where + " is a link or not a folder";
    case FolderFault::DriveGone:
        return "drive " + where + " is gone (not the device it was at start-up): nothing was created";
    case FolderFault::NoPaths:
        return "encrypted folder " + where + " not used: paths inside it (" + procFolder()
            + "/self/fd/N/name) do not resolve, /proc is not mounted";
    case FolderFault::Failed:
        break;
    }
    return "encrypted folder " + where + " cannot be made: " + std::strerror(folder.error());
}

FileDescriptor openListedFolder(const char* drive)
{
    EncryptedFolder folder = openEncryptedFolder(drive, FolderUse::Open, FolderPaths::NotNeeded);
    if (!folder) {
        errno = folder.fault() == FolderFault::Missing ? ENOENT : (folder.error() ? folder.error() : ENOTDIR);
        return FileDescriptor();
    }
    return openFolderAgain(folder.fd());
}

std::string checkFolderPaths()
{
    // Any folder will do: the root is always there.
    const FileDescriptor root = openFolder("/");
    const std::string path = procFolder() + "/self/fd/" + std::to_string(root.get());
    struct stat opened = {};
    struct stat named = {};
    const bool resolve = root && ::fstat(root.get(), &opened) == 0 && ::stat(path.c_str(), &named) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    g_pathsCheck = resolve ? PathsCheck::Resolve : PathsCheck::DoNotResolve;
    if (resolve)
        return std::string();
    return "paths inside an open folder (" + procFolder()
        + "/self/fd/N/name) do not resolve: /proc is not mounted; encryption and decryption fail until it is";
}

void noteDriveDevice(const char* drive)
{
    struct stat st = {};
    if (::stat(driveOrRoot(drive), &st) != 0)
        return;
    std::lock_guard<std::mutex> lock(g_driveMutex);
    g_driveDevice = st.st_dev;
    g_driveGone = false;
    g_driveNoted = true;
}

void forgetDriveDevice()
{
    std::lock_guard<std::mutex> lock(g_driveMutex);
    g_driveNoted = false;
    g_driveGone = false;
}

bool driveOnNotedDevice(const char* drive)
{
    if (!g_driveNoted.load())
        return true;
    struct stat st = {};
    return !g_driveGone.load() && ::stat(driveOrRoot(drive), &st) == 0 && st.st_dev == g_driveDevice.load();
}

bool driveGone()
{
    return g_driveNoted.load() && g_driveGone.load();
}

void setDriveHold(DriveHold hold)
{
    std::lock_guard<std::mutex> lock(g_driveMutex);
    g_driveHold = std::move(hold);
}

void setFolderWalkHookForTesting(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_walkHook = std::move(hook);
}

void setProcFolderForTesting(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        g_procFolder = folder.empty() ? std::string("/proc") : folder;
    }
    g_pathsCheck = PathsCheck::Unchecked;
}

} // namespace platform
