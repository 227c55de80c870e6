#include "platform/fileattr.h"

#include "platform/fdutil.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kStoredBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
const char kXattrName[] = "user.quorlsafe.attrib";

thread_local int t_lastError = 0;

int realFatGet(int fd, std::uint32_t* bits)
{
    __u32 value = 0;
    if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &value) != 0)
        return -1;
    *bits = value;
    return 0;
}

int realFatSet(int fd, std::uint32_t bits)
{
    __u32 value = bits;
    return ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &value);
}

const AttributeStore kRealStore = {realFatGet,     realFatSet,  ::lgetxattr, ::lsetxattr,
                                   ::lremovexattr, ::fgetxattr, ::fsetxattr, ::fremovexattr};
std::atomic<const AttributeStore*> g_testStore {nullptr};

const AttributeStore& store()
{
    const AttributeStore* s = g_testStore.load();
    return s ? *s : kRealStore;
}

bool notOffered(int error)
{
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// Volumes known to refuse the FAT ioctl while they keep extended attributes:
// the usual case, spared an open and an ioctl per call. A volume that stops
// keeping extended attributes is forgotten and asked again.
std::mutex g_devicesMutex;
std::vector<dev_t> g_xattrDevices;
// The device last found in the list, asked for every entry of a listing by
// several threads at once: answered without the lock. Stored as dev + 1, so
// that 0 says none.
std::atomic<std::uint64_t> g_lastXattrDevice {0};

bool knownXattrDevice(dev_t dev)
{
    if (g_lastXattrDevice.load(std::memory_order_acquire) == std::uint64_t(dev) + 1)
        return true;
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    for (dev_t d : g_xattrDevices) {
        if (d == dev) {
            g_lastXattrDevice.store(std::uint64_t(dev) + 1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void rememberXattrDevice(dev_t dev, bool keep)
{
    // Every read of a listing confirms the device it found: no lock for that.
    if (keep && g_lastXattrDevice.load(std::memory_order_acquire) == std::uint64_t(dev) + 1)
        return;
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    if (!keep && g_lastXattrDevice.load(std::memory_order_relaxed) == std::uint64_t(dev) + 1)
        g_lastXattrDevice.store(0, std::memory_order_release);
    for (auto it = g_xattrDevices.begin(); it != g_xattrDevices.end(); ++it) {
        if (*it == dev) {
            if (!keep)
                g_xattrDevices.erase(it);
            return;
        }
    }
    if (keep && g_xattrDevices.size() < 32)
        g_xattrDevices.push_back(dev);
}

// Volumes that keep neither the FAT bits nor extended attributes (exFAT
// through FUSE): a listing would make two failing calls per entry there. A
// device number is reused by the next volume mounted on it, so the answer
// is asked again after kBareSkips reads, and at every write.
constexpr int kBareSkips = 4096;
std::vector<dev_t> g_bareDevices;
std::atomic<std::uint64_t> g_lastBareDevice {0}; // dev + 1, 0: none
std::atomic<int> g_bareSkipsLeft {0};
std::atomic<bool> g_anyBareDevice {false}; // spares the lock where there is none

void forgetBareDeviceLocked(std::vector<dev_t>::iterator it)
{
    g_bareDevices.erase(it);
    g_anyBareDevice.store(!g_bareDevices.empty(), std::memory_order_relaxed);
}

bool knownBareDevice(dev_t dev)
{
    if (g_lastBareDevice.load(std::memory_order_acquire) == std::uint64_t(dev) + 1) {
        if (g_bareSkipsLeft.fetch_sub(1, std::memory_order_relaxed) > 0)
            return true;
        std::lock_guard<std::mutex> lock(g_devicesMutex);
        g_lastBareDevice.store(0, std::memory_order_release);
        for (auto it = g_bareDevices.begin(); it != g_bareDevices.end(); ++it) {
            if (*it == dev) {
                forgetBareDeviceLocked(it);
                break;
            }
        }
        return false;
    }
    if (!g_anyBareDevice.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    for (dev_t d : g_bareDevices) {
        if (d == dev) {
            g_bareSkipsLeft.store(kBareSkips, std::memory_order_relaxed);
            g_lastBareDevice.store(std::uint64_t(dev) + 1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void rememberBareDevice(dev_t dev, bool bare)
{
    if (!bare && !g_anyBareDevice.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    if (!bare && g_lastBareDevice.load(std::memory_order_relaxed) == std::uint64_t(dev) + 1)
        g_lastBareDevice.store(0, std::memory_order_release);
    for (auto it = g_bareDevices.begin(); it != g_bareDevices.end(); ++it) {
        if (*it == dev) {
            if (!bare)
                forgetBareDeviceLocked(it);
            return;
        }
    }
    if (bare && g_bareDevices.size() < 32) {
        g_bareDevices.push_back(dev);
        g_anyBareDevice.store(true, std::memory_order_relaxed);
    }
}

// NotTried: the entry is no regular file or folder, or could not be opened.
enum class Via { Fat, NotOffered, NotTried, Failed };

// What an attribute call works on: a path, or an entry already open (then
// path is null).
struct Target
{
    const char* path;
    int fd;
};

// The FAT ioctl, tried only on regular files and folders: opening anything
// else (a FIFO, a device) could block or have effects of its own.
Via fatAccess(const Target& target, const struct stat& st, std::uint32_t* bits, bool write)
{
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return Via::NotTried;
    const int fd =
        target.path ? ::open(target.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : target.fd;
    if (fd < 0)
        return Via::NotTried; // the extended attribute may still work
    // The read goes first even for a write: where it fails, the number may
    // mean something else to that file system, and nothing is set.
    std::uint32_t current = 0;
    int rc = store().fatGet(fd, &current);
    if (rc == 0) {
        if (write)
            rc = store().fatSet(fd, (*bits & kStoredBits) | (current & ~kStoredBits)); // folder, volume label
        else
            *bits = current;
    }
    if (target.path)
        closeKeepingErrno(fd);
    if (rc == 0)
        return Via::Fat;
    return notOffered(errno) ? Via::NotOffered : Via::Failed;
}

ssize_t xattrGet(const Target& target, void* buf, size_t size)
{
    if (target.path)
        return store().xattrGet(target.path, kXattrName, buf, size);
    if (store().fxattrGet)
        return store().fxattrGet(target.fd, kXattrName, buf, size);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", target.fd);
    return store().xattrGet(path, kXattrName, buf, size);
}

// The extended attribute: 0 with the stored bits (none stored: 0); -1 with errno.
int xattrRead(const Target& target, std::uint32_t* bits)
{
    char buf[16] = {};
    const ssize_t n = xattrGet(target, buf, sizeof buf - 1);
    if (n < 0 && errno != ENODATA)
        return -1;
    *bits = n > 0 ? static_cast<std::uint32_t>(std::strtoul(buf, nullptr, 10)) & kStoredBits : 0;
    return 0;
}

int xattrWrite(const Target& target, std::uint32_t bits)
{
    char fdPath[32];
    const char* path = target.path;
    const bool byFd = !path && store().fxattrSet && store().fxattrRemove;
    if (!path && !byFd) {
        std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", target.fd);
        path = fdPath;
    }
    if (bits == 0) {
        const int rc = byFd ? store().fxattrRemove(target.fd, kXattrName) : store().xattrRemove(path, kXattrName);
        return rc != 0 && errno == ENODATA ? 0 : rc;
    }
    char buf[16];
    const int len = std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(bits));
    return byFd ? store().fxattrSet(target.fd, kXattrName, buf, static_cast<size_t>(len), 0)
                : store().xattrSet(path, kXattrName, buf, static_cast<size_t>(len), 0);
}

// 0 with the bits read or written; -1 with errno. A volume that keeps them
// nowhere reads as nothing stored and takes a write without effect. Which
// way a device keeps them is learnt once: the FAT ioctl first, unless the
// device is known to keep the extended attribute.
int accessBits(const Target& target, const struct stat& st, std::uint32_t* bits, bool write)
{
    if (!write && knownBareDevice(st.st_dev)) {
        *bits = 0;
        return 0;
    }
    const bool skipFat = knownXattrDevice(st.st_dev);
    bool fatRefused = false; // by a regular file or folder of the volume
    if (!skipFat) {
        switch (fatAccess(target, st, bits, write)) {
        case Via::Fat:
            rememberBareDevice(st.st_dev, false);
            if (!write)
                *bits &= kStoredBits;
            return 0;
        case Via::Failed:
            return -1;
        case Via::NotOffered:
            fatRefused = true;
            break;
        case Via::NotTried:
            break;
        }
    }
    if ((write ? xattrWrite(target, *bits) : xattrRead(target, bits)) == 0) {
        rememberBareDevice(st.st_dev, false);
        rememberXattrDevice(st.st_dev, true);
        return 0;
    }
    if (errno == EOPNOTSUPP) {
        rememberXattrDevice(st.st_dev, false);
        if (skipFat)
            return accessBits(target, st, bits, write);
        // A link or a FIFO refuses user attributes on any volume.
        if (fatRefused)
            rememberBareDevice(st.st_dev, true);
        if (!write)
            *bits = 0;
        return 0;
    }
    return -1;
}

int readBits(const Target& target, const struct stat& st, std::uint32_t* bits)
{
    return accessBits(target, st, bits, false);
}

int writeBits(const Target& target, const struct stat& st, std::uint32_t bits)
{
    return accessBits(target, st, &bits, true);
}

// The stored bits plus the folder bit; kAttrNormal for none.
std::uint32_t attributesOf(const Target& target, const struct stat& st)
{
    std::uint32_t bits = 0;
    if (readBits(target, st, &bits) != 0)
        bits = 0;
    if (S_ISDIR(st.st_mode))
        bits |= kAttrDirectory;
    return bits ? bits : kAttrNormal;
}

} // namespace

std::uint32_t getAttributes(const char* path)
{
    struct stat st;
    if (!lstatPath(path, st)) {
        t_lastError = (!path || !*path) ? ENOENT : errno;
        return kInvalidAttributes;
    }
    return attributesOf(Target {path, -1}, st);
}

std::uint32_t getAttributesOf(int fd, const struct stat& st)
{
    // Only a regular file or a folder keeps the program's attributes (the
    // kernel keeps no user attribute on anything else).
    if (fd < 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrNormal;
    return attributesOf(Target {nullptr, fd}, st);
}

bool setAttributes(const char* path, std::uint32_t attrs)
{
    struct stat st;
    if (!lstatPath(path, st)) {
        t_lastError = (!path || !*path) ? ENOENT : errno;
        return false;
    }
    if (writeBits(Target {path, -1}, st, attrs & kStoredBits) != 0) {
        t_lastError = errno;
        return false;
    }
    return true;
}

bool setAttributesOf(int fd, const struct stat& st, std::uint32_t attrs)
{
    if (fd < 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        t_lastError = fd < 0 ? EBADF : EINVAL;
        errno = t_lastError;
        return false;
    }
    if (writeBits(Target {nullptr, fd}, st, attrs & kStoredBits) != 0) {
        t_lastError = errno;
        return false;
    }
    return true;
}

int lastAttributeError()
{
    return t_lastError;
}

bool volumeKeepsAttributes(const char* path)
{
    struct stat st;
    if (!lstatPath(path, st))
        return false;
    std::uint32_t bits = 0;
    if (!knownXattrDevice(st.st_dev) && fatAccess(Target {path, -1}, st, &bits, false) == Via::Fat)
        return true;
    char buf[16];
    return store().xattrGet(path, kXattrName, buf, sizeof buf) >= 0 || errno != EOPNOTSUPP;
}

void setAttributeStoreForTesting(const AttributeStore* s)
{
    g_testStore.store(s);
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    g_xattrDevices.clear();
    g_lastXattrDevice.store(0, std::memory_order_release);
    g_bareDevices.clear();
    g_anyBareDevice.store(false, std::memory_order_relaxed);
    g_lastBareDevice.store(0, std::memory_order_release);
}

} // namespace platform
