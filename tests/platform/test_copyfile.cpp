/*
 * Qt Test cases for the platform copy routines: copyChunkSize, copyToPartial, which fills a
 * temporary beside the destination and returns its open descriptor, and copyToDescriptor, which
 * writes to a descriptor already open. A Recorder passed as the progress context collects every
 * report and can answer cancel at a chosen one. A Copy holds the returned descriptor and the
 * temporary's name, and closes the descriptor when it goes out of scope. Each test works in a
 * fresh QTemporaryDir made in init and deleted in cleanup. Paths pass through QFile::encodeName
 * before they reach the C interfaces.
 */
#include "platform/copyfile.h"
#include "platform/partialfile.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// One progress callback, stored as it was received.
struct Report
{
    std::uint64_t total;
    std::uint64_t copied;
    platform::CopyProgressReason reason;
};

// Records every report; cancels at report number cancelAt (from 0), if set.
struct Recorder
{
    std::vector<Report> reports;
    // -1 never equals a report index, so by default the recorder never cancels.
    int cancelAt = -1;

    // Matches the progress routine's signature; context must point at a Recorder.
    static platform::CopyProgressAnswer routine(std::uint64_t total, std::uint64_t copied,
                                                platform::CopyProgressReason reason, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        self->reports.push_back({total, copied, reason});
        // Compares against the index of the report just stored, so cancelAt 0 cancels the start
        // report and cancelAt 3 cancels the third chunk report.
        return static_cast<int>(self->reports.size()) - 1 == self->cancelAt ? platform::CopyCancel
                                                                            : platform::CopyContinue;
    }
};

// Converts a Qt path to the file system's byte encoding for the POSIX calls.
std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A listening socket bound at path; -1 when none can be made.
int bindSocket(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string name = native(path);
    // sun_path also needs room for the terminating NUL, so a name exactly as long as sun_path is
    // refused as well.
    if (name.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    // If socket fails, fd is -1 and is returned unchanged, which matches the function's contract.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The temporary made by a copy, read back and closed.
struct Copy
{
    int fd = -1;
    std::string partial;
    // Closes only the descriptor; the temporary file stays on disk until cleanup deletes the whole
    // directory.
    ~Copy()
    {
        if (fd >= 0)
            ::close(fd);
    }
    QString path() const { return QFile::decodeName(QByteArray::fromStdString(partial)); }
};

} // namespace

class TestCopyFile : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    // Valid only between init and cleanup, while m_dir exists.
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }

private slots:
    // A new directory for each test, so entry listings show only that test's files.
    void init() { m_dir = new QTemporaryDir; }
    void cleanup() { delete m_dir; }

    void chunkSize_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint64>("chunk");
        QTest::newRow("empty") << Q_UINT64_C(0) << Q_UINT64_C(8388608);
        QTest::newRow("50 MB photo: 7 chunks") << Q_UINT64_C(50000000) << Q_UINT64_C(8388608);
        // 838,860,799 / 100 is just below 8,388,608, so the 8,388,608 floor still wins here.
        QTest::newRow("below 800 MiB") << Q_UINT64_C(838860799) << Q_UINT64_C(8388608);
        // 1,073,741,824 / 100 truncates to 10,737,418, which is above the floor, so a hundredth of
        // the size is used.
        QTest::newRow("1 GiB") << Q_UINT64_C(1073741824) << Q_UINT64_C(10737418);
        QTest::newRow("4 GiB") << Q_UINT64_C(4294967296) << Q_UINT64_C(42949672);
    }
    void chunkSize()
    {
        QFETCH(quint64, size);
        QFETCH(quint64, chunk);
        QCOMPARE(platform::copyChunkSize(size), chunk);
    }

    // A report at the start, then one per chunk with the running count; the
    // copy is byte for byte.
    void reports_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("chunkReports");
        // An empty source gets only the start report.
        QTest::newRow("empty") << 0 << 100 << 0;
        QTest::newRow("one byte") << 1 << 100 << 1;
        QTest::newRow("whole chunks") << 1000 << 100 << 10;
        // With a minimum of 100, a size of 1050 gives 100-byte chunks, so ten full chunks plus one
        // of 50 bytes make 11 chunk reports.
        QTest::newRow("short last chunk") << 1050 << 100 << 11;
        // A hundredth of 1,000,000 is 10,000, which is above the 1,000 minimum, giving 100 chunks.
        QTest::newRow("size over a hundred") << 1000000 << 1000 << 100;
    }
    void reports()
    {
        QFETCH(int, size);
        QFETCH(int, minimum);
        QFETCH(int, chunkReports);
        const QByteArray data = randomBytes(size, 7);
        QVERIFY(writeFile(path("src"), data));
        Recorder recorder;
        Copy copy;
        // On success the descriptor of the filled temporary is returned and its path is written
        // into copy.partial; dst itself must not be created.
        copy.fd = platform::copyToPartial(native(path("src")).c_str(), native(path("dst")).c_str(), copy.partial,
                                          &Recorder::routine, &recorder, static_cast<std::uint64_t>(minimum));
        QVERIFY(copy.fd >= 0);
        // A locked temporary beside the destination, which stays unmade.
        QCOMPARE(QFileInfo(copy.path()).absolutePath(), m_dir->path());
        // The temporary's name must be one that isPartialName recognises.
        QVERIFY(platform::isPartialName(QFileInfo(copy.path()).fileName().toUtf8().constData()));
        QVERIFY(!QFileInfo::exists(path("dst")));
        QCOMPARE(readFile(copy.path()), data);
        QCOMPARE(static_cast<int>(recorder.reports.size()), chunkReports + 1);
        QCOMPARE(recorder.reports.front().reason, platform::CopyStarted);
        QCOMPARE(recorder.reports.front().copied, Q_UINT64_C(0));
        // Recomputes the chunk with the same minimum, so report i is expected to carry min(i *
        // chunk, size); for 1050 bytes that is 100, 200 and so on up to 1000, then 1050.
        const std::uint64_t chunk = platform::copyChunkSize(static_cast<std::uint64_t>(size), minimum);
        for (int i = 1; i <= chunkReports; ++i) {
            const Report& r = recorder.reports[static_cast<std::size_t>(i)];
            QCOMPARE(r.reason, platform::CopyChunkFinished);
            QCOMPARE(r.total, static_cast<std::uint64_t>(size));
            QCOMPARE(r.copied, std::min<std::uint64_t>(chunk * static_cast<std::uint64_t>(i), size));
        }
    }

    // Appends at the descriptor's position, also where the in-kernel copy is
    // refused (an append-only descriptor).
    void toDescriptor_data()
    {
        QTest::addColumn<int>("flags");
        QTest::newRow("plain") << int(O_WRONLY);
        QTest::newRow("append only") << int(O_WRONLY | O_APPEND);
    }
    void toDescriptor()
    {
        QFETCH(int, flags);
        const QByteArray data = randomBytes(300000, 3);
        QVERIFY(writeFile(path("src"), data));
        QVERIFY(writeFile(path("dst"), "head"));
        const int fd = ::open(native(path("dst")).c_str(), flags);
        QVERIFY(fd >= 0);
        // The position is 4, after "head", so the copy must write from there and not from offset
        // 0.
        QVERIFY(::lseek(fd, 0, SEEK_END) == 4);
        // A null routine and context mean no progress reports; success returns 0.
        QCOMPARE(platform::copyToDescriptor(native(path("src")).c_str(), fd, nullptr, nullptr, 4096), 0);
        ::close(fd);
        QCOMPARE(readFile(path("dst")), QByteArray("head") + data);
    }

    // A cancel stops the copy and removes what this copy created.
    void cancel_data()
    {
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("at the start") << 0;
        // 10,000 bytes with a minimum of 1000 gives 1000-byte chunks, so report 3 is the third
        // chunk, in the middle of the copy.
        QTest::newRow("after a chunk") << 3;
    }
    void cancel()
    {
        QFETCH(int, cancelAt);
        QVERIFY(writeFile(path("src"), randomBytes(10000, 1)));
        Recorder recorder;
        recorder.cancelAt = cancelAt;
        // Cleared first so that ECANCELED can only have come from this call.
        errno = 0;
        std::string partial;
        QCOMPARE(platform::copyToPartial(native(path("src")).c_str(), native(path("dst")).c_str(), partial,
                                         &Recorder::routine, &recorder, 1000),
                 -1);
        QCOMPARE(errno, ECANCELED);
        QCOMPARE(static_cast<int>(recorder.reports.size()), cancelAt + 1);
        // Only the source remains: no temporary is left behind and dst never appears.
        QCOMPARE(entryNames(m_dir->path()), QStringList {QStringLiteral("src")});
    }

    // An existing target is never touched, whoever made it.
    void existingTargetIsLeftAlone()
    {
        QVERIFY(writeFile(path("src"), "new"));
        QVERIFY(writeFile(path("dst"), "someone else's"));
        Copy copy;
        copy.fd = platform::copyToPartial(native(path("src")).c_str(), native(path("dst")).c_str(), copy.partial,
                                          nullptr, nullptr);
        QVERIFY(copy.fd >= 0);
        QCOMPARE(readFile(copy.path()), QByteArray("new"));
        // The existing target keeps its content; the new bytes land only in the temporary.
        QCOMPARE(readFile(path("dst")), QByteArray("someone else's"));
    }

    // Only a regular file is copied; anything else fails at once, before a
    // temporary is made. A FIFO without a writer would block an open for ever.
    void failures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("error");
        QTest::newRow("missing source") << "missing" << int(ENOENT);
        QTest::newRow("folder") << "folder" << int(EISDIR);
        QTest::newRow("FIFO") << "fifo" << int(EINVAL);
        QTest::newRow("link to a FIFO") << "fifo-link" << int(EINVAL);
        QTest::newRow("socket") << "socket" << int(ENXIO);
        QTest::newRow("character device") << "/dev/null" << int(EINVAL);
    }
    void failures()
    {
        QFETCH(QString, source);
        QFETCH(int, error);
        QVERIFY(QDir().mkpath(path("folder")));
        // Every special file is made for every row, so the listings before and after are compared
        // on the same set whichever source the row uses.
        QCOMPARE(::mkfifo(native(path("fifo")).c_str(), 0600), 0);
        // The relative link target resolves inside the test directory.
        QCOMPARE(::symlink("fifo", native(path("fifo-link")).c_str()), 0);
        const int socket = bindSocket(path("socket"));
        QVERIFY(socket >= 0);
        // The snapshot is taken after setup, so any temporary left behind by a failed copy makes
        // the final comparison fail.
        const QStringList before = entryNames(m_dir->path());
        // Absolute sources such as /dev/null are used as given; other names are placed in the test
        // directory.
        const QString from = source.startsWith(QLatin1Char('/')) ? source : path(source);
        std::string partial;
        errno = 0;
        QCOMPARE(platform::copyToPartial(native(from).c_str(), native(path("dst")).c_str(), partial, nullptr, nullptr),
                 -1);
        QCOMPARE(errno, error);
        ::close(socket);
        QCOMPARE(entryNames(m_dir->path()), before);
    }

    // A dropped link has its target copied.
    void linkIsFollowed()
    {
        QVERIFY(writeFile(path("target"), "the target's bytes"));
        QCOMPARE(::symlink("target", native(path("link")).c_str()), 0);
        Copy copy;
        copy.fd = platform::copyToPartial(native(path("link")).c_str(), native(path("dst")).c_str(), copy.partial,
                                          nullptr, nullptr);
        QVERIFY(copy.fd >= 0);
        QCOMPARE(readFile(copy.path()), QByteArray("the target's bytes"));
    }

    // The copy takes the source's permission bits, never wider, and the
    // umask still applies.
    void permissions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("mask");
        QTest::newRow("0600") << 0600 << 022;
        QTest::newRow("0640") << 0640 << 022;
        QTest::newRow("0644") << 0644 << 022;
        QTest::newRow("0755, umask 077") << 0755 << 077;
        QTest::newRow("setuid bit dropped") << 04755 << 022;
    }
    void permissions()
    {
        QFETCH(int, mode);
        QFETCH(int, mask);
        QVERIFY(writeFile(path("src"), "bytes"));
        QCOMPARE(::chmod(native(path("src")).c_str(), mode_t(mode)), 0);
        // umask returns the previous mask, which is restored right after the copy so later tests
        // are unaffected.
        const mode_t saved = ::umask(mode_t(mask));
        Copy copy;
        copy.fd = platform::copyToPartial(native(path("src")).c_str(), native(path("dst")).c_str(), copy.partial,
                                          nullptr, nullptr);
        ::umask(saved);
        QVERIFY(copy.fd >= 0);
        struct stat st = {};
        QCOMPARE(::stat(copy.partial.c_str(), &st), 0);
        // The expected bits are the source mode limited to 0777 with the umask removed: 04755 with
        // 022 gives 0755, and 0755 with 077 gives 0700.
        QCOMPARE(int(st.st_mode & 07777), mode & 0777 & ~mask);
    }

    void writeFailureIsReported()
    {
        QVERIFY(writeFile(path("src"), randomBytes(5000, 2)));
        // /dev/full can be opened for writing, but every write to it fails with ENOSPC.
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            QSKIP("no /dev/full here");
        const int rc = platform::copyToDescriptor(native(path("src")).c_str(), fd, nullptr, nullptr);
        // errno is saved before close, which could overwrite it.
        const int error = errno;
        ::close(fd);
        QCOMPARE(rc, -1);
        QCOMPARE(error, ENOSPC);
    }
};

QTEST_GUILESS_MAIN(TestCopyFile)
#include "test_copyfile.moc"
