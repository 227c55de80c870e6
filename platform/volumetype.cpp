#include "platform/volumetype.h"

#include "platform/fdutil.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr unsigned long kFatMagic = 0x4d44;
constexpr unsigned long kExFatMagic = 0x2011BAB0;
constexpr unsigned long kFuseMagic = 0x65735546;

std::atomic<const char*> g_mountInfoPath {nullptr};

// The mount table writes a space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

VolumeFamily familyOfName(const std::string& name)
{
    const std::string n = lower(name);
    if (n == "exfat" || n == "exfat-fuse")
        return VolumeFamily::ExFat;
    if (n == "fusefat" || n == "vfat" || n == "fat" || n == "msdos" || n == "fat12" || n == "fat16" || n == "fat32")
        return VolumeFamily::Fat;
    return VolumeFamily::Other;
}

bool findMount(dev_t device, MountEntry& found)
{
    const char* path = g_mountInfoPath.load();
    std::ifstream table(path ? path : "/proc/self/mountinfo");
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

// The device a block-device FUSE volume was mounted from, read only when it
// still is that device.
VolumeFamily familyOfDevice(const MountEntry& entry)
{
    if (entry.source.empty() || entry.source[0] != '/')
        return VolumeFamily::Other;
    const int fd = ::open(entry.source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return VolumeFamily::Other;
    VolumeFamily family = VolumeFamily::Other;
    struct stat st;
    unsigned char sector[512];
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == makedev(entry.major, entry.minor)
        && ::pread(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector))
        family = familyOfBootSector(sector, sizeof sector);
    closeKeepingErrno(fd);
    return family;
}

} // namespace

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
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    if (fields.size() < 6 || dash + 2 >= fields.size())
        return false;
    unsigned major = 0, minor = 0;
    char tail = 0;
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
    const std::size_t dot = entry.type.find('.');
    if (dot != std::string::npos) {
        const VolumeFamily bySubtype = familyOfName(entry.type.substr(dot + 1));
        if (bySubtype != VolumeFamily::Other)
            return bySubtype;
    }
    return familyOfName(entry.source);
}

VolumeFamily familyOfBootSector(const unsigned char* sector, std::size_t length)
{
    if (!sector || length < 512 || sector[510] != 0x55 || sector[511] != 0xAA)
        return VolumeFamily::Other;
    const auto says = [sector](std::size_t at, const char* text) {
        return std::memcmp(sector + at, text, std::strlen(text)) == 0;
    };
    if (says(3, "EXFAT   "))
        return VolumeFamily::ExFat;
    if (says(3, "NTFS    "))
        return VolumeFamily::Other;
    if (says(82, "FAT32   ") || says(54, "FAT12   ") || says(54, "FAT16   ") || says(54, "FAT     "))
        return VolumeFamily::Fat;
    return VolumeFamily::Other;
}

VolumeType volumeTypeOf(const char* path)
{
    VolumeType type;
    struct statfs fs;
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
    type.fuse = true;
    struct stat st;
    MountEntry mount;
    if (::stat(path, &st) != 0 || !findMount(st.st_dev, mount))
        return type;
    type.fuseBlock = mount.type == "fuseblk" || mount.type.compare(0, 8, "fuseblk.") == 0;
    type.family = familyOfFuseMount(mount);
    if (type.family == VolumeFamily::Other && type.fuseBlock)
        type.family = familyOfDevice(mount);
    return type;
}

std::size_t utf16Length(const std::string& name)
{
    std::size_t units = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = len != 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (s[i + k] & 0xC0) == 0x80;
        if (!valid) {
            ++units;
            ++i;
            continue;
        }
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

NameRefusal nameRefusal(VolumeFamily family, const std::string& name)
{
    if (family == VolumeFamily::Other)
        return NameRefusal::None;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*:<>?|", c))
            return NameRefusal::Character;
    }
    return utf16Length(name) > 255 ? NameRefusal::Length : NameRefusal::None;
}

std::uint64_t largestFile(VolumeFamily family)
{
    return family == VolumeFamily::Fat ? UINT64_C(0xFFFFFFFF) : UINT64_MAX;
}

void setMountInfoPathForTesting(const char* path)
{
    g_mountInfoPath.store(path);
}

} // namespace platform
