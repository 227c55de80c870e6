#pragma once
// What kind of file system holds a path: the FAT family refuses some names
// and sizes that Linux file systems take, and a user-space volume may or may
// not see its every change pass through this kernel. Decided from statfs,
// and for a FUSE volume from the mount table (its type and subtype) and,
// where these name no family, from the boot sector of what it was mounted
// from (the device of a "fuseblk" volume, the image file of another); where
// only root may read the device, from what udev, then blkid, noted of it.
// Plain C++.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

enum class VolumeFamily {
    Other, // names and sizes as Linux takes them
    Fat,   // FAT12, FAT16, FAT32 (VFAT names): files below 4 GiB
    ExFat, // FAT names, no size limit of its own
};

struct VolumeType
{
    VolumeFamily family = VolumeFamily::Other;
    bool known = false;     // statfs answered
    bool fuse = false;      // a user-space file system
    bool fuseBlock = false; // ... over a block device ("fuseblk"): only this kernel changes it
    unsigned long magic = 0;
};

VolumeType volumeTypeOf(const char* path);

// One line of /proc/self/mountinfo, the fields that tell a volume's type.
struct MountEntry
{
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint; // unescaped
    std::string type;       // "fuseblk", "fuse.sshfs", "vfat", ...
    std::string source;     // unescaped
};
bool parseMountInfoLine(const std::string& line, MountEntry& entry);

// The family a FUSE mount's type or source names ("fuseblk.exfat",
// "fuse.fusefat", ...); Other when it names none.
VolumeFamily familyOfFuseMount(const MountEntry& entry);
// The family a boot sector (its first 512 bytes) says; Other when it says none.
VolumeFamily familyOfBootSector(const unsigned char* sector, std::size_t length);

// Why the family refuses the name of a file (UTF-8, no "/"): none, a
// character it cannot hold (" * : < > ? | \ and control characters), or a
// name longer than it can hold.
enum class NameRefusal { None, Character, Length };
NameRefusal nameRefusal(VolumeFamily family, const std::string& name);
// UTF-16 units of a UTF-8 name; a byte that starts no valid sequence counts as one.
std::size_t utf16Length(const std::string& name);

// The largest file the family holds.
std::uint64_t largestFile(VolumeFamily family);
// Whether one file of bytes fits on the family.
bool fitsInOneFile(VolumeFamily family, std::uint64_t bytes);

// Test seams: where the mount table is read from (null: /proc/self/mountinfo);
// udev's database folder (null: /run/udev/data) and the one blkid cache read
// (null: /run/blkid/blkid.tab, then /etc/blkid.tab).
void setMountInfoPathForTesting(const char* path);
void setDeviceDatabasesForTesting(const char* udevFolder, const char* blkidCache);

} // namespace platform
