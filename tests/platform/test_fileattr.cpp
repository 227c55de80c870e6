#include "platform/fileattr.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    *bits = platform::ATTR_SYSTEM;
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

} // namespace

class TestFileAttr : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        platform::setAttributeStoreForTesting(nullptr);
        g_xattrKept = true;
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

        QCOMPARE(platform::getAttributes(path), std::uint32_t(platform::ATTR_HIDDEN));
        QCOMPARE(g_fatCalls.load(), 1);
        const int fatBefore = g_fatCalls;
        std::vector<std::thread> askers;
        std::atomic<int> wrong {0};
        for (int t = 0; t < 8; ++t) {
            askers.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    if (platform::getAttributes(path) != platform::ATTR_HIDDEN)
                        ++wrong;
                }
            });
        }
        for (std::thread& asker : askers)
            asker.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(g_fatCalls.load(), fatBefore); // known: never asked the FAT way

        g_xattrKept = false;
        QCOMPARE(platform::getAttributes(path), std::uint32_t(platform::ATTR_SYSTEM));
        const int xattrBefore = g_xattrCalls;
        const int fatNow = g_fatCalls;
        QCOMPARE(platform::getAttributes(path), std::uint32_t(platform::ATTR_SYSTEM));
        QCOMPARE(g_fatCalls.load(), fatNow + 1);    // forgotten: the FAT way first
        QCOMPARE(g_xattrCalls.load(), xattrBefore); // and it answered
    }
};

QTEST_APPLESS_MAIN(TestFileAttr)
#include "test_fileattr.moc"
