/*
 * Tests rewriteContainerDigests, which goes through a folder's containers and replaces a matching
 * check digest with a new one, under injected file faults and odd devices. faultyOps wraps the
 * real file operations and, through the global g_faults, fails a read, write, close or sync, or
 * loses or misplaces a write, for one file named in advance. Its open hooks record which
 * descriptors belong to that name. init resets g_faults and builds a fresh folder under the old
 * password before every test, and cleanup deletes it. Each test compares the report's counts and
 * failed names, and snapshots of the folder before and after.
 */
#include "engine/containerformat.h"
#include "engine/digestrewrite.h"
#include "engine/md5.h"
#include "tests/support/conversionrun.h"
#include "tests/support/digestfixture.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include "platform/encryptedfolder.h"
#include "platform/fileio.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace digestfixture;

namespace {

const QByteArray kOld = "old password 1";
const QByteArray kNew = "new password 2";

// What goes wrong, and with which file (by name).
enum class Fault { None, ReadError, WriteError, PartialWrite, LostWrite, CloseError, SyncError, MisplacedWrite };

struct Faults
{
    Fault fault = Fault::None;
    QByteArray name;
    int faultyFd = -1; // the descriptor the name was last opened as for writing
    int readFd = -1;   // ... and for reading
    // Counts the writes to faultyFd since that name was last opened for writing; each reopen
    // resets it, so call 1 is always the first write after an open.
    int writeCalls = 0;
    // Counts every sync, whatever the descriptor. Tests read it to learn whether the rewrite
    // synced at all.
    int syncCalls = 0;
};

// The hooks are plain function pointers with no state of their own, so they share this global;
// init resets it before every test.
Faults g_faults;

// Delegates to the real open and, when the name equals the faulty one, records the descriptor so
// that readAt can fail reads on it.
int openReadAt(void* context, int dirfd, const char* name, struct stat* st)
{
    const int fd = realCryptFileOps()->openReadAt(context, dirfd, name, st);
    if (fd >= 0 && g_faults.name == name)
        g_faults.readFd = fd;
    return fd;
}

// Opens through openReadWriteAsUser rather than the real table's entry; for the faulty name, it
// records the descriptor and restarts the write numbering.
int openReadWrite(void* context, int dirfd, const char* name, struct stat* st)
{
    const int fd = openReadWriteAsUser(context, dirfd, name, st);
    if (fd >= 0 && g_faults.name == name) {
        g_faults.faultyFd = fd;
        g_faults.writeCalls = 0;
    }
    return fd;
}

// Only ReadError changes reads, and only on the descriptor that the faulty name was opened as for
// reading; everything else goes straight to pread.
ssize_t readAt(void*, int fd, void* buffer, size_t size, off_t offset)
{
    if (fd == g_faults.readFd && g_faults.fault == Fault::ReadError) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buffer, size, offset);
}

ssize_t writeAt(void*, int fd, const void* buffer, size_t size, off_t offset)
{
    if (fd == g_faults.faultyFd) {
        // Numbers the writes to the faulty descriptor, so each fault can strike only the first or
        // second of them.
        const int call = ++g_faults.writeCalls;
        switch (g_faults.fault) {
        case Fault::WriteError:
            if (call == 1) {
                errno = EIO;
                return -1;
            }
            break;
        case Fault::PartialWrite:
            // Half the digest reaches the file, then the drive goes.
            if (call == 1)
                return ::pwrite(fd, buffer, size / 2, offset);
            // A second write to the same descriptor fails, so what the first call wrote is all the
            // file gets.
            if (call == 2) {
                errno = EIO;
                return -1;
            }
            break;
        case Fault::LostWrite:
            // Reports the full size as written while writing nothing.
            if (call == 1)
                return ssize_t(size);
            break;
        case Fault::MisplacedWrite:
            // As a FAT driver through FUSE did: the bytes land 128 bytes
            // before the end of the file, and the call says all is well.
            if (call == 1) {
                struct stat st;
                // The file's size decides where the bytes go; if fstat fails, the call returns -1
                // with fstat's errno.
                if (::fstat(fd, &st) != 0)
                    return -1;
                // Clearing the fault makes every later write, to this file or any other, land at
                // its own offset.
                g_faults.fault = Fault::None; // one write only
                // For example, with a 4096-byte file the bytes go to offset 3968, whatever offset
                // was asked for.
                return ::pwrite(fd, buffer, size, st.st_size - 128);
            }
            break;
        default:
            break;
        }
    }
    return ::pwrite(fd, buffer, size, offset);
}

int closeFd(void*, int fd)
{
    // The fault is decided before the descriptor is forgotten. Both recorded descriptors are
    // cleared before closing, because the next open may reuse the number. With CloseError the
    // descriptor is still really closed, but the call reports EIO.
    const bool fail = fd == g_faults.faultyFd && g_faults.fault == Fault::CloseError;
    if (fd == g_faults.faultyFd)
        g_faults.faultyFd = -1;
    if (fd == g_faults.readFd)
        g_faults.readFd = -1;
    const int rc = ::close(fd);
    if (fail) {
        errno = EIO;
        return -1;
    }
    return rc;
}

int syncFileSystem(void*, int fd)
{
    ++g_faults.syncCalls;
    if (g_faults.fault == Fault::SyncError) {
        errno = EIO;
        return -1;
    }
    return ::syncfs(fd);
}

// Builds, once, a copy of the real operations with six entries swapped for the hooks above; every
// other entry stays the real one.
const CryptFileOps* faultyOps()
{
    static const CryptFileOps ops = [] {
        CryptFileOps o = *realCryptFileOps();
        o.openReadAt = openReadAt;
        o.openReadWriteAt = openReadWrite;
        o.readAt = readAt;
        o.writeAt = writeAt;
        o.close = closeFd;
        o.syncFileSystem = syncFileSystem;
        return o;
    }();
    return &ops;
}

// Sorts the names as std::string, so they compare with a report's failed names once those are
// sorted too.
std::vector<std::string> sorted(const QStringList& names)
{
    std::vector<std::string> out;
    for (const QString& n : names)
        out.push_back(n.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Each test runs against m_folder, filled by build with containers under kOld, beside m_outside,
// whose contents must never change. Both live under the temporary root that cleanup deletes.
class TestDigestRewrite : public QObject
{
    Q_OBJECT

    TestFolder* m_root = nullptr;
    QString m_folder;
    QString m_outside;

    // Appends a slash to the folder path, so every test that goes through here uses that spelling
    // of the folder, while the direct calls elsewhere pass it without one.
    DigestRewriteReport rewrite(const QString& oldDigest, const QString& newDigest, const CryptFileOps* ops)
    {
        return rewriteContainerDigests(QFile::encodeName(m_folder + QLatin1Char('/')).toStdString(),
                                       oldDigest.toStdString(), newDigest.toStdString(), ops);
    }

private slots:
    void init()
    {
        // Reset first, so that a fault set by an earlier test cannot reach this one.
        g_faults = Faults();
        m_root = new TestFolder;
        QVERIFY(m_root->isValid());
        m_folder = m_root->path(QStringLiteral("encrypt"));
        m_outside = m_root->path(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(m_folder) && QDir().mkpath(m_outside));
        QVERIFY(build(m_folder, m_outside, kOld, true));
    }

    void cleanup()
    {
        delete m_root;
        m_root = nullptr;
    }

    void onlyMatchingCheckStringsChange()
    {
        const auto before = snapshot(m_folder);
        const auto outsideBefore = snapshot(m_outside);
        const DigestRewriteReport report = rewrite(digestOf(kOld), digestOf(kNew), faultyOps());

        QVERIFY(report.digestsValid);
        QVERIFY(report.folderListed);
        // In the fixture's folder three containers match kOld, lockedName fails, and the other
        // entries are skipped.
        QCOMPARE(report.rewritten, 3);
        QCOMPARE(report.skipped, kSkippedCount);
        QCOMPARE(report.failed, 1);
        QCOMPARE(report.failedNames, std::vector<std::string> {lockedName().toStdString()});
        QVERIFY(!report.complete());
        // One sync for the whole batch, not one per container.
        QCOMPARE(g_faults.syncCalls, 1);

        const auto after = snapshot(m_folder);
        QCOMPARE(after, withDigest(before, rewrittenNames(), digestOf(kNew)));
        QCOMPARE(snapshot(m_outside), outsideBefore);
        // The write bit was lent, not given.
        QCOMPARE(permissionsOf(m_folder + QLatin1Char('/') + readOnlyName()), kReadOnlyMode);
        for (const QString& name : rewrittenNames()) {
            QCOMPARE(after[name].size(), before[name].size());
            // The byte right after the check field is still zero, so the new digest was written no
            // further than its length.
            QCOMPARE(after[name].at(kContainerCheckOffset + kContainerCheckLength), '\0');
            // The password change is the whole change: only the new one opens it.
            QCOMPARE(openContainer(after[name], kNew), plainOf(name));
            QVERIFY(openContainer(after[name], kOld).isNull());
        }
    }

    // As an ordinary user, whom the permission bits bind: a read-only
    // container of the user's own follows the password and keeps its mode;
    // someone else's stays a failure.
    void readOnlyContainersAsOrdinaryUser()
    {
        const QString own = m_folder + QLatin1Char('/') + readOnlyName();
        const QString foreign = m_folder + QStringLiteral("/foreign.txt.quorl");
        QVERIFY(writeFile(foreign, makeContainer(plainOf(QStringLiteral("foreign")), CIPHER_ALGO_AES256, kOld)));
        QVERIFY(::chmod(QFile::encodeName(foreign).constData(), kReadOnlyMode) == 0);
        // Opens the root to others, so that the ordinary user can reach the folder handed over
        // next.
        QVERIFY(::chmod(QFile::encodeName(m_root->path()).constData(), 0755) == 0);
        QVERIFY(ordinaryuser::giveTree(m_folder));
        if (ordinaryuser::isRoot())
            QVERIFY(::lchown(QFile::encodeName(foreign).constData(), 0, 0) == 0);
        const auto before = snapshot(m_folder);

        const std::string folder = QFile::encodeName(m_folder).toStdString();
        const std::string oldDigest = digestOf(kOld).toStdString();
        const std::string newDigest = digestOf(kNew).toStdString();
        const int answer = ordinaryuser::run([&] {
            const DigestRewriteReport report = rewriteContainerDigests(folder, oldDigest, newDigest);
            const bool foreignFailed = report.failedNames == std::vector<std::string> {"foreign.txt.quorl"};
            // The child packs its result into one int: twice the rewritten count, plus one when
            // foreign.txt.quorl was the only failure. For example, four rewritten with foreign as
            // the sole failure gives 9.
            return report.rewritten * 2 + (foreignFailed ? 1 : 0);
        });
        QVERIFY2(answer >= 0, "the child could not run as an ordinary user");
        // With the real files the locked one is an ordinary container.
        if (ordinaryuser::isRoot()) {
            QCOMPARE(answer, 4 * 2 + 1);
            QCOMPARE(snapshot(m_folder), withDigest(before, rewrittenNames() << lockedName(), digestOf(kNew)));
        } else {
            // A user owns every file made here: the "foreign" one is the user's too.
            QCOMPARE(answer, 5 * 2);
        }
        QCOMPARE(permissionsOf(own), kReadOnlyMode);
        QCOMPARE(permissionsOf(foreign), kReadOnlyMode);
    }

    // A change cut short leaves containers on several earlier digests: all
    // of them follow the new one, and those under a digest never given stay.
    void severalOldDigests()
    {
        const QString second = digestOf("second password 3");
        const QString never = digestOf("never this drive's 4");
        const QString secondPath = m_folder + QStringLiteral("/second.txt.quorl");
        const QString neverPath = m_folder + QStringLiteral("/never.txt.quorl");
        QVERIFY(
            writeFile(secondPath, makeContainer(plainOf(QStringLiteral("2")), CIPHER_ALGO_SM4, "second password 3")));
        QVERIFY(writeFile(neverPath,
                          makeContainer(plainOf(QStringLiteral("4")), CIPHER_ALGO_AES256, "never this drive's 4")));
        const auto before = snapshot(m_folder);
        // The new digest among the old ones, and one given twice, change nothing.
        const std::vector<std::string> olds {second.toStdString(), digestOf(kNew).toStdString(),
                                             digestOf(kOld).toStdString(), second.toStdString()};
        const DigestRewriteReport report = rewriteContainerDigests(QFile::encodeName(m_folder).toStdString(), olds,
                                                                   digestOf(kNew).toStdString(), userFileOps());
        QVERIFY(report.digestsValid);
        // The three fixture matches plus second.txt.quorl make four; never.txt.quorl adds one to
        // the skipped count.
        QCOMPARE(report.rewritten, 4);
        QCOMPARE(report.skipped, kSkippedCount + 1);
        QCOMPARE(report.failedNames, std::vector<std::string> {lockedName().toStdString()});
        const auto after = snapshot(m_folder);
        QCOMPARE(after, withDigest(before, rewrittenNames() << QStringLiteral("second.txt.quorl"), digestOf(kNew)));
        QCOMPARE(openContainer(after[QStringLiteral("second.txt.quorl")], kNew), plainOf(QStringLiteral("2")));
        QCOMPARE(after[QStringLiteral("never.txt.quorl")], before[QStringLiteral("never.txt.quorl")]);

        // Only the new digest given: nothing to do.
        const DigestRewriteReport none = rewriteContainerDigests(
            QFile::encodeName(m_folder).toStdString(), std::vector<std::string> {digestOf(kNew).toStdString()},
            digestOf(kNew).toStdString(), userFileOps());
        QVERIFY(none.complete());
        // With the new digest as the only old one, nothing matches, so nothing is counted at all.
        QCOMPARE(none.rewritten + none.skipped + none.failed, 0);
    }

    void malformedDigestsTouchNothing_data()
    {
        QTest::addColumn<QString>("oldDigest");
        QTest::addColumn<QString>("newDigest");
        const QString old = digestOf(kOld);
        const QString fresh = digestOf(kNew);
        // Going by these rows, a digest must be exactly as long as digestOf returns, in upper-case
        // hex and not empty; each row breaks one of these rules on one side.
        QTest::newRow("old in lower case") << old.toLower() << fresh;
        QTest::newRow("new in lower case") << old << fresh.toLower();
        QTest::newRow("old one short") << old.left(31) << fresh;
        QTest::newRow("new one long") << old << fresh + QLatin1Char('0');
        QTest::newRow("old not hex") << QStringLiteral("G") + old.mid(1) << fresh;
        QTest::newRow("new empty") << old << QString();
        QTest::newRow("both empty") << QString() << QString();
    }
    void malformedDigestsTouchNothing()
    {
        QFETCH(QString, oldDigest);
        QFETCH(QString, newDigest);
        const auto before = snapshot(m_folder);
        const DigestRewriteReport report = rewrite(oldDigest, newDigest, faultyOps());
        // Validation comes before any file is touched: no counts, no sync, and the folder stays
        // byte for byte the same.
        QVERIFY(!report.digestsValid);
        QVERIFY(!report.complete());
        QCOMPARE(report.rewritten + report.skipped + report.failed, 0);
        QCOMPARE(g_faults.syncCalls, 0);
        QCOMPARE(snapshot(m_folder), before);
    }

    void faultsAreReportedAndLeaveTheOldDigest_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("name");
        const QString big = QStringLiteral("big.png.quorl");
        QTest::newRow("read error") << int(Fault::ReadError) << big;
        QTest::newRow("write error") << int(Fault::WriteError) << big;
        // The half write targets .hidden.txt.quorl, so a hidden name is one of the matching
        // containers too.
        QTest::newRow("half a digest written") << int(Fault::PartialWrite) << QStringLiteral(".hidden.txt.quorl");
        QTest::newRow("write lost") << int(Fault::LostWrite) << big;
        QTest::newRow("close error") << int(Fault::CloseError) << big;
    }
    void faultsAreReportedAndLeaveTheOldDigest()
    {
        QFETCH(int, fault);
        QFETCH(QString, name);
        g_faults.fault = Fault(fault);
        g_faults.name = QFile::encodeName(name);
        const auto before = snapshot(m_folder);
        const DigestRewriteReport report = rewrite(digestOf(kOld), digestOf(kNew), faultyOps());

        // Two failures, the faulty file and lockedName, while the other two matches still follow
        // the new digest.
        QCOMPARE(report.failed, 2);
        std::vector<std::string> failed = report.failedNames;
        std::sort(failed.begin(), failed.end());
        QCOMPARE(failed, sorted({name, lockedName()}));
        QCOMPARE(report.rewritten, 2);

        QStringList rewritten = rewrittenNames();
        rewritten.removeAll(name);
        const auto after = snapshot(m_folder);
        if (Fault(fault) == Fault::CloseError) {
            // The write may or may not have reached the drive: reported all the same.
            QVERIFY(after[name] == before[name] || after == withDigest(before, rewrittenNames(), digestOf(kNew)));
            return;
        }
        QCOMPARE(after, withDigest(before, rewritten, digestOf(kNew)));
    }

    void failedSyncFailsTheBatch()
    {
        g_faults.fault = Fault::SyncError;
        const DigestRewriteReport report = rewrite(digestOf(kOld), digestOf(kNew), faultyOps());
        QCOMPARE(g_faults.syncCalls, 1);
        // When the sync fails, no write of the batch counts: the three written containers join the
        // locked one as failures, and rewritten stays zero.
        QCOMPARE(report.rewritten, 0);
        QCOMPARE(report.failed, 4);
        std::vector<std::string> failed = report.failedNames;
        std::sort(failed.begin(), failed.end());
        QCOMPARE(failed, sorted(rewrittenNames() << lockedName()));
        QVERIFY(!report.complete());
    }

    // A device that takes a header write and loses it: the container is
    // named as failed, keeps the old digest, and the next attempt rewrites it.
    void writesTheDeviceLosesAreFailures()
    {
        const QString big = QStringLiteral("big.png.quorl");
        // The fixture's device state is reset before and after, so that the drop touches only this
        // run.
        droppingDevice() = DroppingDevice();
        droppingDevice().name = QFile::encodeName(big);
        const auto before = snapshot(m_folder);
        std::vector<std::pair<std::string, DigestRewriteOutcome>> heard;
        const std::string folder = QFile::encodeName(m_folder).toStdString();
        DigestRewriteReport report = rewriteContainerDigests(
            folder, digestOf(kOld).toStdString(), digestOf(kNew).toStdString(), droppingDeviceOps(),
            [&](const std::string& name, DigestRewriteOutcome outcome) { heard.emplace_back(name, outcome); });
        droppingDevice() = DroppingDevice();

        QCOMPARE(report.rewritten, 2);
        QCOMPARE(report.failed, 2);
        std::vector<std::string> failed = report.failedNames;
        std::sort(failed.begin(), failed.end());
        QCOMPARE(failed, sorted({big, lockedName()}));
        QVERIFY(!report.complete());
        // Said once: written, then not found on the drive.
        QCOMPARE(std::count_if(heard.begin(), heard.end(), [&](const auto& h) { return h.first == big.toStdString(); }),
                 1);
        QVERIFY(
            std::find(heard.begin(), heard.end(), std::make_pair(big.toStdString(), DigestRewriteOutcome::NotOnDrive))
            != heard.end());
        QStringList followed = rewrittenNames();
        followed.removeAll(big);
        QCOMPARE(snapshot(m_folder), withDigest(before, followed, digestOf(kNew)));

        // A second run with ordinary operations finds big still under kOld and rewrites just that
        // one.
        report =
            rewriteContainerDigests(folder, digestOf(kOld).toStdString(), digestOf(kNew).toStdString(), userFileOps());
        QCOMPARE(report.rewritten, 1);
        QCOMPARE(report.failedNames, std::vector<std::string> {lockedName().toStdString()});
        QCOMPARE(snapshot(m_folder), withDigest(before, rewrittenNames(), digestOf(kNew)));
    }

    // The look after the sync goes through the containers in windows: a lost
    // write past the first window is found, and every other one counts.
    void lostWriteAmongMany()
    {
        const int count = 150;
        QStringList many;
        for (int i = 0; i < count; ++i) {
            // Names are padded to three digits, as in many007, so that name order matches number
            // order.
            many << QStringLiteral("many%1.txt.quorl").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(writeFile(m_folder + QLatin1Char('/') + many.last(),
                              makeContainer(QByteArray::number(i), CIPHER_ALGO_SM4, kOld)));
        }
        const QString lost = many.at(130);
        droppingDevice() = DroppingDevice();
        droppingDevice().name = QFile::encodeName(lost);
        const auto before = snapshot(m_folder);
        const DigestRewriteReport report = rewrite(digestOf(kOld), digestOf(kNew), droppingDeviceOps());
        droppingDevice() = DroppingDevice();

        // Three fixture matches plus 149 of the 150 new ones.
        QCOMPARE(report.rewritten, 3 + count - 1);
        std::vector<std::string> failed = report.failedNames;
        std::sort(failed.begin(), failed.end());
        QCOMPARE(failed, sorted({lost, lockedName()}));
        many.removeAll(lost);
        QCOMPARE(snapshot(m_folder), withDigest(before, rewrittenNames() + many, digestOf(kNew)));
    }

    // Between the sync and the look another user moves a written container
    // away and puts a copy in its name: the look proves nothing of the file
    // written, which counts as failed whatever the copy says, and neither
    // file is written again.
    void lookReadsTheFileWritten_data()
    {
        QTest::addColumn<bool>("writeLost");
        QTest::newRow("the copy carries the new digest") << true;
        QTest::newRow("the copy carries the old digest") << false;
    }
    void lookReadsTheFileWritten()
    {
        QFETCH(bool, writeLost);
        // The hook below must convert to a plain function pointer, so it cannot capture; it reads
        // these statics, which are refreshed on every run, instead.
        static QString s_folder;
        static bool s_writeLost;
        static QByteArray s_oldDigest;
        s_folder = m_folder;
        s_writeLost = writeLost;
        s_oldDigest = digestOf(kOld).toLatin1();
        static const CryptFileOps swapping = [] {
            CryptFileOps o = *userFileOps();
            o.syncFileSystem = [](void*, int fd) {
                const QString name = s_folder + QStringLiteral("/big.png.quorl");
                QByteArray bytes = readFile(name);
                QByteArray other = bytes;
                // The copy says the opposite of the file written.
                (s_writeLost ? bytes : other).replace(kContainerCheckOffset, kContainerCheckLength, s_oldDigest);
                const QString moved = name + QStringLiteral(".moved");
                const bool swapped = QFile::rename(name, moved) && writeFile(name, other) && writeFile(moved, bytes);
                // A failed swap makes the sync fail, so the test does not pass on a swap that
                // never happened.
                return swapped ? ::syncfs(fd) : -1;
            };
            return o;
        }();
        const QByteArray before = readFile(m_folder + QStringLiteral("/big.png.quorl"));
        const DigestRewriteReport report = rewrite(digestOf(kOld), digestOf(kNew), &swapping);
        QCOMPARE(report.rewritten, 2);
        std::vector<std::string> failed = report.failedNames;
        std::sort(failed.begin(), failed.end());
        QCOMPARE(failed, sorted({QStringLiteral("big.png.quorl"), lockedName()}));
        QByteArray written = before;
        written.replace(kContainerCheckOffset, kContainerCheckLength, digestOf(kNew).toLatin1());
        // The moved file is the one written: it shows the new digest unless the row restored the
        // old bytes.
        QCOMPARE(readFile(m_folder + QStringLiteral("/big.png.quorl.moved")), writeLost ? before : written);
        QCOMPARE(readFile(m_folder + QStringLiteral("/big.png.quorl")), writeLost ? written : before);
    }

    // A driver that puts a header write elsewhere in the file: the
    // container is put back byte for byte and named, the rest of its batch
    // is confirmed as usual, and no later batch is written. The descriptor
    // limit is lowered so that the folder takes several batches.
    void misplacedWriteIsPutBackAndStops_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("small container (the whole file compared)") << QStringLiteral(".hidden.txt.quorl");
        QTest::newRow("large container (its last 4 KiB compared)") << QStringLiteral("big.png.quorl");
    }
    void misplacedWriteIsPutBackAndStops()
    {
        QFETCH(QString, name);
        for (int i = 0; i < 40; ++i) {
            const QString many = QStringLiteral("many%1.txt.quorl").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(writeFile(m_folder + QLatin1Char('/') + many, makeContainer(plainOf(many), CIPHER_ALGO_SM4, kOld)));
        }
        g_faults.fault = Fault::MisplacedWrite;
        g_faults.name = QFile::encodeName(name);
        const auto before = snapshot(m_folder);
        struct rlimit saved = {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        struct rlimit low = saved;
        low.rlim_cur = 64; // a batch of 16
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        QMap<QString, DigestRewriteOutcome> heard;
        const DigestRewriteReport report = rewriteContainerDigests(
            QFile::encodeName(m_folder).toStdString(), digestOf(kOld).toStdString(), digestOf(kNew).toStdString(),
            faultyOps(), [&](const std::string& n, DigestRewriteOutcome outcome) {
                // Each container is reported once at most.
                QVERIFY(!heard.contains(QString::fromStdString(n)));
                heard.insert(QString::fromStdString(n), outcome);
            });
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);

        QVERIFY(report.stopped);
        QVERIFY(!report.complete());
        // An unreported name falls back to Rewritten, so it fails this comparison.
        QCOMPARE(int(heard.value(name, DigestRewriteOutcome::Rewritten)), int(DigestRewriteOutcome::Misplaced));
        QCOMPARE(heard.value(lockedName()), DigestRewriteOutcome::Failed);
        // The misplaced one's batch is confirmed; every container after it
        // (in name order) is left as it was.
        const QStringList rewrittenNow = heard.keys(DigestRewriteOutcome::Rewritten);
        const QStringList notTried = heard.keys(DigestRewriteOutcome::NotTried);
        QCOMPARE(report.rewritten, rewrittenNow.size());
        QVERIFY(rewrittenNow.size() >= 15);
        QVERIFY(notTried.size() >= 5);
        // QMap keys come sorted, so every rewritten name must sort before every name not tried.
        QVERIFY(rewrittenNow.last() < notTried.first());
        const auto after = snapshot(m_folder);
        QStringList rewritten = heard.keys(DigestRewriteOutcome::Rewritten);
        QCOMPARE(after, withDigest(before, rewritten, digestOf(kNew)));
        // The misplaced container was put back: kOld still opens it.
        QCOMPARE(openContainer(after[name], kOld), plainOf(name));
        std::vector<std::string> failed = report.failedNames;
        std::sort(failed.begin(), failed.end());
        QStringList notRewritten = heard.keys();
        // The failed names must be exactly the names whose outcome counts as a failure.
        for (const QString& n : heard.keys()) {
            if (!isDigestRewriteFailure(heard.value(n)))
                notRewritten.removeAll(n);
        }
        QCOMPARE(failed, sorted(notRewritten));
    }

    // Without /proc (a mount namespace that has none): the rewrite works
    // through the folder's descriptor alone, and the check that the tasks'
    // paths need says why they cannot be had.
    void rewriteNeedsNoProc()
    {
        if (!ordinaryuser::isRoot())
            QSKIP("a mount namespace without /proc needs root");
        const std::string folder = QFile::encodeName(m_folder).toStdString();
        const std::string oldDigest = digestOf(kOld).toStdString();
        const std::string newDigest = digestOf(kNew).toStdString();
        const auto before = snapshot(m_folder);
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // A new mount namespace with private propagation, so detaching /proc affects only this
            // child; exit status 200 marks a setup failure.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::umount2("/proc", MNT_DETACH) != 0)
                ::_exit(200);
            const platform::FileDescriptor fd = platform::openFolder(folder.c_str());
            const std::string line = platform::checkFolderPaths();
            // Plain code only in the child: the real files.
            const DigestRewriteReport report = rewriteContainerDigestsAt(fd.get(), {oldDigest}, newDigest);
            const bool named = line.find("/proc") != std::string::npos;
            ::_exit(report.rewritten + (named ? 10 : 0) + (report.complete() ? 20 : 0));
        }
        int status = 0;
        QVERIFY(::waitpid(pid, &status, 0) == pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 4 + 10 + 20);
        QCOMPARE(snapshot(m_folder), withDigest(before, rewrittenNames() << lockedName(), digestOf(kNew)));
    }

    void sameDigestLooksAtEveryByte_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        const QByteArray digest = digestOf(kOld).toLatin1();
        QByteArray last = digest;
        // Swaps between A and B, so the last character always differs from the original.
        last[31] = last[31] == 'A' ? 'B' : 'A';
        QByteArray first = digest;
        first[0] = first[0] == 'A' ? 'B' : 'A';
        QTest::newRow("equal") << digest << digest << true;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("last character") << digest << last << false;
        QTest::newRow("first character") << first << digest << false;
        // Lower-casing counts as the same only when it changes nothing.
        QTest::newRow("letter case") << digest << digest.toLower() << (digest == digest.toLower());
        QTest::newRow("one longer") << digest << digest + 'A' << false;
        QTest::newRow("a prefix") << digest.left(31) << digest << false;
        // Not a text comparison: what follows a zero byte counts.
        QTest::newRow("after a zero byte") << QByteArray("AB\0C", 4) << QByteArray("AB\0D", 4) << false;
    }
    void sameDigestLooksAtEveryByte()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(sameDigest(a.constData(), size_t(a.size()), b.constData(), size_t(b.size())), same);
        // The std::string overload gets its arguments swapped, so the comparison is also checked
        // in both orders.
        QCOMPARE(sameDigest(b.toStdString(), a.toStdString()), same);
    }

    void noMatchNoSync()
    {
        const auto before = snapshot(m_folder);
        const QString unrelated = digestOf("never used 3");
        const DigestRewriteReport report = rewrite(unrelated, digestOf(kNew), faultyOps());
        QVERIFY(report.complete());
        QCOMPARE(report.rewritten, 0);
        // Every container of the folder that could be read is under another digest.
        QCOMPARE(report.skipped, kSkippedCount + 4);
        // Nothing matched, so nothing was written and no sync was needed.
        QCOMPARE(g_faults.syncCalls, 0);
        QCOMPARE(snapshot(m_folder), before);
    }

    void folderCases()
    {
        // No folder yet: nothing to do, and nothing is created.
        const QString missing = m_root->path(QStringLiteral("missing"));
        DigestRewriteReport report = rewriteContainerDigests(
            QFile::encodeName(missing).toStdString(), digestOf(kOld).toStdString(), digestOf(kNew).toStdString());
        QVERIFY(report.complete());
        QVERIFY(!QFileInfo::exists(missing));

        // A file where the folder should be cannot be listed: reported.
        QVERIFY(writeFile(missing, "x"));
        report = rewriteContainerDigests(QFile::encodeName(missing).toStdString(), digestOf(kOld).toStdString(),
                                         digestOf(kNew).toStdString());
        QVERIFY(!report.folderListed);
        // A plain file in the folder's place is reported with ENOTDIR and makes the report
        // incomplete.
        QCOMPARE(report.folderError, ENOTDIR);
        QVERIFY(!report.complete());
    }

    void entriesThatAreNotRegularFiles()
    {
        // Read-write opens refuse them even when asked directly.
        const platform::FileDescriptor dir = platform::openFolder(QFile::encodeName(m_folder).constData());
        QVERIFY(dir);
        const auto opens = {realCryptFileOps()->openReadAt, realCryptFileOps()->openReadWriteAt};
        for (const auto open : opens) {
            // Each entry is refused with its own errno, read right after the call before the next
            // call can change it: ELOOP, then EINVAL, then EISDIR.
            QCOMPARE(open(nullptr, dir.get(), "link.txt.quorl", nullptr), -1);
            QCOMPARE(errno, ELOOP);
            QCOMPARE(open(nullptr, dir.get(), "pipe.txt.quorl", nullptr), -1);
            QCOMPARE(errno, EINVAL);
            QCOMPARE(open(nullptr, dir.get(), "sub", nullptr), -1);
            QCOMPARE(errno, EISDIR);
        }
    }
};

QTEST_GUILESS_MAIN(TestDigestRewrite)
#include "test_digestrewrite.moc"
