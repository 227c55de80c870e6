/*
 * Tests subThread, the worker that converts a plain file into a ".quorl" container in the drive's
 * encrypted folder, covering success, refusals, failures, stops, special files and drive kinds.
 * Each test gets a fresh TestEnv from init, points g_Disk at its drive and prepares a file. It
 * then starts a subThread and waits in runToEnd while a Recorder turns the thread's signals into
 * text. Assertions compare that text, the folder's entries (sometimes watched live through
 * Creations) and the container as decrypted by verifyContainer. Cases can fake free space through
 * the platform's free-bytes seam, swap in a recording or faulty CryptFileOps table, or mount FUSE
 * or tmpfs drives through CaseDrive; cleanup removes the seam and restores the environment.
 */
#include "app/function.h"
#include "engine/cipher.h"
#include "engine/containerformat.h"
#include "platform/drive.h"
#include "platform/partialfile.h"
#include "platform/volume.h"
#include "tasks/subthread.h"
#include "tests/support/conversionrun.h"
#include "tests/support/faultyfiles.h"
#include "tests/support/fusevolume.h"
#include "tests/support/permissioncases.h"
#include "tests/support/seeds.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/tmpfsmount.h"

#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Password given to every thread built by makeThread, and the one verifyContainer opens containers
// with; the outcomes test clears only its own copy for the empty-password row.
const QString kPassword = QStringLiteral("Secret-42");

// Free byte count that the fake seam reports. It is atomic because the test's thread sets it while
// whichever thread asks the seam reads it.
std::atomic<quint64> g_freeBytes {0};

// Ignores its context and path, reports success through ok when a pointer is given, and returns
// g_freeBytes. A case that installs it therefore decides the room the task sees, whatever the real
// drive holds.
quint64 fakeFreeBytes(void*, const QString&, bool* ok)
{
    if (ok)
        *ok = true;
    return g_freeBytes.load();
}
// Seam table with no context, installed per case through setFreeBytesSeamForTesting; cleanup
// passes nullptr so no case inherits it.
const platform::FreeBytesSeam kFakeFreeBytes {fakeFreeBytes, nullptr};

// The thread's signals as text, in the order they reach the test's thread.
class Recorder : public QObject
{
public:
    explicit Recorder(subThread* thread)
    {
        // A negative code or a positive error counts as a failure and keeps the pair; progress
        // such as work(37,0) is only logged. Example: work(-6,60) sets failure to (-6,60) and
        // failures to 1, and a later failure would overwrite the pair.
        connect(thread, &subThread::sigWorkValue, this, [this](int code, int error) {
            events << QStringLiteral("work(%1,%2)").arg(code).arg(error);
            if (code < 0 || error > 0) {
                failure = qMakePair(code, error);
                ++failures;
            }
        });
        // Only the last status's path is kept; the success test expects it to stay empty because
        // nothing plain is left to remove.
        connect(thread, &subThread::sigStatusValue, this, [this](const QString& path, int value) {
            events << QStringLiteral("status(%1)").arg(value);
            statusPath = path;
        });
        // The first connection logs the finish as an event so its place in the order can be
        // checked; the second only sets ended, which runToEnd polls.
        connect(thread, &subThread::finished, this, [this] { events << QStringLiteral("finished"); });
        connect(thread, &QThread::finished, this, [this] { ended = true; });
    }

    // True once any status of 0 arrived; it ignores failures, so tests that need both check
    // failures as well.
    bool succeeded() const { return events.contains(QStringLiteral("status(0)")); }

    // Fields are written only by the queued slots above and read after runToEnd returns.
    QStringList events;
    QString statusPath;
    // Last failing pair; it stays (0,0) when no failure arrived.
    QPair<int, int> failure {0, 0};
    int failures = 0;
    bool ended = false;
};

// The permission bits of the file the conversion read last.
std::atomic<int> g_convertedMode {-1};

// Stores the lower twelve mode bits (permissions plus setuid, setgid and sticky) of an open
// descriptor and passes the descriptor back unchanged, so the caller sees exactly what the real
// opener returned. A negative descriptor or a failed fstat leaves the previous value.
int recorded(int fd)
{
    struct stat st = {};
    if (fd >= 0 && ::fstat(fd, &st) == 0)
        g_convertedMode = int(st.st_mode & 07777);
    return fd;
}

// Wraps the real opener; the real one is called with a null context.
int recordingOpenRead(void*, const char* path)
{
    return recorded(realCryptFileOps()->openRead(nullptr, path));
}

// Same recording for a reopen of an already open descriptor, so a read that reopens is caught too.
int recordingReopenRead(void*, int fd)
{
    return recorded(realCryptFileOps()->reopenRead(nullptr, fd));
}

// Builds the table once (a function-local static), copying the real table and replacing only the
// two read openers. The pointer stays valid for the whole run, so a thread can keep it after the
// call.
const CryptFileOps* recordingFileOps()
{
    static const CryptFileOps ops = [] {
        CryptFileOps o = *realCryptFileOps();
        o.openRead = recordingOpenRead;
        o.reopenRead = recordingReopenRead;
        return o;
    }();
    return &ops;
}

// Uses lstat, so a symbolic link reports its own bits; a missing path gives -1.
int modeOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A listening socket bound at path; -1 when none can be made.
int bindSocket(const QString& path)
{
    // The name has to fit in sun_path together with its terminating NUL.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name as long as sun_path or longer leaves no room for the NUL, so it is refused rather
    // than cut short.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    // Copies size + 1 bytes so QByteArray's terminating NUL comes along.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // When socket() itself fails, fd is already -1 and is returned as it stands; only a failed
    // bind needs the close.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// qWaitFor runs the test thread's event loop while it polls, which lets the queued signals reach
// Recorder. The result is false if the thread has not ended within 60 s.
bool runToEnd(subThread* thread, Recorder& recorder)
{
    thread->start();
    return QTest::qWaitFor([&] { return recorder.ended; }, 60000);
}

// Creates the parent folders, then sets the length with resize without writing any content, so a 4
// GiB file costs almost no real space where the filesystem keeps holes.
bool makeSparse(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// The names made in a folder from now on, read from the kernel's reports:
// a temporary made and removed again shows too.
class Creations
{
public:
    // Non-blocking, so names() can drain the queue and stop when it is empty. The watch covers
    // files created in the folder and files moved into it, which catches a rename into place.
    explicit Creations(const QString& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // False when either the inotify instance or the watch could not be made; tests check it
        // before trusting an empty result.
        m_watching =
            m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) >= 0;
    }
    ~Creations()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Creations(const Creations&) = delete;
    Creations& operator=(const Creations&) = delete;
    bool watching() const { return m_watching; }
    // Reads until read() reports nothing more (non-blocking, so it returns -1 rather than
    // waiting). Each record is a fixed header followed by len bytes of padded name, which sets the
    // step to the next one. Records with no name are skipped. A second call returns only what was
    // made after the first.
    QStringList names()
    {
        QStringList made;
        // Aligned for inotify_event so each record can be read through a cast pointer.
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->len > 0)
                    made << QFile::decodeName(event->name);
                at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
            }
        }
        return made;
    }

private:
    int m_fd;
    bool m_watching = false;
};

// The drive a case runs on.
enum DriveKind { ExFatDrive, Fat32Drive, TmpfsDrive, FolderDrive };

// Row labels only; any value other than the three named kinds, FolderDrive included, gets "test
// folder".
const char* driveKindName(int kind)
{
    switch (kind) {
    case ExFatDrive:
        return "exFAT";
    case Fat32Drive:
        return "FAT32";
    case TmpfsDrive:
        return "tmpfs";
    default:
        return "test folder";
    }
}

// One of the drive kinds mounted at the drive folder for the life of the
// object (the test folder itself: nothing mounted).
class CaseDrive
{
public:
    // exFAT and FAT32 are FUSE volumes with their image in the environment's tmp folder, tmpfs is
    // a 64 MiB (64 << 20 = 67108864 bytes) mount, and the plain folder mounts nothing. All of them
    // are mounted at the environment's drive.
    CaseDrive(int kind, const TestEnv& env)
    {
        if (kind == ExFatDrive || kind == Fat32Drive)
            m_fuse.emplace(kind == ExFatDrive ? FuseVolume::ExFat : FuseVolume::Fat32, env.tmp(), env.drive());
        else if (kind == TmpfsDrive)
            m_tmpfs.emplace(env.drive(), 64 << 20);
    }
    // A folder drive has nothing to mount and is always ready.
    bool ready() const { return m_fuse ? m_fuse->isMounted() : m_tmpfs ? m_tmpfs->isMounted() : true; }
    QString error() const { return m_fuse ? m_fuse->error() : m_tmpfs ? m_tmpfs->error() : QString(); }

private:
    std::optional<FuseVolume> m_fuse;
    std::optional<TmpfsMount> m_tmpfs;
};

// How outcomes prepares a row; the rows store it as an int because QFETCH reads the column back as
// int.
enum Setup {
    Plain,
    EmptyDisk,
    EmptyAlgorithm,
    EmptyPassword,
    EmptyPath,
    Over4GiB,
    Exactly4GiB,
    CopyTargetExists,
    ContainerExists,
    EmptyFile,
    LooksLikeContainer,
    MissingFile,
};

} // namespace

// Each private slot runs between init and cleanup, which give it its own environment and drive.
class TestSubThread : public QObject
{
    Q_OBJECT

    const SavedEnvironment m_savedEnvironment;
    // Owned: made in init, deleted in cleanup.
    TestEnv* m_env = nullptr;
    // Encrypted folder of the current drive; tests append file names to it directly.
    QString m_folder;

    // Path of a file outside the encrypted folder, the "file from outside" of the cases.
    QString original(const QString& name) const { return m_env->home() + QStringLiteral("/files/") + name; }

    // Uses the global g_Disk set in init and AES-256 unless a row asks for another cipher; there
    // is no Qt parent, so the unique_ptr owns the thread.
    std::unique_ptr<subThread> makeThread(const QString& file, const QString& algorithm = QStringLiteral("aes256"))
    {
        return std::make_unique<subThread>(nullptr, g_Disk, algorithm, kPassword, file);
    }

    // The container decrypts with the password to plain, under cipherId.
    void verifyContainer(const QString& container, const QByteArray& plain, int cipherId)
    {
        // Reads the whole container; anything shorter than a header fails before the header is
        // decoded.
        const QByteArray bytes = readFile(container);
        QVERIFY(bytes.size() >= kContainerHeaderSize);
        ContainerHeader header;
        // The header's cipher id must match the one requested, e.g. CIPHER_ALGO_SM4 for the row
        // that names "SM4".
        decodeContainerHeader(reinterpret_cast<const unsigned char*>(bytes.constData()), &header);
        QCOMPARE(int(header.cipherId), cipherId);
        // Decrypting with the password must give back the exact plain bytes.
        QVERIFY(openContainer(bytes, kPassword.toUtf8()) == plain);
    }

private slots:
    // A new environment per test, applied to this process before g_Disk and m_folder are derived
    // from it.
    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        g_Disk = m_env->drive();
        m_folder = platform::encryptedFolder(g_Disk);
    }
    // Removes the seam first so the next test sees real free space, then restores the saved
    // environment before the TestEnv is deleted.
    void cleanup()
    {
        platform::setFreeBytesSeamForTesting(nullptr);
        m_savedEnvironment.restore();
        delete m_env;
        m_env = nullptr;
    }

    // A file from outside is read where it is: no copy and no copy
    // reports, only the conversion's own progress; the folder only ever
    // gets the container's temporary and then the container.
    void successfulRunSignalSequence()
    {
        // 40960 bytes are 2560 blocks of 16 bytes.
        const QByteArray data = randomBytes(40960, 11);
        QVERIFY(writeFile(original("a.bin"), data));
        QVERIFY(QDir().mkpath(m_folder));
        // The watch starts before the thread, so the temporary that is created and renamed away
        // still shows in names().
        Creations creations(m_folder);
        QVERIFY(creations.watching());
        auto thread = makeThread(original("a.bin"));
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));

        // 2560 blocks give every percent from 1 to 100.
        QStringList expected;
        // Each percent appears once and in order, with error 0; there are no copy reports and no
        // gaps.
        for (int percent = 1; percent <= 100; ++percent)
            expected << QStringLiteral("work(%1,0)").arg(percent);
        expected << QStringLiteral("status(0)") << QStringLiteral("finished");
        QCOMPARE(recorder.events, expected);
        // There is no plain copy to remove.
        QCOMPARE(recorder.statusPath, QString());

        // Exactly two names: first the temporary, then the container moved into place, which is
        // the only entry left.
        const QStringList made = creations.names();
        QCOMPARE(made.size(), 2);
        QVERIFY2(platform::isPartialName(QFile::encodeName(made.first()).constData()), qPrintable(made.first()));
        QCOMPARE(made.last(), QStringLiteral("a.bin.quorl"));
        QCOMPARE(entryNames(m_folder), QStringList {QStringLiteral("a.bin.quorl")});
        verifyContainer(m_folder + "a.bin.quorl", data, CIPHER_ALGO_AES256);
        // The file from outside must be untouched.
        QVERIFY(readFile(original("a.bin")) == data);
    }

    void outcomes_data()
    {
        // Each row names a setup, a cipher, the expected code and error (both 0 on success), the
        // folder's expected entries and the cipher id the header must carry.
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<int>("code"); // 0: success
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("cipherId");
        const QStringList none;
        const QStringList container {QStringLiteral("a.bin.quorl")};
        const QString aes = QStringLiteral("aes256");
        QTest::newRow("aes256") << int(Plain) << aes << 0 << 0 << container << int(CIPHER_ALGO_AES256);
        QTest::newRow("SM4 in upper case") << int(Plain) << "SM4" << 0 << 0 << container << int(CIPHER_ALGO_SM4);
        QTest::newRow("empty drive") << int(EmptyDisk) << aes << -1 << 0 << none << 0;
        QTest::newRow("empty cipher") << int(EmptyAlgorithm) << QString() << -1 << 0 << none << 0;
        QTest::newRow("empty password") << int(EmptyPassword) << aes << -1 << 0 << none << 0;
        QTest::newRow("empty path") << int(EmptyPath) << aes << -1 << 0 << none << 0;
        // 4 GiB + 1 = 4294967297 bytes is refused by size with -2.
        QTest::newRow("4 GiB + 1") << int(Over4GiB) << aes << -2 << 0 << none << 0;
        // 4294967296 bytes passes the size test, then fails the room test (-3) against 1 MiB of
        // fake free space.
        QTest::newRow("exactly 4 GiB passes the size test") << int(Exactly4GiB) << aes << -3 << 0 << none << 0;
        // A file named a.bin already in the folder gives -4; it must stay there with its own
        // bytes.
        QTest::newRow("copy target exists") << int(CopyTargetExists) << aes << -4 << 0 << QStringList {"a.bin"} << 0;
        // An existing container gives -6 with error 60, and its bytes must survive.
        QTest::newRow("container exists") << int(ContainerExists) << aes << -6 << 60 << container << 0;
        // The empty-file and container-like rows reach the engine and fail with -7 and errors 21
        // and 51; no entry is left.
        QTest::newRow("empty file") << int(EmptyFile) << aes << -7 << 21 << none << 0;
        QTest::newRow("looks like a container") << int(LooksLikeContainer) << aes << -7 << 51 << none << 0;
        QTest::newRow("missing file") << int(MissingFile) << aes << -5 << 0 << none << 0;
    }
    void outcomes()
    {
        QFETCH(int, setup);
        QFETCH(QString, algorithm);
        QFETCH(int, code);
        QFETCH(int, error);
        QFETCH(QStringList, entries);
        QFETCH(int, cipherId);

        const QString file = original("a.bin");
        // 10000 bytes from seed 5, the same for every row unless the setup changes them.
        QByteArray data = randomBytes(10000, 5);
        // Local copies, so a row can blank one argument without touching the globals or kPassword.
        QString disk = g_Disk;
        QString password = kPassword;
        QString path = file;
        // Bytes put in the folder before the run; they must still be there afterwards.
        QByteArray present; // what stood in the encrypted folder before
        switch (setup) {
        case EmptyDisk:
            disk.clear();
            break;
        case EmptyPassword:
            password.clear();
            break;
        case EmptyPath:
            path.clear();
            break;
        case Over4GiB:
            // Sparse size rows never write data, so writeFile below is skipped for them.
            QVERIFY(makeSparse(file, Q_INT64_C(4294967297)));
            break;
        case Exactly4GiB:
            QVERIFY(makeSparse(file, Q_INT64_C(4294967296)));
            // 1 << 20 = 1048576 free bytes, far below the 4 GiB file.
            g_freeBytes = 1 << 20;
            platform::setFreeBytesSeamForTesting(&kFakeFreeBytes);
            break;
        case CopyTargetExists:
        case ContainerExists:
            // The name comes from the row's entries, so one setup serves both a.bin and
            // a.bin.quorl.
            present = "        someone else's file";
            QVERIFY(writeFile(m_folder + entries.first(), present));
            break;
        case EmptyFile:
            data.clear();
            break;
        case LooksLikeContainer:
            // Only the first 8 bytes become spaces; the rest stays random.
            data.replace(0, 8, QByteArray(8, ' '));
            break;
        default:
            break;
        }
        const bool sparse = setup == Over4GiB || setup == Exactly4GiB;
        // MissingFile writes nothing, so the path does not exist.
        if (!sparse && setup != MissingFile)
            QVERIFY(writeFile(file, data));

        // Built directly rather than through makeThread so the blanked disk, password or path
        // reach the constructor.
        auto thread = std::make_unique<subThread>(nullptr, disk, algorithm, password, path);
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));

        // Whatever the outcome, "finished" comes exactly once and last.
        QCOMPARE(recorder.events.count(QStringLiteral("finished")), 1);
        QCOMPARE(recorder.events.last(), QStringLiteral("finished"));
        if (code == 0) {
            QVERIFY(recorder.succeeded());
            QCOMPARE(recorder.failures, 0);
            verifyContainer(m_folder + "a.bin.quorl", data, cipherId);
        } else {
            QVERIFY(!recorder.succeeded());
            // A failure arrives as exactly one failing work report, with the row's code and error.
            QCOMPARE(recorder.failures, 1);
            QCOMPARE(recorder.failure, qMakePair(code, error));
        }
        // The folder must hold exactly the row's entries: the container after a success, only the
        // pre-existing file after a refusal, nothing otherwise.
        QCOMPARE(entryNames(m_folder), entries);
        if (!present.isEmpty())
            QCOMPARE(readFile(m_folder + entries.first()), present);
        // The sparse file keeps at least its 4 GiB, so the task did not truncate it.
        if (sparse)
            QVERIFY(QFileInfo(file).size() >= Q_INT64_C(4294967296));
        else if (setup != MissingFile)
            QVERIFY(readFile(file) == data);
    }

    // Only the container is written to the drive, for a file from outside
    // as for one already in the folder: it needs room for the container
    // alone. Short of that the task is refused before anything is written.
    void spaceCheck_data()
    {
        // inPlace puts the file inside the encrypted folder itself.
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<qint64>("spare"); // free bytes beyond the container's size
        QTest::addColumn<int>("code");
        QTest::newRow("from outside, room for the container") << false << qint64(0) << 0;
        // Spare -1: one byte less free than the container needs, so the task is refused with -3.
        QTest::newRow("from outside, one byte short") << false << qint64(-1) << -3;
        QTest::newRow("in place, room for the container") << true << qint64(0) << 0;
        QTest::newRow("in place, one byte short") << true << qint64(-1) << -3;
    }
    void spaceCheck()
    {
        QFETCH(bool, inPlace);
        QFETCH(qint64, spare);
        QFETCH(int, code);
        // Not a whole number of blocks: the container's last block is filled.
        const QByteArray data = randomBytes(10001, 37);
        const QString file = inPlace ? m_folder + "w.bin" : original("w.bin");
        QVERIFY(writeFile(file, data));
        // With this container size and spare 0, the fake free space fits it exactly.
        const qint64 container = kContainerHeaderSize + 10016;
        g_freeBytes = quint64(container + spare);
        platform::setFreeBytesSeamForTesting(&kFakeFreeBytes);

        auto thread = makeThread(file);
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));
        if (code == 0) {
            QVERIFY(recorder.succeeded());
            QCOMPARE(entryNames(m_folder), QStringList {QStringLiteral("w.bin.quorl")});
            verifyContainer(m_folder + "w.bin.quorl", data, CIPHER_ALGO_AES256);
            // The container's length must equal header plus 10016, the same figure the room test
            // used.
            QCOMPARE(QFileInfo(m_folder + "w.bin.quorl").size(), container);
            return;
        }
        // A refusal for room ends with just these two events, with no progress before it.
        QCOMPARE(recorder.events, (QStringList {QStringLiteral("work(-3,0)"), QStringLiteral("finished")}));
        // Nothing is created: the in-place file stays, and the folder stays empty for a file from
        // outside.
        QCOMPARE(entryNames(m_folder), inPlace ? QStringList {QStringLiteral("w.bin")} : QStringList());
        QVERIFY(readFile(file) == data);
    }

    // The same on a real small drive: a file from outside whose container
    // fits is converted, also when it takes nearly all the room (it once
    // needed room for a copy beside its container); a file in the folder
    // itself takes room of its own.
    void spaceCheckOnASmallDrive_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("permille"); // of the free space before the file
        QTest::addColumn<int>("code");
        QTest::newRow("from outside, 45 %") << false << 450 << 0;
        QTest::newRow("from outside, 95 %") << false << 950 << 0;
        QTest::newRow("from outside, 101 %") << false << 1010 << -3;
        QTest::newRow("in place, 40 %") << true << 400 << 0;
        QTest::newRow("in place, 55 %") << true << 550 << -3;
    }
    void spaceCheckOnASmallDrive()
    {
        QFETCH(bool, inPlace);
        QFETCH(int, permille);
        QFETCH(int, code);
        // A real 8 MiB (8 << 20) tmpfs at the drive; rows are skipped where mounting is not
        // allowed.
        TmpfsMount mount(m_env->drive(), 8 << 20);
        if (!mount.isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + mount.error()));
        QVERIFY(QDir().mkpath(m_folder));
        // Measured after the folder exists, so the percentages are taken of the room that is
        // actually left.
        const qint64 free = volumeFreeBytes(g_Disk);
        // Size is free × permille / 1000; for 950 the file is 95 % of the free room. The permille
        // also serves as the random seed.
        const QByteArray data = randomBytes(int(free * permille / 1000), quint32(permille));
        const QString file = inPlace ? m_folder + "big.bin" : original("big.bin");
        QVERIFY(writeFile(file, data));
        // Taken after the file is written. An in-place file has already used its share, so it then
        // needs the same room again for its container: at 40 % that is 80 % in total, at 55 % it
        // is 110 %.
        const qint64 freeBefore = volumeFreeBytes(g_Disk);

        auto thread = makeThread(file);
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));
        if (code == 0) {
            QVERIFY(recorder.succeeded());
            QCOMPARE(entryNames(m_folder), QStringList {QStringLiteral("big.bin.quorl")});
            verifyContainer(m_folder + "big.bin.quorl", data, CIPHER_ALGO_AES256);
        } else {
            QCOMPARE(recorder.events, (QStringList {QStringLiteral("work(-3,0)"), QStringLiteral("finished")}));
            QCOMPARE(entryNames(m_folder), inPlace ? QStringList {QStringLiteral("big.bin")} : QStringList());
            // A refused task writes nothing at all: the drive's free bytes are unchanged.
            QCOMPARE(volumeFreeBytes(g_Disk), freeBefore);
        }
        // After an in-place success the file is gone, so only the other cases can read it back.
        if (!inPlace || code != 0)
            QVERIFY(readFile(file) == data);
    }

    // A file that already lies in the encrypted folder is converted where it
    // is; it goes only after a success.
    void inPlace_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("looksLikeContainer");
        QTest::addColumn<bool>("failWrites");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");
        QTest::newRow("success") << "p.bin"
                                 << "p.bin" << false << false << 0 << 0;
        // The given path reaches the same file through parent and dot parts; the container must
        // still be named after the file.
        QTest::newRow("path with dot parts") << "p.bin"
                                             << "../encrypt/./p.bin" << false << false << 0 << 0;
        QTest::newRow("write fails") << "p.bin"
                                     << "p.bin" << false << true << -7 << 22;
        QTest::newRow("looks like a container") << "p.bin"
                                                << "p.bin" << true << false << -7 << 51;
    }
    void inPlace()
    {
        QFETCH(QString, written);
        QFETCH(QString, given);
        QFETCH(bool, looksLikeContainer);
        QFETCH(bool, failWrites);
        QFETCH(int, code);
        QFETCH(int, error);
        // 70000 bytes from seed 9; the container-like row blanks the first 8.
        QByteArray data = randomBytes(70000, 9);
        if (looksLikeContainer)
            data.replace(0, 8, QByteArray(8, ' '));
        QVERIFY(writeFile(m_folder + written, data));
        FaultPlan plan;
        // A limit of 1000 on the faulty ops' writes; the row expects the run to fail with -7 and
        // error 22.
        if (failWrites)
            plan.writeLimit = 1000;
        FaultyFiles files(plan);

        auto thread = makeThread(m_folder + given);
        // Set before start, so every file operation of the run goes through the faulty table.
        thread->setFileOpsForTesting(files.ops());
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));

        if (code == 0) {
            QVERIFY(recorder.succeeded());
            QCOMPARE(entryNames(m_folder), QStringList {written + ".quorl"});
            verifyContainer(m_folder + written + ".quorl", data, CIPHER_ALGO_AES256);
        } else {
            QCOMPARE(recorder.failure, qMakePair(code, error));
            // After a failure the original stays as the only entry and keeps its bytes.
            QCOMPARE(entryNames(m_folder), QStringList {written});
            QVERIFY(readFile(m_folder + written) == data);
        }
    }

    // A FIFO, a socket or a character device is never read: from outside it
    // ends at once with the failure to read it and leaves the encrypted
    // folder empty; in place, the engine refuses it, and a symbolic link too
    // (its target would stay plain). A dropped link still has its target
    // encrypted, and both stay.
    void specialFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");
        // Rows from outside end with -5 and error 0; in-place FIFO and link rows end with -7 and
        // CRYPT_ERR_OPEN; a link from outside succeeds.
        QTest::newRow("FIFO") << "fifo" << false << -5 << 0;
        QTest::newRow("socket") << "socket" << false << -5 << 0;
        QTest::newRow("character device") << "device" << false << -5 << 0;
        QTest::newRow("FIFO in place") << "fifo" << true << -7 << int(CRYPT_ERR_OPEN);
        QTest::newRow("link in place") << "link" << true << -7 << int(CRYPT_ERR_OPEN);
        QTest::newRow("dropped link") << "link" << false << 0 << 0;
    }
    void specialFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inPlace);
        QFETCH(int, code);
        QFETCH(int, error);
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QDir().mkpath(original(QString())));
        // The link's target, made in every row so that it can be checked untouched.
        const QByteArray target = randomBytes(5000, 23);
        QVERIFY(writeFile(original("target.bin"), target));
        QString file = (inPlace ? m_folder : original(QString())) + QStringLiteral("s.bin");
        const QByteArray native = QFile::encodeName(file);
        int socket = -1;
        // A FIFO is created with mode 0600.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (kind == QLatin1String("socket"))
            QVERIFY((socket = bindSocket(file)) >= 0);
        else if (kind == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(original("target.bin")).constData(), native.constData()), 0);
        else
            file = QStringLiteral("/dev/null");
        // Snapshot of the folder, which the failing rows must leave exactly as it was.
        const QStringList before = entryNames(m_folder);

        auto thread = makeThread(file);
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));
        // Closed only after the run, so the socket stayed bound for the whole task.
        if (socket >= 0)
            ::close(socket);
        QCOMPARE(recorder.events.last(), QStringLiteral("finished"));
        QVERIFY(readFile(original("target.bin")) == target);
        if (code == 0) {
            QVERIFY(recorder.succeeded());
            QCOMPARE(entryNames(m_folder), QStringList {QStringLiteral("s.bin.quorl")});
            verifyContainer(m_folder + "s.bin.quorl", target, CIPHER_ALGO_AES256);
            // The container holds the target's bytes, and the link itself is still a link.
            QVERIFY(QFileInfo(file).isSymLink());
            return;
        }
        QCOMPARE(recorder.failure, qMakePair(code, error));
        // A refusal leaves the folder as before, with the in-place link still there and still a
        // link.
        QCOMPARE(entryNames(m_folder), before);
        if (kind == QLatin1String("link"))
            QVERIFY(QFileInfo(file).isSymLink());
    }

    // Nothing of a file from outside reaches the drive in the clear: after
    // the task no marker block of it is anywhere on the drive's raw image,
    // not even in free clusters, while the file itself is as it was and the
    // container decrypts to it. A file that lay in the folder before puts
    // its markers on the image itself: the scan finds them there.
    void noPlainByteReachesTheDrive_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("from outside") << false;
        QTest::newRow("in place") << true;
    }
    void noPlainByteReachesTheDrive()
    {
        QFETCH(bool, inPlace);
        // Each marker is 7 + 8 + 1 = 16 bytes, so 32768 markers give 524288 bytes; each one fills
        // a single 16-byte block.
        constexpr int kMarkers = 32768; // 512 KiB of 16-byte blocks
        const QByteArray prefix = "QsMark:";
        QByteArray data;
        for (int i = 0; i < kMarkers; ++i)
            data += prefix + QByteArray::number(i).rightJustified(8, '0') + '\n';
        // Held in an optional so it can be unmounted with reset before the image is read.
        std::optional<FuseVolume> volume(std::in_place, FuseVolume::ExFat, m_env->tmp(), m_env->drive());
        QVERIFY2(volume->isMounted(), qPrintable(volume->error()));
        const QString image = volume->imagePath();
        QVERIFY(QDir().mkpath(m_folder));
        const QString file = inPlace ? m_folder + "notes.txt" : original("notes.txt");
        QVERIFY(writeFile(file, data));

        auto thread = makeThread(file);
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));
        QVERIFY2(recorder.succeeded(), qPrintable(recorder.events.join(QLatin1Char(' '))));
        QCOMPARE(entryNames(m_folder), QStringList {QStringLiteral("notes.txt.quorl")});
        verifyContainer(m_folder + "notes.txt.quorl", data, CIPHER_ALGO_AES256);
        if (!inPlace)
            QVERIFY(readFile(file) == data);

        // Unmounted, so that all the daemon wrote is in the image.
        volume.reset();
        ::sync();
        const QByteArray raw = readFile(image);
        // The image must be at least 64 MiB (64 << 20), the full drive rather than a stub.
        QVERIFY(raw.size() >= 64 << 20);
        // Counts every occurrence of the prefix on the raw image, free clusters included.
        const int found = int(raw.count(prefix));
        if (inPlace)
            QVERIFY2(found > 0, "the scan finds no marker of a file written to the drive");
        else
            QCOMPARE(found, 0);
    }

    // The container takes the dropped file's permission bits, never wider,
    // and the umask still applies.
    void outputPermissions_data() { permissioncases::addRows(); }
    void outputPermissions()
    {
        QFETCH(int, mode);
        QFETCH(int, mask);
        const QByteArray data = randomBytes(10000, 29);
        QVERIFY(writeFile(original("m.bin"), data));
        // The source takes the row's mode before the run.
        QCOMPARE(::chmod(QFile::encodeName(original("m.bin")).constData(), mode_t(mode)), 0);
        // Reset so that a read which never happens shows up as -1.
        g_convertedMode = -1;
        auto thread = makeThread(original("m.bin"));
        // The recording table notes the mode of every file the conversion opens for reading.
        thread->setFileOpsForTesting(recordingFileOps());
        Recorder recorder(thread.get());
        bool ended = false;
        {
            // The umask covers only the run and is restored when the block ends.
            const permissioncases::ScopedUmask umask(mask);
            ended = runToEnd(thread.get(), recorder);
        }
        QVERIFY(ended);
        QVERIFY(recorder.succeeded());
        QCOMPARE(g_convertedMode.load(), mode); // the file read, untouched
        // Example: mode 0666 with mask 027 gives 0666 & ~0027 = 0640.
        QCOMPARE(modeOf(m_folder + "m.bin.quorl"), mode & ~mask);
    }

    // A file saved over the user's file while it is converted in place is
    // kept beside the container, and the task still reports success.
    void inPlaceSourceReplacedMidway()
    {
        const QByteArray data = randomBytes(70000, 31);
        const QByteArray saved = "saved over it meanwhile";
        const QString file = m_folder + "p.bin";
        QVERIFY(writeFile(file, data));
        auto thread = makeThread(file);
        subThread* t = thread.get();
        // Direct connection: the lambda runs in the worker when the 50 % report is emitted, so the
        // replacement lands in the middle of the conversion.
        connect(
            t, &subThread::sigWorkValue, t,
            [&](int percent, int) {
                // Writes a new file and renames it over p.bin, replacing the path while the task
                // works on the old file.
                if (percent == 50 && writeFile(m_folder + "new", saved))
                    std::rename(QFile::encodeName(m_folder + "new").constData(), QFile::encodeName(file).constData());
            },
            Qt::DirectConnection);
        Recorder recorder(t);
        QVERIFY(runToEnd(t, recorder));
        QVERIFY(recorder.succeeded());
        QCOMPARE(recorder.failures, 0);
        // Both stay: the saved file under the old name and the container beside it.
        QCOMPARE(entryNames(m_folder), (QStringList {QStringLiteral("p.bin"), QStringLiteral("p.bin.quorl")}));
        QCOMPARE(readFile(file), saved);
        // The container holds the data as it was before the replacement, not the saved text.
        verifyContainer(m_folder + "p.bin.quorl", data, CIPHER_ALGO_AES256);
    }

    // A stop during the conversion leaves the file as it was and nothing
    // else, not even a temporary.
    void cancel_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("error");
        // Both rows expect -7 with error 59.
        QTest::newRow("from outside during the conversion") << false << -7 << 59;
        QTest::newRow("in place during the conversion") << true << -7 << 59;
    }
    void cancel()
    {
        QFETCH(bool, inPlace);
        QFETCH(int, code);
        QFETCH(int, error);
        // 262144 bytes are 16384 blocks, so several progress reports come before the end.
        const QByteArray data = randomBytes(262144, 13);
        const QString file = inPlace ? m_folder + "c.bin" : original("c.bin");
        QVERIFY(writeFile(file, data));
        auto thread = makeThread(file);
        subThread* t = thread.get();
        // Straight from the worker: the stop lands in the middle of the step.
        connect(
            t, &subThread::sigWorkValue, t,
            [t](int percent, int) {
                // The first report strictly between 0 and 100 calls cancelWork from the worker's
                // own thread, in the middle of the step.
                if (percent > 0 && percent < 100)
                    t->cancelWork();
            },
            Qt::DirectConnection);
        Recorder recorder(t);
        QVERIFY(runToEnd(t, recorder));

        QCOMPARE(recorder.failure, qMakePair(code, error));
        QVERIFY(!recorder.succeeded());
        QCOMPARE(recorder.events.last(), QStringLiteral("finished"));
        // Nothing is left but the source, which is still in place.
        QCOMPARE(entryNames(m_folder), inPlace ? QStringList {QStringLiteral("c.bin")} : QStringList());
        QVERIFY(readFile(file) == data);
    }

    // A quit that comes before the conversion ends the task without a word,
    // and without writing anything.
    void quitBeforeTheConversionIsSilent()
    {
        const QByteArray data = randomBytes(50000, 17);
        QVERIFY(writeFile(original("q.bin"), data));
        auto thread = makeThread(original("q.bin"));
        // The quit is asked for before start, and before the Recorder is even connected.
        thread->requestQuit();
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));
        // No event at all, not even finished; the Recorder's ended still comes from
        // QThread::finished, which runToEnd waits for.
        QCOMPARE(recorder.events, QStringList());
        QCOMPARE(entryNames(m_folder), QStringList());
        QVERIFY(readFile(original("q.bin")) == data);
    }

    // A name that a FAT-family drive would refuse at the final move, after
    // the whole conversion, is refused before anything is written: at once,
    // no temporary made, one line with the reason. Elsewhere it goes through.
    void volumeNames_data()
    {
        QTest::addColumn<int>("drive");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refusedOnFat");
        // 249 characters plus ".quorl" (6) give 255.
        const QString longest = QString(249, QLatin1Char('n')); // with ".quorl": 255
        // Each pair gives a name and whether a FAT-family drive must refuse it.
        const QList<QPair<QString, bool>> names {
            {QStringLiteral("quote\"d.txt"), true},
            {QStringLiteral("star*.txt"), true},
            {QStringLiteral("colon:.txt"), true},
            {QStringLiteral("less<.txt"), true},
            {QStringLiteral("more>.txt"), true},
            {QStringLiteral("what?.txt"), true},
            {QStringLiteral("pipe|.txt"), true},
            {QStringLiteral("back\\slash.txt"), true}, // every FAT-family driver refuses it
            {QStringLiteral("tab\tname.txt"), true},
            {QStringLiteral("new\nline.txt"), true},
            {QStringLiteral("escape\x1b.txt"), true},
            {longest, false},
            {longest + QLatin1Char('n'), true},
            {QStringLiteral("Quarterly report 2024 final.docx"), false},
        };
        for (const int drive : {ExFatDrive, Fat32Drive, TmpfsDrive, FolderDrive}) {
            for (const auto& name : names) {
                // Names over 40 characters show as their length, and a newline is shown as \n so
                // the row name stays on one line.
                const QString label = name.first.size() > 40 ? QStringLiteral("%1 characters").arg(name.first.size())
                                                             : QString(name.first).replace(QLatin1Char('\n'), "\\n");
                // Linux holds 255 bytes: longer names fail there as before.
                const bool linuxTakes = name.first.toUtf8().size() + 6 <= 255;
                if (!linuxTakes && (drive == TmpfsDrive || drive == FolderDrive))
                    continue;
                // One row per drive kind and name.
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(driveKindName(drive), label)))
                    << drive << name.first << name.second;
            }
        }
        // fusefat takes no name beyond ASCII; the kernel's and exfat-fuse do.
        for (const int drive : {ExFatDrive, TmpfsDrive, FolderDrive})
            QTest::newRow(qPrintable(QStringLiteral("%1: 报告 2024.docx").arg(driveKindName(drive))))
                << drive << QStringLiteral("报告 2024.docx") << false;
    }
    void volumeNames()
    {
        QFETCH(int, drive);
        QFETCH(QString, name);
        QFETCH(bool, refusedOnFat);
        // Mounted for the whole test and released at scope end.
        const CaseDrive mounted(drive, *m_env);
        QVERIFY2(mounted.ready(), qPrintable(mounted.error()));
        // fusefat reports no size at all: that must not read as a full drive.
        QVERIFY(QDir().mkpath(m_folder));
        const QByteArray data = randomBytes(20000, 31);
        QVERIFY(writeFile(original(name), data));
        // A name is refused only on exFAT or FAT32, and only where the row marks it.
        const bool refused = refusedOnFat && (drive == ExFatDrive || drive == Fat32Drive);

        // The watch starts before the run, so any temporary at all would show.
        Creations creations(m_folder);
        QVERIFY(creations.watching());
        // Captures log output so the refusal's reason can be searched with linesWith.
        MessageCapture messages;
        auto thread = makeThread(original(name));
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));
        if (refused) {
            // A refusal is one -5 report and the finish, with no progress before them.
            QCOMPARE(recorder.events, (QStringList {QStringLiteral("work(-5,0)"), QStringLiteral("finished")}));
            // Nothing was created in the folder, not even briefly.
            QCOMPARE(creations.names(), QStringList());
            const QStringList reasons = messages.linesWith(QStringLiteral("refused before the copy"));
            QCOMPARE(reasons.size(), 1);
            // Names over 200 characters are the length cases and must mention the limit; the
            // others must mention the refused characters.
            QVERIFY2(reasons.first().contains(name.size() > 200 ? QStringLiteral("at most 255")
                                                                : QStringLiteral("holds no name with")),
                     qPrintable(reasons.first()));
        } else {
            QVERIFY2(recorder.succeeded(), qPrintable(recorder.events.join(QLatin1Char(' '))));
            QCOMPARE(entryNames(m_folder), QStringList {name + QStringLiteral(".quorl")});
            verifyContainer(m_folder + name + QStringLiteral(".quorl"), data, CIPHER_ALGO_AES256);
            // An accepted name logs no refusal.
            QVERIFY(messages.linesWith(QStringLiteral("refused before the copy")).isEmpty());
        }
        QVERIFY(readFile(original(name)) == data);
    }

    // A FAT32 file ends at 4 GiB - 1 bytes: a plain file whose container
    // passes it is refused with the size rule's text at once. Only the size
    // is looked at, so sparse files stand in; the drives are small, so a
    // file let through is refused for room instead.
    void fat32ContainerSize_data()
    {
        QTest::addColumn<int>("drive");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("code");
        // Labels give the container sizes: one more plain byte adds a whole 16-byte block, taking
        // the container from 4 GiB - 8 to 4 GiB + 8.
        QTest::newRow("FAT32: container 4 GiB - 8") << int(Fat32Drive) << Q_INT64_C(4294966912) << -3;
        QTest::newRow("FAT32: container 4 GiB + 8") << int(Fat32Drive) << Q_INT64_C(4294966913) << -2;
        QTest::newRow("FAT32: exactly 4 GiB") << int(Fat32Drive) << Q_INT64_C(4294967296) << -2;
        // Only FAT32 applies the limit; the same file on exFAT or tmpfs passes it and fails for
        // room (-3).
        QTest::newRow("exFAT: container 4 GiB + 8") << int(ExFatDrive) << Q_INT64_C(4294966913) << -3;
        QTest::newRow("tmpfs: container 4 GiB + 8") << int(TmpfsDrive) << Q_INT64_C(4294966913) << -3;
    }
    void fat32ContainerSize()
    {
        QFETCH(int, drive);
        QFETCH(qint64, size);
        QFETCH(int, code);
        const CaseDrive mounted(drive, *m_env);
        QVERIFY2(mounted.ready(), qPrintable(mounted.error()));
        if (drive == Fat32Drive) {
            // The image's real room, which fusefat does not report.
            g_freeBytes = Q_UINT64_C(64) << 20;
            platform::setFreeBytesSeamForTesting(&kFakeFreeBytes);
        }
        QVERIFY(QDir().mkpath(m_folder));
        // Sparse: only its size is set.
        QVERIFY(makeSparse(original("disk.img"), size));
        Creations creations(m_folder);
        QVERIFY(creations.watching());
        MessageCapture messages;
        auto thread = makeThread(original("disk.img"));
        Recorder recorder(thread.get());
        QVERIFY(runToEnd(thread.get(), recorder));
        // Each row ends with one report of its code and the finish.
        QCOMPARE(recorder.events, (QStringList {QStringLiteral("work(%1,0)").arg(code), QStringLiteral("finished")}));
        // Both kinds of refusal come before anything is created.
        QCOMPARE(creations.names(), QStringList());
        const QStringList reasons = messages.linesWith(QStringLiteral("refused before the copy"));
        // Only the size refusal (-2) logs a reason, and it names the 4294967295-byte limit.
        QCOMPARE(reasons.size(), code == -2 ? 1 : 0);
        if (code == -2)
            QVERIFY2(reasons.first().contains(QStringLiteral("at most 4294967295")), qPrintable(reasons.first()));
    }

    // Two files of one name from two folders at once: one container, the
    // other task refused; nothing of either left beside it.
    void sameNameRace()
    {
        // Number of rounds from scaledCount.
        const int rounds = scaledCount(30, 6);
        for (int round = 0; round < rounds; ++round) {
            // Starts each round with no encrypted folder, so earlier rounds leave nothing behind.
            QDir(m_folder).removeRecursively();
            const QString a = m_env->home() + "/a/same.bin";
            const QString b = m_env->home() + "/b/same.bin";
            // Seeds 2r+1 and 2r+2 make the two files differ from each other and from one round to
            // the next.
            const QByteArray dataA = randomBytes(65536, static_cast<quint32>(2 * round + 1));
            const QByteArray dataB = randomBytes(65536, static_cast<quint32>(2 * round + 2));
            QVERIFY(writeFile(a, dataA));
            QVERIFY(writeFile(b, dataB));
            auto first = makeThread(a);
            auto second = makeThread(b);
            Recorder recordFirst(first.get());
            Recorder recordSecond(second.get());
            // Started back to back, so both tasks run at the same time.
            first->start();
            second->start();
            QVERIFY(QTest::qWaitFor([&] { return recordFirst.ended && recordSecond.ended; }, 60000));

            QCOMPARE(entryNames(m_folder), QStringList {QStringLiteral("same.bin.quorl")});
            // Exactly one succeeds each round.
            QCOMPARE(int(recordFirst.succeeded()) + int(recordSecond.succeeded()), 1);
            const Recorder& loser = recordFirst.succeeded() ? recordSecond : recordFirst;
            // The loser gets the same pair as the "container exists" row.
            QCOMPARE(loser.failure, qMakePair(-6, 60));
            // The container holds the winner's bytes, and both sources stay untouched.
            verifyContainer(m_folder + "same.bin.quorl", recordFirst.succeeded() ? dataA : dataB, CIPHER_ALGO_AES256);
            QVERIFY(readFile(a) == dataA);
            QVERIFY(readFile(b) == dataB);
        }
    }
};

// Runs the tests with a core application that has no GUI, whose event loop carries the queued
// signals.
QTEST_GUILESS_MAIN(TestSubThread)
#include "test_subthread.moc"
