// The lock that keeps one program per user and per drive: taken over
// whatever a holder left behind, refused while one lives, never taken
// through what another user planted at its name.
#include "platform/instancelock.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/readerlocks.h"
#include "tests/support/waitingchild.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::InstanceLock;

const char kName[] = "QuorlSafe.lock";

// What a take answered, as one number a child can return.
int outcome(InstanceLock::State state, int error)
{
    return state == InstanceLock::Failed ? 10 + error : int(state);
}

int failedWith(int error)
{
    return 10 + error;
}

// The whole file, as a program locks it.
struct flock wholeFile(short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

// A program's lock on fd: a write lock of its open file description.
bool lockAsAProgram(int fd)
{
    struct flock range = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// True while a program holds the file at path.
bool lockedByAnyone(const QByteArray& path)
{
    platform::FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct flock range = wholeFile(F_WRLCK);
    return fd && ::fcntl(fd.get(), F_OFD_GETLK, &range) == 0 && range.l_type == F_WRLCK;
}

// Another process that holds the lock on path as a running program holds
// it, until it is killed: it never lets go by itself.
class Holder
{
public:
    bool start(const QByteArray& path)
    {
        char locked = 0;
        return m_child.start(
                   [&path] {
                       const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                       return char(fd >= 0 && lockAsAProgram(fd));
                   },
                   &locked)
            && locked == 1;
    }
    void kill() { m_child.kill(); }

private:
    WaitingChild m_child;
};

enum Fixture {
    Nothing,
    EmptyFile,
    StaleText,
    KilledHolder,
    LiveHolder,
    Fifo,
    LinkToFile,
    DanglingLink,
    LinkToFifo,
    FolderAtName,
    FolderIsLink,
    FolderMissing,
    FolderNotWritable,
    FileUnreadable,
    ReadersLock
};

// What the seam does between the open and the lock: the holder that lets go
// removes the file, and the next start may make it again and lock it.
struct LetGo
{
    QByteArray path;
    bool takenAgain = false;
    int nextHolder = -1;
    bool done = false;
};

void letGo(void* context)
{
    auto* go = static_cast<LetGo*>(context);
    if (go->done)
        return;
    go->done = true;
    ::unlink(go->path.constData());
    if (go->takenAgain) {
        go->nextHolder = ::open(go->path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        lockAsAProgram(go->nextHolder);
    }
}

} // namespace

class TestInstanceLock : public QObject
{
    Q_OBJECT

    // A folder the ordinary user may write in, below one all may pass.
    static bool prepare(const TestFolder& folder, const QString& lockFolder, bool ordinary)
    {
        if (!QDir().mkpath(lockFolder) || ::chmod(QFile::encodeName(folder.path()).constData(), 0755) != 0)
            return false;
        return !ordinary || !ordinaryuser::isRoot()
            || ::chown(QFile::encodeName(lockFolder).constData(), ordinaryuser::kNobody, ordinaryuser::kNobody) == 0;
    }

    // What a take answers for a file root made: only root may write it, and
    // another who may write beside it stays out.
    static InstanceLock::State rootsFile(bool ordinary, InstanceLock::State forRoot)
    {
        return ordinary && ordinaryuser::isRoot() ? InstanceLock::Forbidden : forRoot;
    }

    static int takeAs(bool ordinary, const std::function<int()>& take)
    {
        return ordinary ? ordinaryuser::run(take) : take();
    }

private slots:
    // What stands at the name decides; a file is root's, whoever takes it.
    void take_data()
    {
        QTest::addColumn<bool>("ordinary");
        QTest::addColumn<int>("fixture");
        QTest::addColumn<int>("expected");
        for (const bool ordinary : {false, true}) {
            const char* user = ordinary ? "ordinary user" : "root";
            QTest::addRow("%s: nothing yet", user) << ordinary << int(Nothing) << int(InstanceLock::Taken);
            QTest::addRow("%s: an empty file", user)
                << ordinary << int(EmptyFile) << int(rootsFile(ordinary, InstanceLock::Taken));
            QTest::addRow("%s: a file with an old holder's text", user)
                << ordinary << int(StaleText) << int(rootsFile(ordinary, InstanceLock::Taken));
            QTest::addRow("%s: the file of a killed holder", user)
                << ordinary << int(KilledHolder) << int(rootsFile(ordinary, InstanceLock::Taken));
            QTest::addRow("%s: held by a running process", user)
                << ordinary << int(LiveHolder) << int(rootsFile(ordinary, InstanceLock::Held));
            // Read locks are nobody's program: the file goes, a new one is held.
            QTest::addRow("%s: a reader holds every lock it can", user)
                << ordinary << int(ReadersLock) << int(rootsFile(ordinary, InstanceLock::Taken));
            QTest::addRow("%s: a FIFO", user) << ordinary << int(Fifo) << failedWith(EINVAL);
            QTest::addRow("%s: a link to a file outside", user) << ordinary << int(LinkToFile) << failedWith(ELOOP);
            QTest::addRow("%s: a link to nothing", user) << ordinary << int(DanglingLink) << failedWith(ELOOP);
            QTest::addRow("%s: a link to a FIFO", user) << ordinary << int(LinkToFifo) << failedWith(ELOOP);
            QTest::addRow("%s: a folder", user) << ordinary << int(FolderAtName) << failedWith(EISDIR);
            QTest::addRow("%s: the folder itself a link", user) << ordinary << int(FolderIsLink) << failedWith(ENOTDIR);
            // Nobody holds what cannot be made, and nothing is written there.
            QTest::addRow("%s: no folder", user) << ordinary << int(FolderMissing) << int(InstanceLock::Unwritable);
            if (ordinary) {
                QTest::addRow("%s: a folder it may not write", user)
                    << ordinary << int(FolderNotWritable) << int(InstanceLock::Unwritable);
                // Another's file it may not open might be held.
                QTest::addRow("%s: another's file it may not open", user)
                    << ordinary << int(FileUnreadable) << int(InstanceLock::Forbidden);
            }
        }
    }

    void take()
    {
        QFETCH(bool, ordinary);
        QFETCH(int, fixture);
        QFETCH(int, expected);
        TestFolder folder;
        const QString real = folder.path(QStringLiteral("real"));
        QVERIFY(prepare(folder, real, ordinary));
        const QString lockFolder = fixture == FolderIsLink ? folder.path(QStringLiteral("linked"))
            : fixture == FolderMissing                     ? folder.path(QStringLiteral("missing"))
                                                           : real;
        const QByteArray path = QFile::encodeName(real + QLatin1Char('/') + QLatin1String(kName));
        const QByteArray outsideFile = folder.nativePath(QStringLiteral("outside.txt"));
        const QByteArray missing = folder.nativePath(QStringLiteral("missing.txt"));
        const QByteArray fifo = folder.nativePath(QStringLiteral("fifo"));
        QVERIFY(folder.write(QStringLiteral("outside.txt"), "not the lock's"));
        QVERIFY(::chmod(outsideFile.constData(), 0600) == 0);
        QVERIFY(::mkfifo(fifo.constData(), 0666) == 0);
        Holder holder;
        ReaderLocks reader;
        switch (Fixture(fixture)) {
        case Nothing:
            break;
        case EmptyFile:
            QVERIFY(writeFile(QFile::decodeName(path), QByteArray()));
            break;
        case StaleText:
            QVERIFY(writeFile(QFile::decodeName(path), "999999\nQuorlSafe\nhost\n"));
            break;
        case KilledHolder:
            QVERIFY(holder.start(path));
            holder.kill();
            break;
        case LiveHolder:
            QVERIFY(holder.start(path));
            break;
        case Fifo:
            QVERIFY(::mkfifo(path.constData(), 0666) == 0);
            break;
        case LinkToFile:
            QVERIFY(::symlink(outsideFile.constData(), path.constData()) == 0);
            break;
        case DanglingLink:
            QVERIFY(::symlink(missing.constData(), path.constData()) == 0);
            break;
        case LinkToFifo:
            QVERIFY(::symlink(fifo.constData(), path.constData()) == 0);
            break;
        case FolderAtName:
            QVERIFY(QDir().mkpath(QFile::decodeName(path)));
            break;
        case FolderMissing:
            break;
        case FolderNotWritable:
            QVERIFY(::chmod(QFile::encodeName(real).constData(), 0555) == 0);
            break;
        case FileUnreadable:
            QVERIFY(writeFile(QFile::decodeName(path), QByteArray()));
            QVERIFY(::chmod(path.constData(), 0600) == 0);
            break;
        case ReadersLock:
            // As an earlier program left it: readable by all.
            QVERIFY(writeFile(QFile::decodeName(path), QByteArray()));
            QVERIFY(::chmod(path.constData(), 0644) == 0);
            QVERIFY(reader.start({path.toStdString()}));
            QCOMPARE(reader.held(), ReaderLocks::kPerPath);
            break;
        case FolderIsLink:
            QVERIFY(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(lockFolder).constData()) == 0);
            break;
        }
        struct stat outsideBefore;
        QVERIFY(::stat(outsideFile.constData(), &outsideBefore) == 0);
        struct stat before = {};
        ::lstat(path.constData(), &before);

        const QByteArray folderPath = QFile::encodeName(lockFolder);
        const int result = takeAs(ordinary, [&] {
            InstanceLock lock;
            const InstanceLock::State state = lock.take(folderPath.constData(), kName, 0644, InstanceLock::KeepFile);
            const int error = errno;
            // Held means held: nobody else gets it while this one lives.
            if (state == InstanceLock::Taken && !lockedByAnyone(path))
                return 99;
            return outcome(state, error);
        });
        QCOMPARE(result, expected);

        // Nothing outside was touched, nothing made through a link.
        struct stat outsideAfter;
        QVERIFY(::stat(outsideFile.constData(), &outsideAfter) == 0);
        QCOMPARE(folder.read(QStringLiteral("outside.txt")), QByteArray("not the lock's"));
        QCOMPARE(int(outsideAfter.st_mode & 07777), 0600);
        QCOMPARE(outsideAfter.st_ino, outsideBefore.st_ino);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(missing)));
        if (fixture == FolderIsLink || fixture == FolderNotWritable)
            QCOMPARE(entryNames(real), QStringList());
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("missing"))));
        // The file stays for the next start, which finds it free again.
        if (expected == InstanceLock::Taken) {
            struct stat st;
            QVERIFY(::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode));
            QVERIFY(!lockedByAnyone(path));
            // What the readers hold is no longer at the name.
            if (before.st_ino != 0)
                QCOMPARE(st.st_ino != before.st_ino, fixture == ReadersLock);
        }
    }

    // The holder before lets go between this start's open and its lock,
    // removing its file: a lock on the nameless file would hold nothing.
    void takeRacedByAHolderLettingGo_data()
    {
        QTest::addColumn<bool>("ordinary");
        QTest::addColumn<bool>("takenAgain");
        QTest::addColumn<int>("expected");
        for (const bool ordinary : {false, true}) {
            const char* user = ordinary ? "ordinary user" : "root";
            QTest::addRow("%s: the file removed", user) << ordinary << false << int(InstanceLock::Taken);
            QTest::addRow("%s: removed, then made and locked by another start", user)
                << ordinary << true << int(InstanceLock::Held);
        }
    }

    void takeRacedByAHolderLettingGo()
    {
        QFETCH(bool, ordinary);
        QFETCH(bool, takenAgain);
        QFETCH(int, expected);
        TestFolder folder;
        const QString real = folder.path(QStringLiteral("real"));
        QVERIFY(prepare(folder, real, ordinary));
        const QByteArray folderPath = QFile::encodeName(real);
        LetGo go;
        go.path = QFile::encodeName(real + QLatin1Char('/') + QLatin1String(kName));
        go.takenAgain = takenAgain;
        QVERIFY(writeFile(QFile::decodeName(go.path), QByteArray()));
        // The earlier start's file: its own user's.
        QVERIFY(!ordinary || ordinaryuser::giveTree(QFile::decodeName(go.path)));
        QCOMPARE(takeAs(ordinary,
                        [&] {
                            platform::InstanceLockSeam seam;
                            seam.opened = letGo;
                            seam.context = &go;
                            platform::setInstanceLockSeamForTesting(&seam);
                            InstanceLock lock;
                            const InstanceLock::State state =
                                lock.take(folderPath.constData(), kName, 0644, InstanceLock::KeepFile);
                            const int error = errno;
                            platform::setInstanceLockSeamForTesting(nullptr);
                            // Taken: the file at the name is the one held.
                            if (state == InstanceLock::Taken && !lockedByAnyone(go.path))
                                return 99;
                            if (go.nextHolder >= 0)
                                ::close(go.nextHolder);
                            return outcome(state, error);
                        }),
                 expected);
    }

    // Under RemoveFile the holder takes its own file away when it lets go,
    // and only its own; either way the next take succeeds.
    void release_data()
    {
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("fileStays");
        QTest::newRow("kept") << int(InstanceLock::KeepFile) << false << true;
        QTest::newRow("removed") << int(InstanceLock::RemoveFile) << false << false;
        QTest::newRow("another file put at its name") << int(InstanceLock::RemoveFile) << true << true;
    }

    void release()
    {
        QFETCH(int, lifetime);
        QFETCH(bool, replaced);
        QFETCH(bool, fileStays);
        TestFolder folder;
        const QByteArray path = folder.nativePath(QLatin1String(kName));
        const QByteArray folderPath = QFile::encodeName(folder.path());
        {
            InstanceLock lock;
            QCOMPARE(lock.take(folderPath.constData(), kName, 0600, InstanceLock::Lifetime(lifetime)),
                     InstanceLock::Taken);
            QVERIFY(lock.isTaken());
            if (replaced) {
                QVERIFY(::unlink(path.constData()) == 0);
                QVERIFY(folder.write(QLatin1String(kName), "someone else's"));
            }
            lock.release();
            QVERIFY(!lock.isTaken());
        }
        QCOMPARE(QFileInfo::exists(QFile::decodeName(path)), fileStays);
        if (replaced)
            QCOMPARE(folder.read(QLatin1String(kName)), QByteArray("someone else's"));
        InstanceLock next;
        QCOMPARE(next.take(folderPath.constData(), kName, 0600, InstanceLock::KeepFile), InstanceLock::Taken);
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "test_instancelock.moc"
