/*
 * Tests the platform layer and the Function helpers against real files on a throwaway drive. It
 * covers path normalisation for the drive, read-only, hidden and system attribute bits on three
 * kinds of volume, and recursive deletion that leaves link targets alone. It also covers existence
 * and type checks, folder listings, file type names and free space. init builds a fresh TestEnv
 * and points this process at it before every test, and cleanup restores any fake volume before
 * deleting that environment. Paths come from path(), which joins a relative name onto the
 * environment's drive, and reach the POSIX and platform calls through native().
 */
#include "app/function.h"
#include "platform/drive.h"
#include "platform/fileattr.h"
#include "platform/volume.h"
#include "tests/app/fakevolume.h"
#include "tests/support/captures.h"
#include "tests/support/fusevolume.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"

#include <QtTest>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// QFile::encodeName gives the bytes the file system uses for the name, which the C-level calls
// take as a C string.
std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

bool setAttrs(const QString& path, unsigned attrs)
{
    return platform::setAttributes(native(path).c_str(), attrs);
}

bool makeLink(const QString& target, const QString& link)
{
    // True only when symlink succeeds; POSIX creates the link even when its target does not exist,
    // which the dangling case relies on.
    return ::symlink(native(target).c_str(), native(link).c_str()) == 0;
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Joins with a single slash; m_env must be set, so this works only between init and cleanup.
    QString path(const QString& rel) const { return m_env->drive() + QLatin1Char('/') + rel; }

private slots:
    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
    }
    void cleanup()
    {
        // The volume kind is reset before the environment goes, so the next test starts on the
        // volume as it is.
        fakevolume::restore();
        delete m_env;
    }

    void drivePaths_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("encrypted");
        // The root keeps its lone slash while every other drive loses its trailing slash; each
        // encrypted folder in these rows ends in a slash.
        QTest::newRow("root") << "/"
                              << "/"
                              << "/Quorl/encrypt/";
        QTest::newRow("trailing slash") << "/media/usb/"
                                        << "/media/usb"
                                        << "/media/usb/Quorl/encrypt/";
        QTest::newRow("doubled slashes") << "//media//usb//"
                                         << "/media/usb"
                                         << "/media/usb/Quorl/encrypt/";
        // The '.' part and the 'x/..' pair fold away, leaving /media/usb.
        QTest::newRow("dot parts") << "/media/./x/../usb"
                                   << "/media/usb"
                                   << "/media/usb/Quorl/encrypt/";
    }
    void drivePaths()
    {
        QFETCH(QString, input);
        QFETCH(QString, drive);
        QFETCH(QString, encrypted);
        QCOMPARE(platform::normaliseDrive(input), drive);
        QCOMPARE(platform::encryptedFolder(drive), encrypted);
        // Joining onto the root must not double the slash: '/' plus the name gives
        // '/QuorlSafe.qs'.
        QCOMPARE(platform::joinDrivePath(drive, QStringLiteral("QuorlSafe.qs")),
                 drive == QLatin1String("/") ? QStringLiteral("/QuorlSafe.qs")
                                             : drive + QStringLiteral("/QuorlSafe.qs"));
    }

    void driveFromEnvironment()
    {
        // A relative value with a trailing slash is taken against the current folder and cleaned,
        // so 'relative/usb/' becomes the current path plus '/relative/usb'.
        qputenv("QUORLSAFE_DRIVE", "relative/usb/");
        QCOMPARE(platform::driveRoot(), QDir::cleanPath(QDir::currentPath() + QStringLiteral("/relative/usb")));
        // Applying the environment again sets the variable back, so driveRoot once more gives the
        // test drive.
        m_env->applyToThisProcess();
        QCOMPARE(platform::driveRoot(), m_env->drive());
    }

    // The FAT ioctl where the volume offers it, else the user extended
    // attribute; where neither works the calls succeed without effect.
    void attributes_data()
    {
        QTest::addColumn<int>("volume"); // -1: this volume as it is
        QTest::addColumn<bool>("keeps");
        QTest::newRow("extended attributes") << -1 << true;
        QTest::newRow("FAT") << int(fakevolume::Fat) << true;
        // Where the volume keeps neither, setting still succeeds but every read comes back as
        // normal.
        QTest::newRow("neither (exFAT, ramfs)") << int(fakevolume::Bare) << false;
    }
    void attributes()
    {
        QFETCH(int, volume);
        QFETCH(bool, keeps);
        // A negative value leaves the real volume in place, which this row expects to keep the
        // bits through extended attributes.
        if (volume >= 0)
            fakevolume::use(fakevolume::Kind(volume));
        const QString file = path(QStringLiteral("a.txt"));
        QVERIFY(writeFile(file, "a"));
        QCOMPARE(platform::volumeKeepsAttributes(native(m_env->drive()).c_str()), keeps);
        // A new file reads as normal before any bit is set.
        QCOMPARE(storedAttributes(file), unsigned(platform::kAttrNormal));
        const unsigned all = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
        QVERIFY(setAttrs(file, all));
        QCOMPARE(storedAttributes(file), keeps ? all : unsigned(platform::kAttrNormal));
        // Only the bits are stored: the permissions of the file stay.
        QVERIFY(QFileInfo(file).isWritable());
        QVERIFY(setAttrs(file, platform::kAttrNormal));
        QCOMPARE(storedAttributes(file), unsigned(platform::kAttrNormal));

        // A folder always reports the directory bit, with hidden added only where the volume keeps
        // bits.
        QVERIFY(setAttrs(m_env->drive(), platform::kAttrHidden));
        QCOMPARE(storedAttributes(m_env->drive()),
                 unsigned(platform::kAttrDirectory) | (keeps ? unsigned(platform::kAttrHidden) : 0u));
        // On the fake FAT volume the ioctl must actually have been called.
        if (volume == fakevolume::Fat)
            QVERIFY(fakevolume::fatCalls() > 0);

        // A missing path fails with its error and is not created.
        const QString missing = path(QStringLiteral("missing"));
        QVERIFY(!setAttrs(missing, platform::kAttrHidden));
        // The error reported is the failing call's errno, here ENOENT.
        QCOMPARE(platform::lastAttributeError(), ENOENT);
        QVERIFY(!QFileInfo::exists(missing));
        // Reading a missing path gives kInvalidAttributes, not the normal value.
        QCOMPARE(storedAttributes(missing), platform::kInvalidAttributes);

        // A link is read from its own entry: its target's bits do not show.
        // Neither a link nor a FIFO is opened for the ioctl.
        QVERIFY(setAttrs(file, platform::kAttrHidden));
        QVERIFY(makeLink(file, path(QStringLiteral("link"))));
        QVERIFY(::mkfifo(native(path(QStringLiteral("fifo"))).c_str(), 0600) == 0);
        // Counting FAT calls from here shows that reading the link and the FIFO, and setting the
        // FIFO, add none.
        const int fatCalls = fakevolume::fatCalls();
        QCOMPARE(storedAttributes(path(QStringLiteral("link"))), unsigned(platform::kAttrNormal));
        QCOMPARE(storedAttributes(path(QStringLiteral("fifo"))), unsigned(platform::kAttrNormal));
        // Its result is not checked; the point is only that it makes no FAT call.
        setAttrs(path(QStringLiteral("fifo")), platform::kAttrHidden);
        QCOMPARE(fakevolume::fatCalls(), fatCalls);
        // The target was set hidden before the link was made, so the normal reading of the link
        // above came from the link's own entry.
        QCOMPARE(storedAttributes(file), keeps ? unsigned(platform::kAttrHidden) : unsigned(platform::kAttrNormal));
    }

    void deleteFileOrFolder()
    {
        // Both an empty path and a missing one report failure.
        QVERIFY(!DeleteFileOrFolder2(QString()));
        QVERIFY(!DeleteFileOrFolder2(path(QStringLiteral("missing"))));

        const QString readOnly = path(QStringLiteral("ro.txt"));
        QVERIFY(writeFile(readOnly, "x"));
        // Read-only and hidden bits do not stop the deletion.
        QVERIFY(setAttrs(readOnly, platform::kAttrReadOnly | platform::kAttrHidden));
        QVERIFY(DeleteFileOrFolder2(readOnly));
        QVERIFY(!QFileInfo::exists(readOnly));

        QVERIFY(writeFile(path(QStringLiteral("tree/a/b/c.txt")), "c"));
        // A dot-named file goes along with the nested folders.
        QVERIFY(writeFile(path(QStringLiteral("tree/.d")), "d"));
        QVERIFY(DeleteFileOrFolder2(path(QStringLiteral("tree"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("tree"))));

        // Links go themselves; their targets and contents stay.
        QVERIFY(writeFile(path(QStringLiteral("kept/inner.txt")), "keep"));
        QVERIFY(makeLink(path(QStringLiteral("kept")), path(QStringLiteral("dirlink"))));
        QVERIFY(makeLink(path(QStringLiteral("kept/inner.txt")), path(QStringLiteral("filelink"))));
        QVERIFY(makeLink(path(QStringLiteral("nowhere")), path(QStringLiteral("dangling"))));
        // Each link must be reported as deleted, and lstat failing shows the link entry itself is
        // gone, whatever it named.
        for (const char* link : {"dirlink", "filelink", "dangling"}) {
            QVERIFY2(DeleteFileOrFolder2(path(QString::fromLatin1(link))), link);
            struct stat st;
            QVERIFY2(::lstat(native(path(QString::fromLatin1(link))).c_str(), &st) != 0, link);
        }
        QCOMPARE(readFile(path(QStringLiteral("kept/inner.txt"))), QByteArray("keep"));

        // A folder holding links: the links go, what they name keeps its
        // content and its mode.
        QVERIFY(::chmod(native(path(QStringLiteral("kept/inner.txt"))).c_str(), 0444) == 0);
        QVERIFY(writeFile(path(QStringLiteral("holder/sub/own.txt")), "own"));
        QVERIFY(makeLink(path(QStringLiteral("kept")), path(QStringLiteral("holder/dirlink"))));
        QVERIFY(makeLink(path(QStringLiteral("kept/inner.txt")), path(QStringLiteral("holder/sub/filelink"))));
        QVERIFY(DeleteFileOrFolder2(path(QStringLiteral("holder"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("holder"))));
        QCOMPARE(readFile(path(QStringLiteral("kept/inner.txt"))), QByteArray("keep"));
        struct stat target;
        QVERIFY(::stat(native(path(QStringLiteral("kept/inner.txt"))).c_str(), &target) == 0);
        // Only the permission bits are compared; the mask drops the file type bits of st_mode.
        QCOMPARE(target.st_mode & 07777, mode_t(0444));
    }

    void isNotDirectory()
    {
        QVERIFY(writeFile(path(QStringLiteral("f.txt")), "f"));
        QDir().mkpath(path(QStringLiteral("d")));
        // Attribute bits on a folder do not change what type it reads as.
        QVERIFY(setAttrs(path(QStringLiteral("d")), platform::kAttrHidden | platform::kAttrReadOnly));
        QVERIFY(makeLink(path(QStringLiteral("d")), path(QStringLiteral("dl"))));
        QVERIFY(Function::IsNotDirectory(path(QStringLiteral("f.txt"))));
        // IsNotDirectory is true for anything that is not a folder, missing and empty paths
        // included, while a link to a folder counts as a folder.
        QVERIFY(Function::IsNotDirectory(path(QStringLiteral("missing"))));
        QVERIFY(Function::IsNotDirectory(QString()));
        QVERIFY(!Function::IsNotDirectory(path(QStringLiteral("d"))));
        QVERIFY(!Function::IsNotDirectory(path(QStringLiteral("dl"))));

        // IsFileExist holds for folders as well as files.
        QVERIFY(Function::IsFileExist(path(QStringLiteral("f.txt"))));
        QVERIFY(Function::IsFileExist(path(QStringLiteral("d"))));
        QVERIFY(!Function::IsFileExist(path(QStringLiteral("missing"))));
        QVERIFY(!Function::IsFileExist(QString()));

        // MakeDirPath succeeds on a folder that already exists and creates every missing level of
        // a new path.
        QVERIFY(Function::MakeDirPath(path(QStringLiteral("d"))));
        QVERIFY(Function::MakeDirPath(path(QStringLiteral("x/y/z"))));
        QVERIFY(QFileInfo(path(QStringLiteral("x/y/z"))).isDir());
    }

    void listings()
    {
        const QString dir = path(QStringLiteral("list"));
        // Hidden, system and .part entries are made here to be left out of the listings; a leading
        // dot alone does not hide a name.
        for (const char* name :
             {"b.txt", "a.txt", ".notes.txt.quorl", "hidden.txt", "system.txt", ".~quorlsafe-Ab12Cd.part"})
            QVERIFY(writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x"));
        QDir().mkpath(dir + QStringLiteral("/c"));
        QDir().mkpath(dir + QStringLiteral("/.e"));
        QDir().mkpath(dir + QStringLiteral("/h"));
        QVERIFY(setAttrs(dir + QStringLiteral("/hidden.txt"), platform::kAttrHidden));
        QVERIFY(setAttrs(dir + QStringLiteral("/system.txt"), platform::kAttrSystem));
        QVERIFY(setAttrs(dir + QStringLiteral("/h"), platform::kAttrHidden));
        // A FIFO is listed among the files.
        QVERIFY(::mkfifo(native(dir + QStringLiteral("/fifo")).c_str(), 0600) == 0);

        QStringList files = Function::GetFiles(dir);
        QStringList dirs = Function::GetSubDirs(dir);
        const QStringList entries = Function::GetDirEntries(dir);
        // GetDirEntries must be exactly the files followed by the folders, in the order each call
        // returns them, so the lists are compared before sorting.
        QCOMPARE(entries, files + dirs); // files first, folders after
        files.sort();
        dirs.sort();
        const QStringList expectedFiles = {dir + QStringLiteral("/.notes.txt.quorl"), dir + QStringLiteral("/a.txt"),
                                           dir + QStringLiteral("/b.txt"), dir + QStringLiteral("/fifo")};
        QCOMPARE(files, expectedFiles);
        QCOMPARE(dirs, (QStringList {dir + QStringLiteral("/.e"), dir + QStringLiteral("/c")}));
        // A missing folder lists as empty.
        QVERIFY(Function::GetDirEntries(path(QStringLiteral("missing"))).isEmpty());
    }

    void typeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("known") << "notes.txt"
                               << "plain text document";
        QTest::newRow("upper case") << "NOTES.TXT"
                                    << "plain text document";
        // Only the last suffix counts; an unknown suffix becomes its upper-case form plus ' File',
        // and a name with no suffix gives just 'File'.
        QTest::newRow("last suffix decides") << "a.txt.quorl"
                                             << "QUORL File";
        QTest::newRow("unknown") << "a.xyzzy"
                                 << "XYZZY File";
        QTest::newRow("no suffix") << "README"
                                   << "File";
        // Folders in the path do not change the name.
        QTest::newRow("folder path") << "/some/where/dir.txt"
                                     << "plain text document";
    }
    void typeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(Function::GetFileTypeName(name), expected);
    }

    void freeSpace()
    {
        QVERIFY(Function::GetDiskFreeSpace(m_env->drive()) > 0);
        StderrCapture capture;
        // A missing path gives zero.
        QCOMPARE(Function::GetDiskFreeSpace(path(QStringLiteral("missing/x"))), quint64(0));
        // The message is compared byte for byte, the blank before the line feed included.
        QCOMPARE(capture.text(), QByteArray("cannot get disk free space \n"));
    }

    // fusefat reports a volume of no blocks at all: that is no full drive.
    void freeSpaceOfAVolumeOfNoSize()
    {
        const QString mountPoint = path(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(mountPoint));
        // A FAT32 volume mounted through FUSE under the test drive, given the environment's
        // temporary folder.
        FuseVolume stick(FuseVolume::Fat32, m_env->tmp(), mountPoint);
        QVERIFY2(stick.isMounted(), qPrintable(stick.error()));
        struct statvfs fs;
        QCOMPARE(::statvfs(QFile::encodeName(mountPoint).constData(), &fs), 0);
        // The mounted volume reports zero total blocks, the case under test.
        QCOMPARE(quint64(fs.f_blocks), quint64(0));
        // With no size reported, the free space must come out above 2^40 bytes rather than zero.
        QVERIFY(Function::GetDiskFreeSpace(mountPoint) > quint64(1) << 40);
    }
};

QTEST_GUILESS_MAIN(TestFiles)
#include "test_files.moc"
