/*
 * Tests the program's INI writer and reader against the framework's own QSettings output, and
 * against changes another user could make to the drive while a write runs. Helpers build the
 * framework's expected bytes, take a snapshot of a folder outside the drive, and install test
 * seams (a stage hook, sync and chmod replacements) into the platform layer through SeamsInUse,
 * whose lifetime is the span in which the seams are active. Each test gets a fresh TestEnv in
 * init, which also points g_Disk at its drive and makes the configuration folder, and cleanup
 * clears both seams. Some tests run the writer in a child as an ordinary user through
 * ordinaryuser::run, so seam callbacks must work there too.
 */
#include "app/function.h"
#include "app/iniparse.h"
#include "app/iniwrite.h"
#include "platform/folderfile.h"
#include "tests/support/captures.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/readerlocks.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The one group every write and read here uses; frameworkText writes into it as well, so the
// compared bytes share the group.
const QString kGroup = QStringLiteral("QuorlSafe");

using Values = QList<QPair<QString, QVariant>>;

// Converts a Qt path to the byte form the POSIX calls below take, using Qt's own file name
// encoding.
std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// What the framework writes for initial after values (invalid: removed).
QByteArray frameworkText(const QString& folder, const QByteArray& initial, const Values& values)
{
    // The file sits in the test's temp folder, not on the drive, so the writer under test never
    // sees it.
    const QString path = folder + QStringLiteral("/framework.ini");
    // Removing first makes a null initial mean "no file", not a leftover from the previous data
    // row.
    QFile::remove(path);
    // A null initial writes nothing and lets the framework create the file; a failed write returns
    // a marker text, so the later comparison fails visibly.
    if (!initial.isNull() && !writeFile(path, initial))
        return "<not written>";
    {
        // The inner scope ends the QSettings object, which flushes it to disk before readFile
        // reads the bytes back.
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(kGroup);
        for (const auto& value : values) {
            // An invalid QVariant stands for removal; the tests pass such a value as "gone".
            if (value.second.isValid())
                settings.setValue(value.first, value.second);
            else
                settings.remove(value.first);
        }
        settings.endGroup();
    }
    return readFile(path);
}

// Type, mode, owner and bytes (or link target) of every entry of folder.
QStringList outsideState(const QString& folder)
{
    // Each line holds name, octal mode, owner uid and inode, so a file replaced by one with the
    // same bytes still shows up as a change.
    QStringList state;
    for (const QString& name : entryNames(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st;
        // lstat describes a link itself rather than its target; an entry that vanishes between
        // listing and lstat is skipped.
        if (::lstat(native(path).c_str(), &st) != 0)
            continue;
        QString entry = QStringLiteral("%1 %2 %3 %4").arg(name).arg(st.st_mode, 0, 8).arg(st.st_uid).arg(st.st_ino);
        if (S_ISREG(st.st_mode))
            entry += QLatin1Char(' ') + QString::fromLatin1(readFile(path).toHex());
        else if (S_ISLNK(st.st_mode))
            entry += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        state.append(entry);
    }
    return state;
}

// A swap planted at one stage of the writer, as another user would time it.
struct Swap
{
    // Only the first hook call at this stage acts; the writer's other stages pass through
    // untouched.
    platform::ReplaceStage stage = platform::ReplaceStage::Begun;
    // One of "folder link", "link to a file" or "link to a missing file", as the swap test's data
    // rows name them.
    QString kind;
    // Native paths, prepared beforehand so the hook does no Qt work in the child.
    std::string ini;
    std::string folder;
    std::string outsideFile;
    std::string outsideFolder;
    // Set by the first matching call, so the swap happens once per write even if the stage
    // repeats.
    bool done = false;
};

// Plain calls only: it runs in the ordinary user's child too.
void plantSwap(void* context, platform::ReplaceStage stage)
{
    // The context is the Swap the test filled; the hook has no other state.
    Swap& swap = *static_cast<Swap*>(context);
    // Returns at once for other stages and after the swap, leaving the write undisturbed.
    if (swap.done || stage != swap.stage)
        return;
    swap.done = true;
    // The configuration folder is moved aside to ".aside" and a link to the outside folder put at
    // its name, so any later lookup through the folder's path lands outside the drive.
    if (swap.kind == QLatin1String("folder link")) {
        ::rename(swap.folder.c_str(), (swap.folder + ".aside").c_str());
        ::symlink(swap.outsideFolder.c_str(), swap.folder.c_str());
        return;
    }
    // The INI itself becomes a link, in one rename, as the attack did it.
    const std::string target =
        swap.kind == QLatin1String("link to a file") ? swap.outsideFile : swap.outsideFolder + "/created.ini";
    // The link is made under a side name and renamed over the INI, so the INI's name is never
    // missing while it changes from file to link.
    const std::string planted = swap.ini + ".planted";
    ::symlink(target.c_str(), planted.c_str());
    ::rename(planted.c_str(), swap.ini.c_str());
}

// The sync calls the writer makes, in order, failing as told.
struct SyncLog
{
    // One entry per sync call, in call order: false for the new file, true for its folder.
    std::vector<bool> folderCalls;
    // errno to fail each kind of call with; 0 means the real fsync runs.
    int failFileWith = 0;
    int failFolderWith = 0;
};

int loggedSync(void* context, int fd, bool isFolder)
{
    SyncLog& log = *static_cast<SyncLog*>(context);
    // Recorded before failing, so a call that fails still appears in the log.
    log.folderCalls.push_back(isFolder);
    const int error = isFolder ? log.failFolderWith : log.failFileWith;
    if (error != 0) {
        // Sets errno and returns -1, as fsync does when it fails.
        errno = error;
        return -1;
    }
    return ::fsync(fd);
}

// The writer's seams with one sync for the new file and for its folder.
struct Seams
{
    // Any pointer left null is not installed, so the platform's own behaviour stays for that step.
    void (*hook)(void* context, platform::ReplaceStage stage) = nullptr;
    int (*sync)(void* context, int fd, bool isFolder) = nullptr;
    int (*chmod)(void* context, int fd, mode_t mode) = nullptr;
    // Passed as the first argument to each of the three callbacks.
    void* context = nullptr;
};

struct SeamsInUse
{
    // Adapts one Seams into the platform's two seam structs: the replace seams get the hook, chmod
    // and the file sync, the folder seam gets the same sync with isFolder true, so one function
    // sees both kinds of call. The lambdas capture nothing so they convert to the function
    // pointers the structs hold; they find the Seams through context set to this, so the object
    // must not be copied or moved.
    explicit SeamsInUse(const Seams& seams)
        : m_seams(seams)
    {
        if (seams.hook)
            m_replace.hook = [](void* self, platform::ReplaceStage stage) {
                const Seams& s = static_cast<SeamsInUse*>(self)->m_seams;
                s.hook(s.context, stage);
            };
        if (seams.chmod)
            m_replace.chmod = [](void* self, int fd, mode_t mode) {
                const Seams& s = static_cast<SeamsInUse*>(self)->m_seams;
                return s.chmod(s.context, fd, mode);
            };
        if (seams.sync) {
            m_replace.sync = [](void* self, int fd) {
                const Seams& s = static_cast<SeamsInUse*>(self)->m_seams;
                return s.sync(s.context, fd, false);
            };
            m_folder.sync = [](void* self, int fd) {
                const Seams& s = static_cast<SeamsInUse*>(self)->m_seams;
                return s.sync(s.context, fd, true);
            };
        }
        // Both platform structs point back at this object, which is why copying is deleted below.
        m_replace.context = this;
        m_folder.context = this;
        // Installed here and removed in the destructor, so the seams are active exactly for this
        // object's scope.
        platform::setReplaceSeamsForTesting(&m_replace);
        platform::setFolderSyncSeamForTesting(&m_folder);
    }
    ~SeamsInUse()
    {
        platform::setReplaceSeamsForTesting(nullptr);
        platform::setFolderSyncSeamForTesting(nullptr);
    }
    SeamsInUse(const SeamsInUse&) = delete;
    SeamsInUse& operator=(const SeamsInUse&) = delete;

    // A copy, so the caller's Seams need not outlive this object, though the context it points at
    // must.
    const Seams m_seams;
    platform::ReplaceSeams m_replace;
    platform::FolderSyncSeam m_folder;
};

} // namespace

class TestIniWriter : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Both paths come from Function, so they follow the environment that init applies.
    QString ini() const { return Function::ConfigFilePath(); }
    QString folder() const { return Function::ConfigFolderPath(); }
    // Returns the writer's code: 0 on success; the tests expect 1 when a write is refused or
    // fails.
    int write(const QString& key, const QString& value) { return Function::WriteIniValue(ini(), kGroup, key, value); }
    QVariant read(const QString& key)
    {
        // Passed as the default; readsNeverBlockNorFollow expects an invalid result when the file
        // cannot be read.
        QVariant value;
        return Function::ReadIniValue(ini(), kGroup, key, value);
    }

private slots:
    void init()
    {
        // A fresh environment per test; g_Disk is set before the configuration folder is made on
        // it.
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        g_Disk = m_env->drive();
        QVERIFY(QDir().mkpath(folder()));
    }
    void cleanup()
    {
        // Clears both seams again so none outlives a test, however the test ended.
        platform::setReplaceSeamsForTesting(nullptr);
        platform::setFolderSyncSeamForTesting(nullptr);
        delete m_env;
        m_env = nullptr;
    }

    // Drives written by the framework and by this writer read the same in
    // both: the bytes are the framework's own.
    void sameBytesAsTheFramework_data()
    {
        // Each row: the file's bytes before the write (null means no file) and keys and values
        // paired by index; an invalid value removes its key.
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QVariantList>("values");
        const QVariant gone;
        // No file at all, so both writers start from nothing.
        QTest::newRow("first write") << QByteArray() << QStringList {"PassWordLevel", "Cipher", "PassWord"}
                                     << QVariantList {"0", "0", ""};
        // The file lists keys in another order than they are set, so placement of new and existing
        // keys is compared.
        QTest::newRow("keys in the framework's order")
            << QByteArray("[QuorlSafe]\nPassWord=\nCipher=0\n") << QStringList {"PassWordLevel", "Language", "Cipher"}
            << QVariantList {"0", "2", "1"};
        QTest::newRow("commas, semicolons, equals")
            << QByteArray() << QStringList {"A", "B", "C", "D"} << QVariantList {"a,b", "x;y", "k=v", "A1,B2"};
        QTest::newRow("spaces") << QByteArray() << QStringList {"A", "B", "C", "D"}
                                << QVariantList {" lead", "trail ", "in side", " "};
        QTest::newRow("quotes and backslashes")
            << QByteArray() << QStringList {"A", "B"} << QVariantList {"q\"uo\"te", "C:\\dir\\x41"};
        QTest::newRow("non-ASCII") << QByteArray() << QStringList {"A", "B", "C"}
                                   << QVariantList {QString::fromUtf8("报告 2024.docx"), QString::fromUtf8("é1af"),
                                                    QString::fromUtf8("😀")};
        QTest::newRow("control characters")
            << QByteArray() << QStringList {"A", "B"} << QVariantList {"tab\tnl\ncr\r", QString(QChar(0)) + "7"};
        QTest::newRow("empty and at-signs")
            << QByteArray() << QStringList {"A", "B", "C"} << QVariantList {"", "@at", "@@twice"};
        // One key removed while another changes in the same write.
        QTest::newRow("a key removed") << QByteArray("[QuorlSafe]\nPassWord=OLD\nPendingDigest=\"A,B\"\nCipher=1\n")
                                       << QStringList {"PendingDigest", "PassWord"} << QVariantList {gone, "NEW"};
        // Comments, other groups, spaced values and a lower-case group of the same name must all
        // survive as the framework keeps them.
        QTest::newRow("other groups and keys kept")
            << QByteArray("; a comment\n[Zeta]\nb=2\na=1\n\n[QuorlSafe]\nX = spaced value \nPassWord=OLD\n"
                          "[General]\ng=1\n[Alpha]\nk=\"a,b\"\nl=a, b\n[quorlsafe]\nlower=1\n")
            << QStringList {"PassWord", "Cipher"} << QVariantList {"NEW", "1"};
        QTest::newRow("keys outside any group")
            << QByteArray("top=1\n[QuorlSafe]\nPassWord=1\n") << QStringList {"PassWord"} << QVariantList {"2"};
        QTest::newRow("escaped names and CRLF")
            << QByteArray("[QuorlSafe]\r\nPassWord=1\r\nZ=%U1234\r\n[a%20b]\r\nk%41=1\r\n[S]\r\na\\b=1\r\n")
            << QStringList {"PassWord"} << QVariantList {"2"};
        QTest::newRow("escapes and Latin-1 bytes of another writer")
            << QByteArray("[X]\nk=\xc3\xa9t\xc3\xa9\nm=a\\x41z\nn=\\0101\no=\" a \" , b\np=a\\\nb\nq=\"x\" y\nr=a\\x41 "
                          "b\ns= a\\t , \"\" \n")
            << QStringList {"PassWord"} << QVariantList {"2"};
        // A group that appears twice and a key set twice in it.
        QTest::newRow("a group written twice, a key twice")
            << QByteArray("[QuorlSafe]\nb=1\nA=2\n[Other]\nx=1\n[QuorlSafe]\nb=3\n") << QStringList {"Cipher"}
            << QVariantList {"0"};
        QTest::newRow("the framework's own types") << QByteArray("[QuorlSafe]\nb=@ByteArray(abc)\ni=@Invalid()\n")
                                                   << QStringList {"PassWord"} << QVariantList {"2"};
        QTest::newRow("a list") << QByteArray() << QStringList {"L", "M"}
                                << QVariantList {QStringList {"a", "b c"}, QStringList {"x,y", ""}};
        // Removing the group's only key.
        QTest::newRow("everything removed")
            << QByteArray("[QuorlSafe]\nPendingDigest=A\n") << QStringList {"PendingDigest"} << QVariantList {gone};
        // An unterminated group header after the group being written.
        QTest::newRow("a broken header") << QByteArray("[QuorlSafe]\nCipher=1\n[broken\n") << QStringList {"PassWord"}
                                         << QVariantList {"ABC"};
    }
    // The expected bytes always come from the framework; the test first checks the in-memory text
    // builder, then the writer on the drive, then the values read back.
    void sameBytesAsTheFramework()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QStringList, keys);
        QFETCH(QVariantList, values);
        Values pairs;
        // keys and values must have the same length, or values[i] goes out of range.
        for (int i = 0; i < keys.size(); ++i)
            pairs.append({keys[i], values[i]});
        const QByteArray expected = frameworkText(m_env->tmp(), initial, pairs);
        QCOMPARE(Function::iniTextWith(initial, kGroup, pairs), expected);

        // Through the real writer on the drive, and read back as the framework reads it.
        if (!initial.isNull())
            QVERIFY(writeFile(ini(), initial));
        QCOMPARE(Function::WriteIniValues(ini(), kGroup, pairs), 0);
        QCOMPARE(readFile(ini()), expected);
        // Reads the framework's copy; allKeys gives "group/key" names, the form iniValueFromBytes
        // takes.
        const QSettings framework(m_env->tmp() + QStringLiteral("/framework.ini"), QSettings::IniFormat);
        for (const QString& key : framework.allKeys()) {
            const QVariant ours = Function::iniValueFromBytes(expected, key);
            const QVariant theirs = framework.value(key);
            // Only strings and string lists are compared; other types the framework reads, such as
            // byte arrays, are skipped.
            if (theirs.type() == QVariant::StringList)
                QCOMPARE(ours.toStringList(), theirs.toStringList());
            else if (theirs.type() == QVariant::String)
                QCOMPARE(ours.toString(), theirs.toString());
        }
    }

    // A link swapped in at the INI or its folder after the checks: the file
    // outside the drive stays byte for byte, nothing appears beside it, and
    // the INI on the drive is a regular file again. As root, and as an
    // ordinary user (whose own file outside would be just as exposed).
    void swapsAfterTheCheck_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ordinary");
        // Two stages, three kinds and two users give twelve rows.
        const struct
        {
            platform::ReplaceStage stage;
            const char* name;
        } stages[] = {{platform::ReplaceStage::Begun, "folder checked"},
                      {platform::ReplaceStage::Written, "new file written"}};
        for (const auto& stage : stages) {
            for (const char* kind : {"link to a file", "link to a missing file", "folder link"}) {
                for (const bool ordinary : {false, true}) {
                    QTest::addRow("%s, INI swapped for a %s, %s", stage.name, kind,
                                  ordinary ? "as an ordinary user" : "as root")
                        << int(stage.stage) << QString::fromLatin1(kind) << ordinary;
                }
            }
        }
    }
    void swapsAfterTheCheck()
    {
        QFETCH(int, stage);
        QFETCH(QString, kind);
        QFETCH(bool, ordinary);
        // The ordinary user must reach the drive and the folder outside it.
        const QString root = QFileInfo(m_env->drive()).path();
        QVERIFY(::chmod(native(root).c_str(), 0755) == 0);
        // The outside folder sits beside the drive, not in it.
        const QString outside = root + QStringLiteral("/outside");
        QVERIFY(writeFile(ini(), "[QuorlSafe]\nCipher=0\nPassWord=\n"));
        const QByteArray secret = "root's own file, not the program's\n";
        QVERIFY(writeFile(outside + QStringLiteral("/secret"), secret));
        // Owner-only, so only a write that followed a link could change it.
        QVERIFY(::chmod(native(outside + QStringLiteral("/secret")).c_str(), 0600) == 0);
        // giveTree hands the drive and the outside folder to the ordinary user, who then owns the
        // exposed file.
        if (ordinary) {
            QVERIFY(ordinaryuser::giveTree(g_Disk));
            QVERIFY(ordinaryuser::giveTree(outside));
        }
        // Snapshot with modes, owners, inodes and bytes, compared after the write.
        const QStringList before = outsideState(outside);

        Swap swap;
        swap.stage = platform::ReplaceStage(stage);
        swap.kind = kind;
        swap.ini = native(ini());
        swap.folder = native(folder());
        swap.outsideFile = native(outside + QStringLiteral("/secret"));
        swap.outsideFolder = native(outside);
        Seams seams;
        seams.hook = plantSwap;
        seams.context = &swap;
        // Only the hook seam is set, so syncs and chmod stay real.
        const SeamsInUse inUse(seams);
        const QString path = ini();
        // Returns 1 if the write succeeded and the swap happened, 2 if it succeeded without the
        // swap, 3 if it failed; only the root run insists on 1.
        const auto attack = [&] {
            return Function::WriteIniValue(path, kGroup, QStringLiteral("PassWordLevel"), QStringLiteral("2")) == 0
                ? (swap.done ? 1 : 2)
                : 3;
        };
        // ordinaryuser::run returns a negative value when the child could not run as that user.
        const int answer = ordinary ? ordinaryuser::run(attack) : attack();
        QVERIFY2(answer >= 0, "the child could not run as an ordinary user");
        if (!ordinary)
            QCOMPARE(answer, 1);

        // Equal inodes and bytes mean the outside file was neither written through nor replaced.
        QCOMPARE(outsideState(outside), before);
        // With the folder moved aside, the new value is expected in the moved folder, since the
        // write continued in the folder it had opened.
        if (kind == QLatin1String("folder link")) {
            // The write went on in the folder it had opened, now moved aside.
            QCOMPARE(Function::iniValueFromBytes(readFile(folder() + QStringLiteral(".aside/QuorlSafe.ini")),
                                                 QStringLiteral("QuorlSafe/PassWordLevel"))
                         .toString(),
                     QStringLiteral("2"));
        } else {
            // The other two kinds: the linked INI must be a regular file again, holding the new
            // value and the old Cipher.
            QFileInfo info(ini());
            QVERIFY(!info.isSymLink());
            QVERIFY(info.isFile());
            QCOMPARE(read(QStringLiteral("PassWordLevel")).toString(), QStringLiteral("2"));
            QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("0"));
        }
        // No temporary stays behind.
        const QString written = kind == QLatin1String("folder link") ? folder() + QStringLiteral(".aside") : folder();
        QCOMPARE(entryNames(written), QStringList {"QuorlSafe.ini"});
    }

    // The framework's save took "QuorlSafe.ini.lock" (and its ".rmlock"):
    // whatever stands at those names now is neither opened nor removed, and
    // no write waits for it.
    void plantedLockNamesAreIgnored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // Two names times four kinds give eight rows.
        for (const char* name : {"QuorlSafe.ini.lock", "QuorlSafe.ini.lock.rmlock"}) {
            for (const char* kind : {"FIFO", "folder", "link to a FIFO", "link to a file"})
                QTest::addRow("%s at %s", kind, name) << QString::fromLatin1(name) << QString::fromLatin1(kind);
        }
    }
    void plantedLockNamesAreIgnored()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString planted = folder() + QLatin1Char('/') + name;
        const QString outside = m_env->tmp() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(outside + QStringLiteral("/file"), "outside\n"));
        QCOMPARE(::mkfifo(native(outside + QStringLiteral("/fifo")).c_str(), 0600), 0);
        if (kind == QLatin1String("FIFO"))
            QCOMPARE(::mkfifo(native(planted).c_str(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(planted));
        else
            QVERIFY(QFile::link(outside + (kind.endsWith(QLatin1String("FIFO")) ? "/fifo" : "/file"), planted));
        const QStringList outsideBefore = outsideState(outside);
        struct stat plantedBefore;
        // lstat records the planted entry itself, so a link is not followed.
        QCOMPARE(::lstat(native(planted).c_str(), &plantedBefore), 0);

        // A FIFO opened for reading blocks until a writer appears, so a write that opened one
        // would run past the three-second bound.
        QElapsedTimer timer;
        timer.start();
        // Both the single-value and the many-value writer are tried.
        QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("1")), 0);
        QCOMPARE(Function::WriteIniValues(ini(), kGroup,
                                          {{QStringLiteral("PassWord"), QStringLiteral("D")},
                                           {QStringLiteral("PassWordLevel"), QStringLiteral("1")}}),
                 0);
        QVERIFY2(timer.elapsed() < 3000, "a write waited for the planted name");
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("1"));
        QCOMPARE(read(QStringLiteral("PassWord")).toString(), QStringLiteral("D"));

        struct stat plantedAfter;
        QCOMPARE(::lstat(native(planted).c_str(), &plantedAfter), 0);
        // Same inode and mode: the planted entry was neither replaced nor removed.
        QCOMPARE(plantedAfter.st_ino, plantedBefore.st_ino);
        QCOMPARE(plantedAfter.st_mode, plantedBefore.st_mode);
        QCOMPARE(outsideState(outside), outsideBefore);
    }

    // Every write makes the file durable, then its folder, before it
    // returns; a sync that fails is a write that failed.
    void syncsFileThenFolder_data()
    {
        // Per row: errno for the file sync and for the folder sync, the writer's expected return,
        // and Cipher afterwards.
        QTest::addColumn<int>("fileError");
        QTest::addColumn<int>("folderError");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("cipherAfter");
        QTest::newRow("both synced") << 0 << 0 << 0 << "1";
        // A failed file sync fails the write before the file is replaced, so Cipher stays 0.
        QTest::newRow("file sync fails") << EIO << 0 << 1 << "0";
        // A failed folder sync fails the write although the new file is already in place.
        QTest::newRow("folder sync fails") << 0 << EIO << 1 << "1";
        // EINVAL from the folder sync counts as success, as for a volume whose folders cannot be
        // synced.
        QTest::newRow("folder cannot be synced here") << 0 << EINVAL << 0 << "1";
    }
    void syncsFileThenFolder()
    {
        QFETCH(int, fileError);
        QFETCH(int, folderError);
        QFETCH(int, result);
        QFETCH(QString, cipherAfter);
        // Sets Cipher to 0 before the seams, so the row's outcome can be read from it.
        QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("0")), 0);
        SyncLog log;
        log.failFileWith = fileError;
        log.failFolderWith = folderError;
        Seams seams;
        seams.sync = loggedSync;
        seams.context = &log;
        {
            const SeamsInUse inUse(seams);
            QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("1")), result);
        }
        // A failed file sync means no folder sync; otherwise exactly one file sync, then one
        // folder sync.
        const std::vector<bool> expected = fileError ? std::vector<bool> {false} : std::vector<bool> {false, true};
        QCOMPARE(log.folderCalls, expected);
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), cipherAfter);
        // Even a failed write leaves no temporary in the folder.
        QCOMPARE(entryNames(folder()), QStringList {"QuorlSafe.ini"});
    }

    // Making the configuration folder syncs it into the drive's root.
    void newFolderIsSyncedIntoTheDrive()
    {
        // Removes the folder so initConfigFile must make it.
        QVERIFY(QDir(folder()).removeRecursively());
        SyncLog log;
        Seams seams;
        seams.sync = loggedSync;
        seams.context = &log;
        {
            const SeamsInUse inUse(seams);
            QVERIFY(Function::initConfigFile(folder()));
        }
        // One folder sync and no file sync: making the folder syncs its parent, the drive's root.
        QCOMPARE(log.folderCalls, std::vector<bool> {true});
        QVERIFY(QFileInfo(folder()).isDir());
        // An existing folder is not made again.
        log.folderCalls.clear();
        {
            const SeamsInUse inUse(seams);
            QVERIFY(Function::initConfigFile(folder()));
        }
        // With the folder already there, no sync is made at all.
        QVERIFY(log.folderCalls.empty());
    }

    // The program's writers take turns inside the program: many threads,
    // each writing its own key again and again, lose none of them, and no
    // two replace the file at once.
    void writersTakeTurns()
    {
        QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("0")), 0);
        // inside counts writes between the Begun stage and their folder sync; most keeps the
        // highest count seen.
        struct Overlap
        {
            std::atomic<int> inside {0};
            std::atomic<int> most {0};
        } overlap;
        Seams seams;
        seams.hook = [](void* context, platform::ReplaceStage stage) {
            auto& o = *static_cast<Overlap*>(context);
            if (stage != platform::ReplaceStage::Begun)
                return;
            const int now = ++o.inside;
            // Raises most to now if now is larger; compare_exchange_weak reloads most on failure,
            // so the loop ends once stored or once now is no longer larger.
            for (int most = o.most.load(); now > most && !o.most.compare_exchange_weak(most, now);) { }
        };
        // The folder sync closes a write's window, so the count drops there.
        seams.sync = [](void* context, int fd, bool isFolder) {
            if (isFolder)
                --static_cast<Overlap*>(context)->inside;
            return ::fsync(fd);
        };
        seams.context = &overlap;
        const SeamsInUse inUse(seams);
        // Six writers of five rounds each: thirty writes, each of its own key.
        constexpr int kWriters = 6;
        constexpr int kRounds = 5;
        std::atomic<int> failures {0};
        const QString path = ini();
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int round = 0; round < kRounds; ++round) {
                    if (Function::WriteIniValue(path, kGroup, QStringLiteral("Key%1").arg(w), QString::number(round))
                        != 0)
                        ++failures;
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        QCOMPARE(failures.load(), 0);
        // A highest count of 1 means no two writes were ever between Begun and their folder sync
        // at once.
        QCOMPARE(overlap.most.load(), 1);
        // Each key holds its last round, 4, so no write dropped another writer's key.
        for (int w = 0; w < kWriters; ++w)
            QCOMPARE(read(QStringLiteral("Key%1").arg(w)).toString(), QString::number(kRounds - 1));
        // Cipher, written before the threads, survives all thirty rewrites.
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("0"));
    }

    // Nothing that someone who can only read the drive locks delays a write:
    // every lock an ordinary user can take through descriptors opened for
    // reading, on the folder and on the INI, held while the write runs. The
    // write neither waits nor fails.
    void readersLocksNeverDelayAWrite()
    {
        // Each chmod below lets another user reach and read the folder and the INI.
        QVERIFY(writeFile(ini(), "[QuorlSafe]\nCipher=0\n"));
        const QString root = QFileInfo(m_env->drive()).path();
        QVERIFY(::chmod(native(root).c_str(), 0755) == 0);
        QVERIFY(::chmod(native(m_env->drive()).c_str(), 0755) == 0);
        QVERIFY(::chmod(native(folder()).c_str(), 0755) == 0);
        QVERIFY(::chmod(native(ini()).c_str(), 0644) == 0);
        // ReaderLocks takes kPerPath locks on each path through descriptors opened for reading,
        // and holds them until stop.
        ReaderLocks reader;
        QVERIFY2(reader.start({native(folder()), native(ini())}), "the reader could not lock");
        // All locks must be held before the writes, or the test would prove nothing.
        QCOMPARE(reader.held(), 2 * ReaderLocks::kPerPath);
        // Both writers must succeed while the locks are held.
        QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("1")), 0);
        QCOMPARE(Function::WriteIniValues(ini(), kGroup,
                                          {{QStringLiteral("PassWord"), QStringLiteral("D")},
                                           {QStringLiteral("PassWordLevel"), QStringLiteral("1")}}),
                 0);
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("1"));
        QCOMPARE(read(QStringLiteral("PassWord")).toString(), QStringLiteral("D"));
        reader.stop();
    }

    // An INI that this user cannot read is never written over: what cannot
    // be read cannot be kept.
    void unreadableIniIsNeverWrittenOver()
    {
        // Its bytes and mode are compared afterwards to show nothing was written over.
        const QByteArray before = "[QuorlSafe]\nCipher=1\nPassWord=0123456789ABCDEF0123456789ABCDEF\n";
        QVERIFY(writeFile(ini(), before));
        const QString root = QFileInfo(m_env->drive()).path();
        QVERIFY(::chmod(native(root).c_str(), 0755) == 0);
        // The ordinary user owns the tree, yet 0200 below leaves the INI write-only to its owner.
        QVERIFY(ordinaryuser::giveTree(g_Disk));
        QVERIFY(::chmod(native(ini()).c_str(), 0200) == 0);
        const QString path = ini();
        // Both writers must refuse with 1; the child returns 0 only then.
        const int answer = ordinaryuser::run([&] {
            const int values = Function::WriteIniValues(path, kGroup,
                                                        {{QStringLiteral("Cipher"), QStringLiteral("0")},
                                                         {QStringLiteral("PassWordLevel"), QStringLiteral("2")}});
            const int one = Function::WriteIniValue(path, kGroup, QStringLiteral("PassWord"), QString());
            return values == 1 && one == 1 ? 0 : 1;
        });
        QCOMPARE(answer, 0);
        QCOMPARE(readFile(ini()), before);
        struct stat st;
        QCOMPARE(::stat(native(ini()).c_str(), &st), 0);
        // The mode is unchanged, so the file was not replaced by one with other bits.
        QCOMPARE(int(st.st_mode & 07777), 0200);
        // A refused write leaves no temporary behind.
        QCOMPARE(entryNames(folder()), QStringList {"QuorlSafe.ini"});
    }

    // The new file is owner-only until it has its final bits: the read and
    // write bits of the INI it replaces, never the others of a planted one.
    // A volume that refuses or ignores modes does not fail the write, which
    // is stored and synced all the same.
    void modesWhereTheVolumeKeepsThem_data()
    {
        // Per row: the old INI's mode, errno for chmod, the writer's return and the INI's mode
        // afterwards; the kept bits are the old mode masked to 0666, so 06777 gives 0666 and 0755
        // gives 0644.
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<int>("chmodError");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("0644 kept") << 0644 << 0 << 0 << 0644;
        QTest::newRow("0640 kept") << 0640 << 0 << 0 << 0640;
        QTest::newRow("0600 kept") << 0600 << 0 << 0 << 0600;
        QTest::newRow("planted 06777: read and write bits only") << 06777 << 0 << 0 << 0666;
        QTest::newRow("planted 0755: no execute bit") << 0755 << 0 << 0 << 0644;
        // A chmod refused or unsupported leaves the new file at 0600 and the write still succeeds.
        QTest::newRow("modes not supported (ENOSYS)") << 0644 << ENOSYS << 0 << 0600;
        QTest::newRow("modes refused (EPERM)") << 0644 << EPERM << 0 << 0600;
        QTest::newRow("modes not offered (EOPNOTSUPP)") << 0644 << EOPNOTSUPP << 0 << 0600;
        // Any other chmod error fails the write, and the old INI keeps its 0644.
        QTest::newRow("a real failure (EIO)") << 0644 << EIO << 1 << 0644;
    }
    void modesWhereTheVolumeKeepsThem()
    {
        QFETCH(int, oldMode);
        QFETCH(int, chmodError);
        QFETCH(int, result);
        QFETCH(int, modeAfter);
        QVERIFY(writeFile(ini(), "[QuorlSafe]\nCipher=0\n"));
        QVERIFY(::chmod(native(ini()).c_str(), mode_t(oldMode)) == 0);
        // Combines the sync log with the chmod errno and the new file's mode seen at each chmod
        // call.
        struct Log
        {
            SyncLog sync;
            int chmodError = 0;
            std::vector<int> modeBeforeChmod;
        } log;
        log.chmodError = chmodError;
        Seams seams;
        seams.sync = [](void* context, int fd, bool isFolder) {
            return loggedSync(&static_cast<Log*>(context)->sync, fd, isFolder);
        };
        seams.chmod = [](void* context, int fd, mode_t mode) {
            auto& l = *static_cast<Log*>(context);
            struct stat st;
            // Records the file's mode when chmod is asked for, or -1 if fstat fails.
            l.modeBeforeChmod.push_back(::fstat(fd, &st) == 0 ? int(st.st_mode & 07777) : -1);
            if (l.chmodError != 0) {
                errno = l.chmodError;
                return -1;
            }
            // Without an injected error the real fchmod applies the mode.
            return ::fchmod(fd, mode);
        };
        seams.context = &log;
        {
            const SeamsInUse inUse(seams);
            QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("1")), result);
        }
        struct stat st;
        QCOMPARE(::stat(native(ini()).c_str(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), modeAfter);
        // Nobody else could open the new file before it had its bits.
        if (oldMode != 0600)
            QCOMPARE(log.modeBeforeChmod, std::vector<int> {0600});
        // On the EIO row nothing is synced at all, so chmod comes before the file sync.
        const std::vector<bool> synced = result == 0 ? std::vector<bool> {false, true} : std::vector<bool> {};
        QCOMPARE(log.sync.folderCalls, synced);
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), result == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(entryNames(folder()), QStringList {"QuorlSafe.ini"});
    }

    // A write whose bytes the file holds already replaces and syncs nothing.
    void sameBytesAreNotWrittenAgain()
    {
        // Writes all three keys first, so the later writes find their bytes already there.
        QCOMPARE(Function::WriteIniValues(ini(), kGroup,
                                          {{QStringLiteral("Cipher"), QStringLiteral("0")},
                                           {QStringLiteral("PassWord"), QString()},
                                           {QStringLiteral("PassWordLevel"), QStringLiteral("0")}}),
                 0);
        struct stat before;
        // The inode before, compared at the end to show the file was replaced, not rewritten in
        // place.
        QCOMPARE(::stat(native(ini()).c_str(), &before), 0);
        SyncLog log;
        Seams seams;
        seams.sync = loggedSync;
        seams.context = &log;
        {
            const SeamsInUse inUse(seams);
            // Both writers with unchanged values must make no sync at all.
            QCOMPARE(write(QStringLiteral("PassWord"), QString()), 0);
            QCOMPARE(Function::WriteIniValues(ini(), kGroup,
                                              {{QStringLiteral("Cipher"), QStringLiteral("0")},
                                               {QStringLiteral("PassWordLevel"), QStringLiteral("0")}}),
                     0);
            QVERIFY(log.folderCalls.empty());
            // A value that differs is written, once.
            QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("1")), 0);
        }
        // The one differing write makes one file sync and one folder sync.
        QCOMPARE(log.folderCalls, (std::vector<bool> {false, true}));
        struct stat after;
        QCOMPARE(::stat(native(ini()).c_str(), &after), 0);
        // A new inode: the differing write replaced the file rather than writing into it.
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("1"));
    }

    // Reads go through the same road: a FIFO or link swapped in is never
    // opened, so no read blocks or reads elsewhere.
    void readsNeverBlockNorFollow()
    {
        // A FIFO stands at the INI's name; opening it for reading would block.
        QCOMPARE(::mkfifo(native(ini()).c_str(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        // MessageCapture collects the program's messages during the read.
        MessageCapture messages;
        // The read gives up and returns an invalid value without blocking.
        QVERIFY(!read(QStringLiteral("PassWord")).isValid());
        QVERIFY(timer.elapsed() < 3000);
        // Exactly one message names the FIFO.
        QCOMPARE(messages.linesWith(QStringLiteral("it is a FIFO")).size(), 1);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestIniWriter)
#include "test_iniwriter.moc"
