#include "platform/fileattr.h"
#include "tests/support/fusevolume.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A volume that keeps the bits in the extended attribute until told that it
// no longer does; from then on only the FAT ioctl answers.
std::atomic<bool> g_xattrKept {true};
std::atomic<int> g_fatCalls {0};
std::atomic<int> g_xattrCalls {0};

int fatGet(int, std::uint32_t* bits)
{
    ++g_fatCalls;
    if (g_xattrKept) {
        errno = ENOTTY;
        return -1;
    }
    *bits = platform::kAttrSystem;
    return 0;
}

int fatSet(int, std::uint32_t)
{
    errno = ENOTTY;
    return -1;
}

ssize_t xattrGet(const char*, const char*, void* buf, size_t size)
{
    ++g_xattrCalls;
    if (!g_xattrKept) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const char stored[] = "2"; // hidden
    std::memcpy(buf, stored, std::min(size, sizeof stored - 1));
    return sizeof stored - 1;
}

int xattrSet(const char*, const char*, const void*, size_t, int)
{
    errno = EOPNOTSUPP;
    return -1;
}

int xattrRemove(const char*, const char*)
{
    errno = EOPNOTSUPP;
    return -1;
}

const platform::AttributeStore kStore = {fatGet, fatSet, xattrGet, xattrSet, xattrRemove};

// A volume that keeps the bits nowhere (exFAT through FUSE) until told that
// it keeps the extended attribute: every call counted.
std::atomic<bool> g_bareKeeps {false};
std::atomic<int> g_bareCalls {0};

int bareFatGet(int, std::uint32_t*)
{
    ++g_bareCalls;
    errno = ENOTTY;
    return -1;
}

ssize_t bareXattrGet(const char*, const char*, void*, size_t)
{
    ++g_bareCalls;
    errno = g_bareKeeps ? ENODATA : EOPNOTSUPP;
    return -1;
}

ssize_t bareFxattrGet(int, const char*, void*, size_t)
{
    ++g_bareCalls;
    errno = g_bareKeeps ? ENODATA : EOPNOTSUPP;
    return -1;
}

int bareXattrSet(const char*, const char*, const void*, size_t, int)
{
    ++g_bareCalls;
    errno = g_bareKeeps ? 0 : EOPNOTSUPP;
    return g_bareKeeps ? 0 : -1;
}

const platform::AttributeStore kBareStore = {bareFatGet,   fatSet,      bareXattrGet,
                                             bareXattrSet, xattrRemove, bareFxattrGet};

// The FAT attribute ioctls (the kernel's header names its bits like ours).
constexpr unsigned long kFatGetAttributes = _IOR('r', 0x10, std::uint32_t);
constexpr unsigned long kFatSetAttributes = _IOW('r', 0x11, std::uint32_t);

// The real calls, counted.
std::atomic<int> g_realCalls {0};

int countedFatGet(int fd, std::uint32_t* bits)
{
    ++g_realCalls;
    std::uint32_t value = 0;
    if (::ioctl(fd, kFatGetAttributes, &value) != 0)
        return -1;
    *bits = value;
    return 0;
}

int countedFatSet(int fd, std::uint32_t bits)
{
    ++g_realCalls;
    std::uint32_t value = bits;
    return ::ioctl(fd, kFatSetAttributes, &value);
}

ssize_t countedXattrGet(const char* path, const char* name, void* buf, size_t size)
{
    ++g_realCalls;
    return ::lgetxattr(path, name, buf, size);
}

ssize_t countedFxattrGet(int fd, const char* name, void* buf, size_t size)
{
    ++g_realCalls;
    return ::fgetxattr(fd, name, buf, size);
}

int countedXattrSet(const char* path, const char* name, const void* buf, size_t size, int flags)
{
    ++g_realCalls;
    return ::lsetxattr(path, name, buf, size, flags);
}

int countedXattrRemove(const char* path, const char* name)
{
    ++g_realCalls;
    return ::lremovexattr(path, name);
}

const platform::AttributeStore kCountedStore = {countedFatGet,   countedFatSet,      countedXattrGet,
                                                countedXattrSet, countedXattrRemove, countedFxattrGet};

int openEntry(const std::string& path, struct stat& st)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestFileAttr : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        platform::setAttributeStoreForTesting(nullptr);
        g_xattrKept = true;
        g_bareKeeps = false;
        g_bareCalls = 0;
        g_realCalls = 0;
    }

    // Set through the entry's own descriptor: the file opened gets the bits
    // even after another was put at its name, and the one there now keeps
    // none. Anything but a regular file or a folder is refused.
    void setThroughTheDescriptor()
    {
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/f")).toStdString();
        const std::string moved = (dir.path() + QStringLiteral("/moved")).toStdString();
        const int made = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(made >= 0);
        ::close(made);
        if (!platform::volumeKeepsAttributes(path.c_str()))
            QSKIP("the test folder's volume keeps no attributes");
        struct stat st;
        const int fd = openEntry(path, st);
        QVERIFY(fd >= 0);
        QVERIFY(::rename(path.c_str(), moved.c_str()) == 0);
        const int planted = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(planted >= 0);
        ::close(planted);

        const std::uint32_t bits = platform::kAttrReadOnly | platform::kAttrHidden;
        QVERIFY(platform::setAttributesOf(fd, st, bits));
        QCOMPARE(platform::getAttributes(moved.c_str()), bits);
        QCOMPARE(platform::getAttributes(path.c_str()), std::uint32_t(platform::kAttrNormal));
        QVERIFY(platform::setAttributesOf(fd, st, platform::kAttrNormal));
        QCOMPARE(platform::getAttributes(moved.c_str()), std::uint32_t(platform::kAttrNormal));
        struct stat fifo = st;
        fifo.st_mode = S_IFIFO | 0600;
        QVERIFY(!platform::setAttributesOf(fd, fifo, bits));
        QCOMPARE(platform::lastAttributeError(), EINVAL);
        ::close(fd);
    }

    // A volume that keeps neither is learnt once: a listing of it makes no
    // call per entry. The answer is asked again after a while (the device
    // number goes to the next volume mounted) and at a write, which then
    // finds the volume keeping the attribute.
    void bareVolumeLearnt()
    {
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/f")).toStdString();
        struct stat st;
        const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0 && ::fstat(fd, &st) == 0);
        platform::setAttributeStoreForTesting(&kBareStore);

        QCOMPARE(platform::getAttributesOf(fd, st), std::uint32_t(platform::kAttrNormal));
        QCOMPARE(g_bareCalls.load(), 2); // the FAT ioctl and the extended attribute
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(platform::getAttributesOf(fd, st), std::uint32_t(platform::kAttrNormal));
        QCOMPARE(platform::getAttributes(path.c_str()), std::uint32_t(platform::kAttrNormal));
        QCOMPARE(g_bareCalls.load(), 2);

        // Asked again within a few thousand reads.
        int reads = 0;
        while (g_bareCalls.load() == 2 && reads < 10000) {
            platform::getAttributesOf(fd, st);
            ++reads;
        }
        QCOMPARE(g_bareCalls.load(), 4);
        QVERIFY2(reads > 1000, qPrintable(QString::number(reads)));

        // A write always asks; a volume found keeping the attribute is
        // asked from then on.
        g_bareKeeps = true;
        QVERIFY(platform::setAttributes(path.c_str(), platform::kAttrHidden));
        const int afterWrite = g_bareCalls.load();
        QVERIFY(afterWrite > 4);
        platform::getAttributesOf(fd, st);
        QVERIFY(g_bareCalls.load() > afterWrite);
        ::close(fd);
    }

    // On a real exFAT stick through FUSE, the listing's attribute reads make
    // their two failing calls once, not per entry.
    void exfatFuseListingAsksOnce()
    {
        QTemporaryDir dir;
        const QString mountPoint = dir.path() + QStringLiteral("/m");
        QVERIFY(QDir().mkpath(mountPoint));
        const FuseVolume volume(FuseVolume::ExFat, dir.path(), mountPoint);
        QVERIFY2(volume.isMounted(), qPrintable(volume.error()));
        const int entries = 40;
        for (int i = 0; i < entries; ++i) {
            QFile file(mountPoint + QStringLiteral("/c%1.quorl").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        platform::setAttributeStoreForTesting(&kCountedStore);
        QVERIFY(!platform::volumeKeepsAttributes(mountPoint.toUtf8().constData()));
        g_realCalls = 0;
        for (int i = 0; i < entries; ++i) {
            struct stat st;
            const int fd = openEntry((mountPoint + QStringLiteral("/c%1.quorl").arg(i)).toStdString(), st);
            QVERIFY(fd >= 0);
            QCOMPARE(platform::getAttributesOf(fd, st), std::uint32_t(platform::kAttrNormal));
            ::close(fd);
        }
        QCOMPARE(g_realCalls.load(), 2);
    }

    // A device is asked the FAT way only until it is known to keep the
    // extended attribute, and again once it stops keeping it: also while
    // several threads ask at once, as a listing does.
    void deviceWayLearntAndForgotten()
    {
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/f")).toStdString();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        platform::setAttributeStoreForTesting(&kStore);

        QCOMPARE(platform::getAttributes(path.c_str()), std::uint32_t(platform::kAttrHidden));
        QCOMPARE(g_fatCalls.load(), 1);
        const int fatBefore = g_fatCalls;
        std::vector<std::thread> askers;
        std::atomic<int> wrong {0};
        for (int t = 0; t < 8; ++t) {
            askers.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    if (platform::getAttributes(path.c_str()) != platform::kAttrHidden)
                        ++wrong;
                }
            });
        }
        for (std::thread& asker : askers)
            asker.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(g_fatCalls.load(), fatBefore); // known: never asked the FAT way

        g_xattrKept = false;
        QCOMPARE(platform::getAttributes(path.c_str()), std::uint32_t(platform::kAttrSystem));
        const int xattrBefore = g_xattrCalls;
        const int fatNow = g_fatCalls;
        QCOMPARE(platform::getAttributes(path.c_str()), std::uint32_t(platform::kAttrSystem));
        QCOMPARE(g_fatCalls.load(), fatNow + 1);    // forgotten: the FAT way first
        QCOMPARE(g_xattrCalls.load(), xattrBefore); // and it answered
    }
};

QTEST_APPLESS_MAIN(TestFileAttr)
#include "test_fileattr.moc"
