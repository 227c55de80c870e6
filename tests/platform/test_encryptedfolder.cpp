#include "platform/encryptedfolder.h"
#include "platform/partialfile.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/testfiles.h"
#include "tests/support/tmpfsmount.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// What stands at Quorl or Quorl/encrypt before the walk.
enum class Plant {
    Nothing,
    Folders,
    QuorlOnly,
    QuorlLink,
    EncryptLink,
    QuorlFile,
    EncryptFile,
    QuorlDangling,
    EncryptFifo
};

const QString kStale = QStringLiteral(".~quorlsafe-AAAAAA.part");

// A drive, and beside it a folder the drive's other user points links at:
// it holds a file, a container and an unlocked temporary, as a sweep or a
// task through a link would find them.
class Stage
{
public:
    Stage()
    {
        QDir().mkpath(drive());
        writeFile(outside(QStringLiteral("keep.txt")), "keep");
        writeFile(outside(QStringLiteral("doc.txt.quorl")), "not a container");
        writeFile(outside(kStale), "stale");
        m_outsideBefore = folderSnapshot(outside());
    }

    bool isValid() const { return m_root.isValid() && m_outsideBefore.size() == 3; }
    QString root() const { return m_root.path() + QLatin1Char('/'); }
    QString drive(const QString& name = QString()) const { return m_root.path(QStringLiteral("drive/") + name); }
    QString outside(const QString& name = QString()) const { return m_root.path(QStringLiteral("outside/") + name); }
    bool outsideUnchanged() const { return folderSnapshot(outside()) == m_outsideBefore; }

    // Plants, and takes the outside folder as it stands then.
    bool plant(Plant plant)
    {
        const bool planted = plantOnly(plant);
        takeOutside();
        return planted;
    }
    // The outside folder as it stands now is what must stay.
    void takeOutside() { m_outsideBefore = folderSnapshot(outside()); }

    bool plantOnly(Plant plant) const
    {
        const auto link = [](const QString& target, const QString& at) {
            return ::symlink(native(target).c_str(), native(at).c_str()) == 0;
        };
        const QString quorl = drive(QStringLiteral("Quorl"));
        const QString encrypt = drive(QStringLiteral("Quorl/encrypt"));
        switch (plant) {
        case Plant::Nothing:
            return true;
        case Plant::Folders:
            return QDir().mkpath(encrypt);
        case Plant::QuorlOnly:
            return QDir().mkpath(quorl);
        case Plant::QuorlLink:
            return link(m_root.path(QStringLiteral("outside")), quorl) && QDir().mkpath(outside("encrypt"))
                && writeFile(outside(QStringLiteral("encrypt/in.txt")), "in");
        case Plant::EncryptLink:
            return QDir().mkpath(quorl) && link(outside(), encrypt);
        case Plant::QuorlFile:
            return writeFile(quorl, "file");
        case Plant::EncryptFile:
            return writeFile(encrypt, "file");
        case Plant::QuorlDangling:
            return link(outside(QStringLiteral("made")), quorl);
        case Plant::EncryptFifo:
            return QDir().mkpath(quorl) && ::mkfifo(native(encrypt).c_str(), 0644) == 0;
        }
        return false;
    }

    // The drive and the outside folder to the ordinary user.
    bool giveToOrdinaryUser() const
    {
        return ::chmod(native(m_root.path()).c_str(), 0755) == 0 && ordinaryuser::giveTree(m_root.path());
    }

private:
    TestFolder m_root;
    QMap<QString, QByteArray> m_outsideBefore;
};

bool isRealFolder(const QString& path)
{
    struct stat st = {};
    return ::lstat(native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Renames drive/name aside (to name + ".real") and puts a link to target in
// its place: what another user does between a walk and its use.
bool swapForLink(const std::string& at, const std::string& target)
{
    return ::rename(at.c_str(), (at + ".real").c_str()) == 0 && ::symlink(target.c_str(), at.c_str()) == 0;
}

bool isLink(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

Q_DECLARE_METATYPE(Plant)
Q_DECLARE_METATYPE(platform::FolderUse)
Q_DECLARE_METATYPE(platform::FolderFault)

class TestEncryptedFolder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        platform::setFolderWalkHookForTesting({});
        platform::setFolderSyncSeamForTesting(nullptr);
        platform::setDriveHold({});
        platform::setProcFolderForTesting({});
        platform::forgetDriveDevice();
    }

    // A link or anything but a real folder at Quorl or encrypt is refused,
    // named, and nothing is made through it; as root and as another user.
    void walk_data()
    {
        QTest::addColumn<Plant>("plant");
        QTest::addColumn<platform::FolderUse>("use");
        QTest::addColumn<platform::FolderFault>("fault");
        QTest::addColumn<QString>("where"); // below the drive
        QTest::addColumn<bool>("ordinary");
        using F = platform::FolderFault;
        const auto create = platform::FolderUse::Create;
        const auto open = platform::FolderUse::Open;
        for (const bool ordinary : {false, true}) {
            const char* who = ordinary ? "uid 65534" : "root";
            const auto row = [who](const char* name) -> QTestData& { return QTest::addRow("%s, %s", who, name); };
            row("fresh drive, made") << Plant::Nothing << create << F::None << "Quorl/encrypt" << ordinary;
            row("fresh drive, opened") << Plant::Nothing << open << F::Missing << "Quorl" << ordinary;
            row("folders there") << Plant::Folders << open << F::None << "Quorl/encrypt" << ordinary;
            row("Quorl a link") << Plant::QuorlLink << create << F::NotAFolder << "Quorl" << ordinary;
            row("Quorl a link, opened") << Plant::QuorlLink << open << F::NotAFolder << "Quorl" << ordinary;
            row("encrypt a link") << Plant::EncryptLink << create << F::NotAFolder << "Quorl/encrypt" << ordinary;
            row("Quorl a file") << Plant::QuorlFile << create << F::NotAFolder << "Quorl" << ordinary;
            row("encrypt a file") << Plant::EncryptFile << create << F::NotAFolder << "Quorl/encrypt" << ordinary;
            row("Quorl a dangling link") << Plant::QuorlDangling << create << F::NotAFolder << "Quorl" << ordinary;
            row("encrypt a FIFO") << Plant::EncryptFifo << create << F::NotAFolder << "Quorl/encrypt" << ordinary;
        }
    }
    void walk()
    {
        QFETCH(Plant, plant);
        QFETCH(platform::FolderUse, use);
        QFETCH(platform::FolderFault, fault);
        QFETCH(QString, where);
        QFETCH(bool, ordinary);
        Stage stage;
        QVERIFY(stage.isValid());
        QVERIFY(stage.plant(plant));
        const QStringList quorlBefore = entryNames(stage.drive(QStringLiteral("Quorl")));
        const std::string drive = native(stage.drive().chopped(1));
        const std::string expectedWhere = native(stage.drive(where));
        // 0: as expected; 1: another fault; 2: another path named.
        const auto work = [&] {
            const platform::EncryptedFolder folder = platform::openEncryptedFolder(drive.c_str(), use);
            if (folder.fault() != fault || folder.isOpen() != (fault == platform::FolderFault::None))
                return 1;
            return folder.where() == expectedWhere ? 0 : 2;
        };
        if (ordinary) {
            QVERIFY(stage.giveToOrdinaryUser());
            QCOMPARE(ordinaryuser::run(work), 0);
        } else {
            QCOMPARE(work(), 0);
        }
        QVERIFY(stage.outsideUnchanged());
        QVERIFY(!QFileInfo::exists(stage.outside(QStringLiteral("made"))));
        if (fault == platform::FolderFault::None)
            QVERIFY(isRealFolder(stage.drive(QStringLiteral("Quorl/encrypt"))));
        else if (plant == Plant::Nothing)
            QVERIFY(!QFileInfo::exists(stage.drive(QStringLiteral("Quorl"))));
        else if (plant != Plant::QuorlLink && plant != Plant::QuorlDangling)
            QCOMPARE(entryNames(stage.drive(QStringLiteral("Quorl"))), quorlBefore);
    }

    // Each folder made is synced into its parent before the walk goes on;
    // a failed sync fails the walk and takes the folder it was about back.
    void syncs_data()
    {
        QTest::addColumn<Plant>("plant");
        QTest::addColumn<int>("failAt"); // the sync that fails, 1-based; 0 none
        QTest::addColumn<QStringList>("synced");
        QTest::addColumn<QStringList>("left"); // what stands afterwards, below the drive
        const QStringList both {QStringLiteral("drive"), QStringLiteral("drive/Quorl")};
        QTest::newRow("both made") << Plant::Nothing << 0 << both
                                   << QStringList {QStringLiteral("Quorl"), QStringLiteral("Quorl/encrypt")};
        QTest::newRow("drive's sync fails")
            << Plant::Nothing << 1 << QStringList {QStringLiteral("drive")} << QStringList {};
        QTest::newRow("Quorl's sync fails") << Plant::Nothing << 2 << both << QStringList {QStringLiteral("Quorl")};
        QTest::newRow("only encrypt made") << Plant::QuorlOnly << 0 << QStringList {QStringLiteral("drive/Quorl")}
                                           << QStringList {QStringLiteral("Quorl"), QStringLiteral("Quorl/encrypt")};
        QTest::newRow("nothing made") << Plant::Folders << 0 << QStringList {}
                                      << QStringList {QStringLiteral("Quorl"), QStringLiteral("Quorl/encrypt")};
    }
    void syncs()
    {
        QFETCH(Plant, plant);
        QFETCH(int, failAt);
        QFETCH(QStringList, synced);
        QFETCH(QStringList, left);
        Stage stage;
        QVERIFY(stage.isValid());
        QVERIFY(stage.plant(plant));
        const QString root = stage.root();
        struct Calls
        {
            QString root;
            int failAt;
            QStringList folders;
        } calls {QFileInfo(root).canonicalFilePath() + QLatin1Char('/'), failAt, {}};
        platform::FolderSyncSeam seam;
        seam.sync = [](void* context, int fd) {
            auto& c = *static_cast<Calls*>(context);
            c.folders << QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget().mid(c.root.size());
            // The descriptor is the parent's: the real sync must work on it.
            if (::fsync(fd) != 0)
                return -1;
            if (c.folders.size() == c.failAt) {
                errno = EIO;
                return -1;
            }
            return 0;
        };
        seam.context = &calls;
        platform::setFolderSyncSeamForTesting(&seam);
        const platform::EncryptedFolder folder =
            platform::openEncryptedFolder(native(stage.drive().chopped(1)).c_str(), platform::FolderUse::Create);
        platform::setFolderSyncSeamForTesting(nullptr);
        QCOMPARE(calls.folders, synced);
        QCOMPARE(folder.isOpen(), failAt == 0);
        if (failAt != 0) {
            QCOMPARE(folder.fault(), platform::FolderFault::Failed);
            QCOMPARE(folder.error(), EIO);
        }
        QStringList standing;
        for (const QString& name : {QStringLiteral("Quorl"), QStringLiteral("Quorl/encrypt")}) {
            if (isRealFolder(stage.drive(name)))
                standing << name;
        }
        QCOMPARE(standing, left);
    }

    // Whatever is swapped in after the walk, the folder's descriptor and the
    // paths built from it stay on the folder walked to: a new file, the
    // sweep of stale temporaries and a listing never reach the outside.
    void swapAfterWalk_data()
    {
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<bool>("ordinary");
        for (const bool ordinary : {false, true}) {
            const char* who = ordinary ? "uid 65534" : "root";
            QTest::addRow("%s, Quorl", who) << QStringLiteral("Quorl") << ordinary;
            QTest::addRow("%s, Quorl/encrypt", who) << QStringLiteral("Quorl/encrypt") << ordinary;
        }
    }
    void swapAfterWalk()
    {
        QFETCH(QString, swapped);
        QFETCH(bool, ordinary);
        Stage stage;
        QVERIFY(stage.isValid());
        QVERIFY(stage.plant(Plant::Folders));
        QVERIFY(writeFile(stage.drive(QStringLiteral("Quorl/encrypt/")) + kStale, "stale"));
        QVERIFY(QDir().mkpath(stage.outside(QStringLiteral("encrypt"))));
        QVERIFY(QFile::copy(stage.outside(kStale), stage.outside(QStringLiteral("encrypt/")) + kStale));
        stage.takeOutside();
        const QMap<QString, QByteArray> outsideEncrypt = folderSnapshot(stage.outside(QStringLiteral("encrypt")));
        const std::string drive = native(stage.drive().chopped(1));
        const std::string target =
            native(swapped == QLatin1String("Quorl") ? stage.outside().chopped(1) : stage.outside());
        const std::string swapAt = native(stage.drive(swapped));
        const std::string encryptPath = native(stage.drive(QStringLiteral("Quorl/encrypt")));
        // 0: as expected; a step's number where it went wrong.
        const auto work = [&]() -> int {
            platform::setFolderWalkHookForTesting([&] { swapForLink(swapAt, target); });
            const platform::EncryptedFolder folder =
                platform::openEncryptedFolder(drive.c_str(), platform::FolderUse::Create);
            platform::setFolderWalkHookForTesting({});
            if (!folder || !isLink(swapAt))
                return 1;
            const int fd = ::open(folder.pathOf("new.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, "new", 3) != 3 || ::close(fd) != 0)
                return 2;
            if (platform::removeStalePartials(folder.fd()) != 1)
                return 3;
            platform::FolderLister lister(folder.pathOf("").c_str());
            const char* name = nullptr;
            unsigned char type = 0;
            ino_t inode = 0;
            int listed = 0;
            while (lister.next(name, type, inode))
                listed += std::string(name) == "new.txt" ? 1 : 100;
            if (listed != 1)
                return 4;
            if (folder.isAt(encryptPath.c_str()))
                return 5;
            return 0;
        };
        if (ordinary) {
            QVERIFY(stage.giveToOrdinaryUser());
            QCOMPARE(ordinaryuser::run(work), 0);
        } else {
            QCOMPARE(work(), 0);
        }
        QVERIFY(stage.outsideUnchanged());
        QCOMPARE(folderSnapshot(stage.outside(QStringLiteral("encrypt"))), outsideEncrypt);
        const QString real = stage.drive(swapped + QStringLiteral(".real"))
            + (swapped == QLatin1String("Quorl") ? QStringLiteral("/encrypt") : QString());
        QCOMPARE(entryNames(real), QStringList {QStringLiteral("new.txt")});
    }

    // A stick pulled while its mount point stays: the walk finds the drive
    // on another device, makes nothing on the bare mount point and opens
    // nothing there, even where that holds folders of the same names.
    void driveOnAnotherDevice()
    {
        TestFolder root;
        const QString stick = root.path(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(stick));
        TmpfsMount mount(stick, 1 << 20);
        QVERIFY2(mount.isMounted(), qPrintable(mount.error()));
        platform::noteDriveDevice(native(stick).c_str());
        QVERIFY(platform::openEncryptedFolder(native(stick).c_str(), platform::FolderUse::Create).isOpen());
        QVERIFY(platform::openListedFolder(native(stick).c_str()).isValid());

        QCOMPARE(::umount2(native(stick).c_str(), MNT_DETACH), 0);
        QVERIFY(!platform::driveOnNotedDevice(native(stick).c_str()));
        const platform::EncryptedFolder gone =
            platform::openEncryptedFolder(native(stick).c_str(), platform::FolderUse::Create);
        QVERIFY(!gone.isOpen());
        QCOMPARE(gone.fault(), platform::FolderFault::DriveGone);
        QCOMPARE(gone.where(), native(stick));
        QVERIFY(QString::fromStdString(platform::folderFaultText(gone)).contains(stick));
        QCOMPARE(entryNames(stick), QStringList {});

        QVERIFY(QDir().mkpath(stick + QStringLiteral("/Quorl/encrypt")));
        QVERIFY(!platform::openEncryptedFolder(native(stick).c_str(), platform::FolderUse::Open).isOpen());
        QVERIFY(!platform::openListedFolder(native(stick).c_str()).isValid());
        platform::forgetDriveDevice();
        QVERIFY(platform::openEncryptedFolder(native(stick).c_str(), platform::FolderUse::Open).isOpen());
    }

    // The stick pulled, then plugged back in at its place: the first walk
    // that finds it gone lets go of what is held; the bare mount point is
    // never offered as the drive; a mount there is, at each walk, until the
    // holder takes it, and from then on the walk goes on there.
    void driveTakenAgain()
    {
        TestFolder root;
        const QString stick = root.path(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(stick));
        auto first = std::make_unique<TmpfsMount>(stick, 1 << 20);
        QVERIFY2(first->isMounted(), qPrintable(first->error()));
        platform::noteDriveDevice(native(stick).c_str());
        int letGo = 0;
        QList<dev_t> offered;
        bool take = false;
        platform::setDriveHold({[&] { ++letGo; },
                                [&](const char* drive) {
                                    struct stat st;
                                    offered << (::stat(drive, &st) == 0 ? st.st_dev : dev_t(0));
                                    return take;
                                }});
        const auto walk = [&] {
            return platform::openEncryptedFolder(native(stick).c_str(), platform::FolderUse::Create);
        };
        QVERIFY(walk().isOpen());
        QCOMPARE(letGo, 0);

        QCOMPARE(::umount2(native(stick).c_str(), MNT_DETACH), 0);
        first.reset();
        QCOMPARE(walk().fault(), platform::FolderFault::DriveGone);
        QCOMPARE(letGo, 1);
        QVERIFY(platform::driveGone());
        QVERIFY(QDir().mkpath(stick + QStringLiteral("/Quorl/encrypt")));
        QCOMPARE(walk().fault(), platform::FolderFault::DriveGone);
        QCOMPARE(letGo, 1);
        QVERIFY(offered.isEmpty()); // the bare mount point, even with the folders

        TmpfsMount second(stick, 1 << 20);
        QVERIFY2(second.isMounted(), qPrintable(second.error()));
        struct stat mounted;
        QVERIFY(::stat(native(stick).c_str(), &mounted) == 0);
        QCOMPARE(walk().fault(), platform::FolderFault::DriveGone);
        QCOMPARE(offered, QList<dev_t> {mounted.st_dev});
        QVERIFY(!platform::driveOnNotedDevice(native(stick).c_str()));
        take = true;
        const platform::EncryptedFolder back = walk();
        QVERIFY(back.isOpen());
        QCOMPARE(back.device(), mounted.st_dev);
        QVERIFY(!platform::driveGone());
        QVERIFY(platform::driveOnNotedDevice(native(stick).c_str()));
        QVERIFY(walk().isOpen());
        QCOMPARE(offered.size(), 2);
        QCOMPARE(letGo, 1);
    }

    // Where paths built from a descriptor do not resolve (no /proc, or the
    // seam that stands for it), start-up's check says so in one line naming
    // /proc, and only a walk for such paths is refused, with that reason;
    // where they resolve, nothing is said and every walk goes on.
    void folderPathsChecked_data()
    {
        QTest::addColumn<bool>("resolve");
        QTest::newRow("paths resolve") << true;
        QTest::newRow("no /proc") << false;
    }
    void folderPathsChecked()
    {
        QFETCH(bool, resolve);
        Stage stage;
        QVERIFY(stage.plant(Plant::Folders));
        const std::string drive = native(stage.drive().chopped(1));
        if (!resolve)
            platform::setProcFolderForTesting(native(stage.outside(QStringLiteral("no-proc"))));
        const std::string line = platform::checkFolderPaths();
        QCOMPARE(line.empty(), resolve);
        if (!resolve)
            QVERIFY(line.find("/proc") != std::string::npos);

        const platform::EncryptedFolder plain = platform::openEncryptedFolder(drive.c_str(), platform::FolderUse::Open);
        QVERIFY(plain.isOpen());
        const platform::EncryptedFolder forPaths =
            platform::openEncryptedFolder(drive.c_str(), platform::FolderUse::Create, platform::FolderPaths::Needed);
        QCOMPARE(forPaths.isOpen(), resolve);
        if (resolve) {
            struct stat st = {};
            QVERIFY(::stat(forPaths.pathOf("").c_str(), &st) == 0 && st.st_ino == forPaths.inode());
        } else {
            QCOMPARE(forPaths.fault(), platform::FolderFault::NoPaths);
            QVERIFY(platform::folderFaultText(forPaths).find("/proc") != std::string::npos);
            QVERIFY(::access(plain.pathOf("").c_str(), F_OK) != 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestEncryptedFolder)
#include "test_encryptedfolder.moc"
