/*
 * Sorts the file system under a path into Other, Fat or ExFat, and checks file names and sizes
 * against that family. volumeTypeOf starts from the statfs type number, and only a FUSE volume
 * goes further. For that it finds the mountinfo line of the path's device (findMount,
 * parseMountInfoLine) and reads the family from the line's type, subtype or source. When those
 * name none, it reads the boot sector of the mounted device or image, and last what udev or blkid
 * recorded of the device. The mount table path and the database locations are process-wide and
 * only the test setters change them; the database pair is guarded by a mutex and copied before
 * use.
 */
#include "platform/volumetype.h"

#include "platform/fdutil.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Compared with statfs f_type in volumeTypeOf; only the FUSE value leads on to the mount table.
constexpr unsigned long kFatMagic = 0x4d44;
constexpr unsigned long kExFatMagic = 0x2011BAB0;
constexpr unsigned long kFuseMagic = 0x65735546;

// Null means the real mount table; an atomic, so a test may swap it while another thread reads it.
std::atomic<const char*> g_mountInfoPath {nullptr};

// The mount table writes a space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only \0oo to \3oo with octal digits is decoded, which keeps the value below 256;
        // "a\040b" becomes "a b", while a lone or short backslash is copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            // Three octal digits weigh 64, 8 and 1: "\134" gives 1*64 + 3*8 + 4 = 92, a backslash.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// ASCII only, so the result does not depend on the locale; bytes of multibyte characters pass
// unchanged.
std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Matching ignores case, so "ExFAT" from a database line and "exfat" from a mount type agree; an
// empty name gives Other.
VolumeFamily familyOfName(const std::string& name)
{
    const std::string n = lower(name);
    if (n == "exfat" || n == "exfat-fuse")
        return VolumeFamily::ExFat;
    if (n == "fusefat" || n == "vfat" || n == "fat" || n == "msdos" || n == "fat12" || n == "fat16" || n == "fat32")
        return VolumeFamily::Fat;
    return VolumeFamily::Other;
}

// Compares each line's major:minor with the st_dev of the path, so a bind mount or a second mount
// point of the same device also matches.
bool findMount(dev_t device, MountEntry& found)
{
    const char* path = g_mountInfoPath.load();
    std::ifstream table(path ? path : "/proc/self/mountinfo");
    // An unreadable table leaves found untouched and reports no mount.
    if (!table)
        return false;
    bool any = false;
    std::string line;
    MountEntry entry;
    while (std::getline(table, line)) {
        // Several mounts of one device share its super block: any will do,
        // the last (the newest) is kept.
        if (parseMountInfoLine(line, entry) && makedev(entry.major, entry.minor) == device) {
            found = entry;
            any = true;
        }
    }
    return any;
}

// Where an ordinary user learns a device's file system: udev's entry for
// the device, then blkid's caches.
constexpr const char* kUdevData = "/run/udev/data";
// Read in this order, and the first one that knows the device wins.
const std::vector<std::string> kBlkidCaches {"/run/blkid/blkid.tab", "/etc/blkid.tab"};
std::mutex g_databaseMutex;
// Both are copied under g_databaseMutex in familyOfDeviceDatabase and replaced under it by
// setDeviceDatabasesForTesting.
std::string g_udevFolder = kUdevData;
std::vector<std::string> g_blkidCaches = kBlkidCaches;

// The value of attribute in a blkid cache line ("<device DEVNO=\"0x0700\"
// TYPE=\"exfat\">/dev/loop0</device>"); false when the line has none.
bool blkidAttribute(const std::string& line, const char* attribute, std::string& value)
{
    const std::string key = std::string(" ") + attribute + "=\"";
    const std::size_t tagEnd = line.find('>');
    const std::size_t at = line.find(key);
    // A key found only after the first '>' lies in the element's text, not in its attributes, so
    // it is ignored.
    if (at == std::string::npos || (tagEnd != std::string::npos && at > tagEnd))
        return false;
    const std::size_t begin = at + key.size();
    // A value without its closing quote counts as absent rather than running to the line's end.
    const std::size_t end = line.find('"', begin);
    if (end == std::string::npos)
        return false;
    value = line.substr(begin, end - begin);
    return true;
}

// The file system type udev noted for the block device major:minor; empty
// when its database has no entry or no type.
std::string udevType(const std::string& folder, unsigned major, unsigned minor)
{
    // udev names each block device's record "b<major>:<minor>", so major 7, minor 0 opens
    // ".../b7:0"; a missing file yields no lines and so an empty type.
    std::ifstream entry(folder + "/b" + std::to_string(major) + ":" + std::to_string(minor));
    std::string line;
    static const std::string kKey = "E:ID_FS_TYPE=";
    while (std::getline(entry, line)) {
        // Only a line that starts with the key counts; the rest of the line is the type as
        // written.
        if (line.compare(0, kKey.size(), kKey) == 0)
            return line.substr(kKey.size());
    }
    return std::string();
}

// The same from a blkid cache, matched by device number, not by name.
std::string blkidType(const std::string& cache, dev_t device)
{
    std::ifstream table(cache);
    std::string line;
    while (std::getline(table, line)) {
        std::string number;
        std::string type;
        if (line.compare(0, 8, "<device ") != 0 || !blkidAttribute(line, "DEVNO", number)
            || !blkidAttribute(line, "TYPE", type))
            continue;
        char* end = nullptr;
        errno = 0;
        // Base 0 takes the "0x0700" form as hex and a plain number as decimal; the number must
        // fill the whole field, with no overflow, to count.
        const unsigned long long value = std::strtoull(number.c_str(), &end, 0);
        if (errno == 0 && end && *end == '\0' && end != number.c_str() && dev_t(value) == device)
            return type;
    }
    return std::string();
}

// What the system's databases say of the block device major:minor, for a
// user who may not read the device itself.
VolumeFamily familyOfDeviceDatabase(unsigned major, unsigned minor)
{
    std::string udevFolder;
    std::vector<std::string> caches;
    {
        // The paths are copied out so that the files are read without holding the lock.
        std::lock_guard<std::mutex> lock(g_databaseMutex);
        udevFolder = g_udevFolder;
        caches = g_blkidCaches;
    }
    std::string type = udevType(udevFolder, major, minor);
    // blkid is asked only while udev gave no type, and stops at the first cache that knows the
    // device.
    for (std::size_t i = 0; type.empty() && i < caches.size(); ++i)
        type = blkidType(caches[i], makedev(major, minor));
    return familyOfName(type);
}

// The boot sector of what a FUSE volume was mounted from: the block device
// of a "fuseblk" mount (only while its source still names that device), the
// image file of any other. Looked at before it is opened, so that no other
// device is ever opened. False when it cannot be read.
bool readSourceBootSector(const MountEntry& entry, bool block, unsigned char (&sector)[512])
{
    // A relative or empty source (a FUSE daemon name, say) names no file to look at.
    if (entry.source.empty() || entry.source[0] != '/')
        return false;
    struct stat named = {};
    if (::stat(entry.source.c_str(), &named) != 0)
        return false;
    // A block source must be the very device that is mounted (same major:minor); any other source
    // must be a regular file.
    if (block ? !S_ISBLK(named.st_mode) || named.st_rdev != makedev(entry.major, entry.minor) : !S_ISREG(named.st_mode))
        return false;
    const int fd = ::open(entry.source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened = {};
    // fstat on the opened descriptor must show the same file as the earlier stat; a path replaced
    // between the two calls is not read. Exactly 512 bytes from offset 0 are needed.
    const bool read = ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino
        && opened.st_rdev == named.st_rdev && ::pread(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector);
    // Closes without changing errno, so a failure seen earlier is not masked by close.
    closeKeepingErrno(fd);
    return read;
}

VolumeFamily familyOfSource(const MountEntry& entry, bool block)
{
    unsigned char sector[512];
    // The sector on the medium decides first; the databases are only asked for a block device that
    // could not be read.
    if (readSourceBootSector(entry, block, sector))
        return familyOfBootSector(sector, sizeof sector);
    // Only root may read a device: an ordinary user asks what the system
    // noted of it.
    return block ? familyOfDeviceDatabase(entry.major, entry.minor) : VolumeFamily::Other;
}

} // namespace

// Fields split on single spaces, so escaped names keep their spaces as \040 until unescaped.
bool parseMountInfoLine(const std::string& line, MountEntry& entry)
{
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // The optional fields start at index 6 and end at a lone "-"; the type and source are the two
    // fields after it.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    // Needs at least the six fixed fields and two fields after the dash; a line without a dash
    // leaves dash at size() and fails here.
    if (fields.size() < 6 || dash + 2 >= fields.size())
        return false;
    unsigned major = 0, minor = 0;
    char tail = 0;
    // %c catches anything after minor: "8:1" gives 2 matches and is taken, "8:1x" gives 3 and is
    // refused.
    if (std::sscanf(fields[2].c_str(), "%u:%u%c", &major, &minor, &tail) != 2)
        return false;
    entry.major = major;
    entry.minor = minor;
    entry.mountPoint = unescape(fields[4]);
    entry.type = unescape(fields[dash + 1]);
    entry.source = unescape(fields[dash + 2]);
    return true;
}

VolumeFamily familyOfFuseMount(const MountEntry& entry)
{
    // For "fuseblk.exfat" the subtype "exfat" gives ExFat; a plain "fuseblk" has no dot and goes
    // straight to the source.
    const std::size_t dot = entry.type.find('.');
    if (dot != std::string::npos) {
        const VolumeFamily bySubtype = familyOfName(entry.type.substr(dot + 1));
        if (bySubtype != VolumeFamily::Other)
            return bySubtype;
    }
    // Some FUSE drivers put their own name in the source field ("fusefat"), which familyOfName
    // knows.
    return familyOfName(entry.source);
}

VolumeFamily familyOfBootSector(const unsigned char* sector, std::size_t length)
{
    // Anything shorter than one sector or without the 0x55 0xAA closing bytes is no boot sector.
    if (!sector || length < 512 || sector[510] != 0x55 || sector[511] != 0xAA)
        return VolumeFamily::Other;
    const auto says = [sector](std::size_t at, const char* text) {
        return std::memcmp(sector + at, text, std::strlen(text)) == 0;
    };
    // The exFAT and NTFS names sit at offset 3; NTFS is tested before the FAT names so that it is
    // known as Other.
    if (says(3, "EXFAT   "))
        return VolumeFamily::ExFat;
    if (says(3, "NTFS    "))
        return VolumeFamily::Other;
    // The FAT32 name sits at offset 82; FAT12, FAT16 and the plain name sit at offset 54.
    if (says(82, "FAT32   ") || says(54, "FAT12   ") || says(54, "FAT16   ") || says(54, "FAT     "))
        return VolumeFamily::Fat;
    return VolumeFamily::Other;
}

VolumeType volumeTypeOf(const char* path)
{
    VolumeType type;
    struct statfs fs;
    // A failed statfs leaves known false and family Other.
    if (!path || ::statfs(path, &fs) != 0)
        return type;
    type.known = true;
    type.magic = static_cast<unsigned long>(fs.f_type);
    switch (type.magic) {
    case kFatMagic:
        type.family = VolumeFamily::Fat;
        return type;
    case kExFatMagic:
        type.family = VolumeFamily::ExFat;
        return type;
    case kFuseMagic:
        break;
    default:
        return type;
    }
    // From here on a FUSE volume is at least marked fuse, even when its mount line cannot be
    // found.
    type.fuse = true;
    struct stat st;
    MountEntry mount;
    if (::stat(path, &st) != 0 || !findMount(st.st_dev, mount))
        return type;
    // Both plain "fuseblk" and a subtyped "fuseblk.xxx" count as block-backed; "fuse.sshfs" does
    // not.
    type.fuseBlock = mount.type == "fuseblk" || mount.type.compare(0, 8, "fuseblk.") == 0;
    type.family = familyOfFuseMount(mount);
    if (type.family == VolumeFamily::Other)
        type.family = familyOfSource(mount, type.fuseBlock);
    return type;
}

std::size_t utf16Length(const std::string& name)
{
    std::size_t units = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four; any other byte gives 0.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A sequence cut short by the end of the name counts as invalid.
        bool valid = len != 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (s[i + k] & 0xC0) == 0x80;
        if (!valid) {
            // An invalid lead byte or a bad continuation costs one unit and only one byte, so
            // scanning resumes at the next byte.
            ++units;
            ++i;
            continue;
        }
        // Four-byte sequences lie beyond the BMP and need a surrogate pair: "é" (2 bytes) counts 1
        // unit, a 4-byte emoji counts 2.
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

NameRefusal nameRefusal(VolumeFamily family, const std::string& name)
{
    // Other never refuses, whatever the name holds.
    if (family == VolumeFamily::Other)
        return NameRefusal::None;
    for (const char c : name) {
        // Control bytes are tested first, so a NUL inside the name never reaches strchr, which
        // would match the string's terminator.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*:<>?|\\", c))
            return NameRefusal::Character;
    }
    // The limit is counted in UTF-16 units, not in bytes: 255 two-byte letters are 510 bytes but
    // only 255 units and pass.
    return utf16Length(name) > 255 ? NameRefusal::Length : NameRefusal::None;
}

std::uint64_t largestFile(VolumeFamily family)
{
    // For Fat: 4294967295 bytes, one byte below 4 GiB. ExFat and Other get no limit of their own.
    return family == VolumeFamily::Fat ? UINT64_C(0xFFFFFFFF) : UINT64_MAX;
}

bool fitsInOneFile(VolumeFamily family, std::uint64_t bytes)
{
    return bytes <= largestFile(family);
}

void setMountInfoPathForTesting(const char* path)
{
    g_mountInfoPath.store(path);
}

void setDeviceDatabasesForTesting(const char* udevFolder, const char* blkidCache)
{
    std::lock_guard<std::mutex> lock(g_databaseMutex);
    g_udevFolder = udevFolder ? udevFolder : kUdevData;
    // Null restores both real caches in their order; a path replaces them with that one cache
    // alone.
    g_blkidCaches = blkidCache ? std::vector<std::string> {blkidCache} : kBlkidCaches;
}

} // namespace platform
