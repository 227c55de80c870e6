#include "app/function.h"
#include "app/startup.h"
#include "platform/fileattr.h"
#include "platform/processguard.h"
#include "tests/app/fakevolume.h"
#include "tests/support/captures.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/readerlocks.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "ui/common/msgdlg.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Names and kinds of every entry below root, links not followed.
QStringList entriesBelow(const QString& root)
{
    QStringList result;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        result.append(info.filePath()
                      + (info.isSymLink()   ? QStringLiteral(" link")
                             : info.isDir() ? QStringLiteral(" dir")
                                            : QString()));
    }
    result.sort();
    return result;
}

// The whole file, as a running program locks it.
struct flock wholeFile(short type)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

// A lock held as a running program holds it: a write lock of its open file
// description on the file, made when missing, for as long as this lives.
class HeldLock
{
public:
    explicit HeldLock(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock range = wholeFile(F_WRLCK);
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &range) == 0;
    }
    ~HeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool isHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// True while a program holds the lock file at path.
bool lockedByAnyone(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock range = wholeFile(F_WRLCK);
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_WRLCK;
    ::close(fd);
    return locked;
}

// The non-empty lines of a program's diagnostic output.
QStringList linesOf(const QString& output)
{
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList linesWith(const QString& output, const QString& text)
{
    return linesOf(output).filter(text);
}

// The real executable, as root or as the ordinary user, kept running until
// it ends or is killed.
class Program
{
public:
    ~Program() { kill(); }
    void start(const QProcessEnvironment& env, bool ordinary)
    {
        const QStringList command = ordinary
            ? ordinaryuser::command(qEnvironmentVariable("QUORLSAFE_BIN"), QStringList())
            : QStringList {qEnvironmentVariable("QUORLSAFE_BIN")};
        m_process.setProcessEnvironment(env);
        m_process.start(command.first(), command.mid(1));
    }
    // The class of its first window; empty when it ended or none came.
    QString firstWindow(int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const int at = output().indexOf(QStringLiteral(" shown "));
            if (at >= 0)
                return m_output.mid(at + 7).section(QLatin1Char(' '), 0, 0);
            if (m_process.state() == QProcess::NotRunning)
                return QString();
            m_process.waitForReadyRead(100);
        }
        return QString();
    }
    // The exit code once it ended by itself; -2 when it did not end in time.
    int end(int timeoutMs = 20000)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return -2;
        output();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -3;
    }
    // Killed as a crash would end it: its locks stay behind as files.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardError());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};

} // namespace

// Start-up as a user meets it: the real executable on a temporary drive, and
// the same steps in this process where a message box has to be answered.
class TestStartup : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;

    QString reStartPath() const { return reStartPathIn(m_env->config()); }
    static QString reStartPathIn(const QString& config)
    {
        return config + QStringLiteral("/QuorlSafe/Software/QuorlSafe/ReStart");
    }
    QString userLockPath() const { return m_env->runtime() + QStringLiteral("/QuorlSafe.lock"); }
    QString driveLockPath() const { return m_env->drive() + QStringLiteral("/QuorlSafe.qs/QuorlSafe.lock"); }
    QString lockPath(const QString& which) const
    {
        return which == QLatin1String("drive") ? driveLockPath() : userLockPath();
    }
    // The folders of the ordinary user's own start on the same drive: its own
    // home, configuration, runtime and temporary folders, its drive given
    // to it when it is to make the configuration folder.
    QProcessEnvironment ordinaryEnvironment(bool ownsDrive) const
    {
        const QString root = QFileInfo(m_env->drive()).absolutePath();
        const QString own = root + QStringLiteral("/ordinary");
        QProcessEnvironment env = m_env->processEnvironment();
        env.insert(QStringLiteral("HOME"), own + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), own + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), own + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), own + QStringLiteral("/tmp"));
        for (const char* folder : {"/home", "/config", "/run", "/tmp"})
            QDir().mkpath(own + QLatin1String(folder));
        ::chmod(QFile::encodeName(root).constData(), 0755);
        ::chmod(QFile::encodeName(own + QStringLiteral("/run")).constData(), 0700);
        ordinaryuser::giveTree(own);
        if (ownsDrive)
            ordinaryuser::giveTree(m_env->drive());
        return env;
    }
    QString managerIni() const
    {
        return m_env->config() + QStringLiteral("/Quorl Storage Manager/Quorl Storage Manager.ini");
    }
    QString iniValue(const QString& key) const
    {
        // The program's own reader: the framework's settings cache a file by
        // its size and time, which two writes within one clock tick leave alike.
        QVariant value;
        Function::ReadIniValue(m_env->iniPath(), QStringLiteral("QuorlSafe"), key, value);
        return value.isValid() ? value.toString() : QStringLiteral("<absent>");
    }
    RunResult run() const { return runProgram(m_env->processEnvironment()); }
    // The real executable up to its first window, which tells which it is.
    QString firstWindow() const
    {
        const RunResult r = runProgramToFirstWindow(m_env->processEnvironment());
        if (!r.finished)
            return QStringLiteral("<none> ") + r.errorOutput;
        const int at = r.errorOutput.indexOf(QStringLiteral(" shown "));
        return r.errorOutput.mid(at + 7).section(QLatin1Char(' '), 0, 0);
    }
    // Start-up in this process; the first window is closed as soon as it runs.
    int startClosingFirstWindow(QString* window = nullptr)
    {
        m_env->applyToThisProcess();
        QString seen;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&seen] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                if (seen.isEmpty())
                    seen = QString::fromLatin1(w->metaObject()->className());
                w->close();
            }
        });
        closer.start(20);
        const int result = runStartup();
        if (window)
            *window = seen;
        return result;
    }

private slots:
    void init() { m_env = new TestEnv; }
    void cleanup()
    {
        fakevolume::restore();
        delete m_env;
    }

    // The password is typed later in this process: no core may hold it.
    void noCoreDumpsAfterStartUp()
    {
        QVERIFY(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0);
        struct rlimit limit;
        QVERIFY(::getrlimit(RLIMIT_CORE, &limit) == 0);
        limit.rlim_cur = limit.rlim_max;
        QVERIFY(::setrlimit(RLIMIT_CORE, &limit) == 0);
        QCOMPARE(platform::dumpableFlag(), 1);
        QCOMPARE(startClosingFirstWindow(), -1);
        QCOMPARE(platform::dumpableFlag(), 0);
        QVERIFY(::getrlimit(RLIMIT_CORE, &limit) == 0);
        QCOMPARE(quint64(limit.rlim_cur), quint64(0));
        QCOMPARE(quint64(limit.rlim_max), quint64(0));
    }

    void firstStartOnAFreshDrive()
    {
        QString window;
        QCOMPARE(startClosingFirstWindow(&window), -1);
        QCOMPARE(window, QStringLiteral("pwdRegDlg"));
        const QString folder = m_env->drive() + QStringLiteral("/QuorlSafe.qs");
        QCOMPARE(storedAttributes(folder),
                 unsigned(platform::kAttrHidden | platform::kAttrSystem | platform::kAttrDirectory));
        QCOMPARE(iniValue(QStringLiteral("Cipher")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QString());
        QCOMPARE(iniValue(QStringLiteral("PassWordLevel")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("Disk")), QStringLiteral("<absent>"));
        QCOMPARE(storedAttributes(m_env->iniPath()), unsigned(platform::kAttrHidden | platform::kAttrSystem));
        QCOMPARE(readFile(reStartPath()), QByteArray("1"));
        // The lock was held by this instance and goes with it.
        QVERIFY(!QFileInfo::exists(m_env->runtime() + QStringLiteral("/QuorlSafe.lock")));
        QVERIFY(QDir(m_env->tmp()).isEmpty());
    }

    // Names the framework's INI save used to lock beside the INI, planted
    // before the first start: the registration window still comes, the
    // start's writes land, and the planted entries stay as they were.
    void firstStartBesidePlantedLockNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        for (const char* name : {"QuorlSafe.ini.lock", "QuorlSafe.ini.lock.rmlock"}) {
            for (const char* kind : {"FIFO", "folder", "link to a FIFO", "link to a file"})
                QTest::addRow("%s at %s", kind, name) << QString::fromLatin1(name) << QString::fromLatin1(kind);
        }
    }
    void firstStartBesidePlantedLockNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString planted = m_env->drive() + QStringLiteral("/QuorlSafe.qs/") + name;
        const QByteArray fifo = QFile::encodeName(m_env->home() + QStringLiteral("/fifo"));
        const QString file = m_env->home() + QStringLiteral("/file");
        QVERIFY(QDir().mkpath(m_env->drive() + QStringLiteral("/QuorlSafe.qs")));
        QVERIFY(writeFile(file, "outside\n"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        if (kind == QLatin1String("FIFO"))
            QCOMPARE(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(planted));
        else
            QVERIFY(QFile::link(kind.endsWith(QLatin1String("FIFO")) ? QFile::decodeName(fifo) : file, planted));
        const QStringList before = entriesBelow(m_env->drive() + QStringLiteral("/QuorlSafe.qs"));

        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(iniValue(QStringLiteral("Cipher")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("PassWordLevel")), QStringLiteral("0"));
        QStringList after = entriesBelow(m_env->drive() + QStringLiteral("/QuorlSafe.qs"));
        after.removeAll(m_env->iniPath());
        after.removeAll(m_env->drive() + QStringLiteral("/QuorlSafe.qs/QuorlSafe.lock")); // the drive lock
        QCOMPARE(after, before);
        QCOMPARE(readFile(file), QByteArray("outside\n"));
    }

    // Left by a killed conversion, or by a killed INI write.
    void staleTemporariesAreRemoved_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("encrypted folder") << QStringLiteral("/Quorl/encrypt/");
        QTest::newRow("configuration folder") << QStringLiteral("/QuorlSafe.qs/");
    }
    void staleTemporariesAreRemoved()
    {
        QFETCH(QString, folder);
        folder.prepend(m_env->drive());
        QVERIFY(writeFile(folder + QStringLiteral(".~quorlsafe-a1B2c3.part"), "left by a killed writer"));
        QVERIFY(writeFile(folder + QStringLiteral(".notes.txt"), "mine"));
        QVERIFY(writeFile(folder + QStringLiteral("photo.png.quorl"), "        "));
        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QVERIFY2(!left.contains(QStringLiteral(".~quorlsafe-a1B2c3.part")), qPrintable(left.join(QLatin1Char(' '))));
        QVERIFY(left.contains(QStringLiteral(".notes.txt")));
        QVERIFY(left.contains(QStringLiteral("photo.png.quorl")));
    }

    // A link at Quorl or Quorl/encrypt is never swept through: the folder
    // it points at keeps its temporary, and one line names the link.
    void staleTemporariesBehindALinkStay_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("Quorl") << "Quorl";
        QTest::newRow("Quorl/encrypt") << "Quorl/encrypt";
    }
    void staleTemporariesBehindALinkStay()
    {
        QFETCH(QString, link);
        const QString outside = m_env->home() + QStringLiteral("/outside");
        const QString target = link == QLatin1String("Quorl") ? outside : outside + QStringLiteral("/encrypt");
        QVERIFY(writeFile(outside + QStringLiteral("/encrypt/.~quorlsafe-a1B2c3.part"), "not the program's"));
        if (link != QLatin1String("Quorl"))
            QVERIFY(QDir().mkpath(m_env->drive() + QStringLiteral("/Quorl")));
        const QString at = m_env->drive() + QLatin1Char('/') + link;
        QVERIFY(QFile::link(target, at));
        const QMap<QString, QByteArray> before = folderSnapshot(outside + QStringLiteral("/encrypt"));
        const RunResult r = runProgramToFirstWindow(m_env->processEnvironment());
        QVERIFY2(r.finished, qPrintable(r.errorOutput));
        QCOMPARE(folderSnapshot(outside + QStringLiteral("/encrypt")), before);
        QCOMPARE(r.errorOutput.count(QStringLiteral("encrypted folder refused: ") + at + QLatin1Char(' ')), 1);
    }

    // Between its exclusive create and its lock, a running instance's new
    // temporary looks stale: a start without the lock leaves it alone.
    void laterInstanceLeavesTemporaries()
    {
        const QString partial = m_env->drive() + QStringLiteral("/Quorl/encrypt/.~quorlsafe-a1B2c3.part");
        QVERIFY(writeFile(partial, "being written by the running instance"));
        QVERIFY(writeFile(reStartPath(), "2"));
        for (const QString& which : {QStringLiteral("user"), QStringLiteral("drive")}) {
            const HeldLock held(lockPath(which));
            QVERIFY(held.isHeld());
            QCOMPARE(run().exitCode, 255);
            QVERIFY2(QFileInfo::exists(partial), qPrintable(which));
        }
    }

    // A drive that is not there (an unmounted mount point) is never created.
    void missingDrive_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("no such folder") << "missing";
        QTest::newRow("a file in its place") << "file";
        QTest::newRow("a dangling link") << "dangling";
    }
    void missingDrive()
    {
        QFETCH(QString, fixture);
        const QString drive = m_env->drive() + QStringLiteral("/stick");
        if (fixture == QLatin1String("file"))
            QVERIFY(writeFile(drive, "x"));
        else if (fixture == QLatin1String("dangling"))
            QVERIFY(QFile::link(m_env->drive() + QStringLiteral("/unmounted"), drive));
        QProcessEnvironment env = m_env->processEnvironment();
        env.insert(QStringLiteral("QUORLSAFE_DRIVE"), drive);
        const QStringList before =
            entriesBelow(m_env->drive()) + entriesBelow(m_env->config()) + entriesBelow(m_env->runtime());
        const RunResult r = runProgram(env);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, int(ExitNoDrive));
        QCOMPARE(r.errorOutput.count(QStringLiteral("Drive %1 not found").arg(drive)), 1);
        QCOMPARE(entriesBelow(m_env->drive()) + entriesBelow(m_env->config()) + entriesBelow(m_env->runtime()), before);
    }

    // Without a runtime folder the lock cannot be made: the program ends as a
    // later instance, and says why.
    void noRuntimeFolder()
    {
        const struct passwd* user = ::getpwuid(::geteuid());
        QVERIFY(user);
        // What the framework falls back to, made unusable.
        QVERIFY(writeFile(m_env->tmp() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name), "x"));
        QProcessEnvironment env = m_env->processEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const RunResult r = runProgram(env);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 255);
        QCOMPARE(r.errorOutput.count(QStringLiteral("No runtime folder for the lock file")), 1);
    }

    // A volume that keeps neither FAT bits nor user attributes: one line at
    // start, no error line, no wait.
    void volumeWithoutAttributes_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("lines");
        QTest::newRow("extended attributes") << -1 << 0;
        QTest::newRow("FAT") << int(fakevolume::Fat) << 0;
        QTest::newRow("neither") << int(fakevolume::Bare) << 1;
    }
    void volumeWithoutAttributes()
    {
        QFETCH(int, volume);
        QFETCH(int, lines);
        m_env->applyToThisProcess();
        if (volume >= 0)
            fakevolume::use(fakevolume::Kind(volume));
        MessageCapture messages;
        StderrCapture errors;
        QCOMPARE(startClosingFirstWindow(), -1);
        QCOMPARE(errors.text(), QByteArray());
        QCOMPARE(messages.linesWith(QStringLiteral("keeps no file attributes")).size(), lines);
        QCOMPARE(iniValue(QStringLiteral("Cipher")), QStringLiteral("0"));
    }

    // The same on a real ramfs, where root may mount one.
    void ramfsDrive()
    {
        const QByteArray drive = QFile::encodeName(m_env->drive());
        if (::mount("none", drive.constData(), "ramfs", 0, "mode=0755") != 0)
            QSKIP("cannot mount a ramfs here");
        struct Unmount
        {
            QByteArray path;
            ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
        } unmount {drive};
        const RunResult r = runProgramToFirstWindow(m_env->processEnvironment());
        QVERIFY2(r.finished, qPrintable(r.errorOutput));
        QCOMPARE(r.errorOutput.count(QStringLiteral("keeps no file attributes")), 1);
        QVERIFY2(!r.errorOutput.contains(QStringLiteral("SetFileAttributes")), qPrintable(r.errorOutput));
        QCOMPARE(iniValue(QStringLiteral("Cipher")), QStringLiteral("0"));
    }

    void registrationDefaultsKeepChosenValues()
    {
        QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nCipher=1\nPassWord=\nPassWordLevel=2\n"));
        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(iniValue(QStringLiteral("Cipher")), QStringLiteral("1"));
        QCOMPARE(iniValue(QStringLiteral("PassWordLevel")), QStringLiteral("2"));
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QString());
    }

    // Hand-edited files as well: a value ending in an escaped backslash does
    // not take in the header after it.
    void registeredPasswordIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("ini");
        const QByteArray group = "[QuorlSafe]\nLanguage=2\nPassWord=0123456789ABCDEF0123456789ABCDEF\n";
        QTest::newRow("the group alone") << group;
        QTest::newRow("a folder ending in a backslash before it") << "[General]\nLastFolder=E:\\\\\n\n" + group;
        QTest::newRow("a byte order mark and CRLF")
            << QByteArray("\xef\xbb\xbf[QuorlSafe]\r\nLanguage=2\r\nPassWord=0123456789ABCDEF0123456789ABCDEF\r\n");
    }
    void registeredPasswordIsLeftAlone()
    {
        QFETCH(QByteArray, ini);
        QVERIFY(writeFile(m_env->iniPath(), ini));
        QString window;
        QCOMPARE(startClosingFirstWindow(&window), -1);
        QCOMPARE(window, QStringLiteral("pwdLoginDlg"));
        QCOMPARE(readFile(m_env->iniPath()), ini);
        QCOMPARE(storedAttributes(m_env->iniPath()), unsigned(platform::kAttrHidden | platform::kAttrSystem));
    }

    void storageManagerTypeAddsDisk_data()
    {
        QTest::addColumn<QByteArray>("manager");
        QTest::newRow("the group alone") << QByteArray("[Language]\nType=EN\n");
        QTest::newRow("a folder ending in a backslash before it")
            << QByteArray("[General]\nLastFolder=E:\\\\\n\n[Language]\nType=EN\n");
        QTest::newRow("a byte order mark and CRLF") << QByteArray("\xef\xbb\xbf[Language]\r\nType=EN\r\n");
    }
    void storageManagerTypeAddsDisk()
    {
        QFETCH(QByteArray, manager);
        QVERIFY(writeFile(managerIni(), manager));
        QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nLanguage=1\n"));
        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(iniValue(QStringLiteral("Disk")), QString());
        QCOMPARE(storedAttributes(managerIni()), unsigned(platform::kAttrNormal));
    }

    // A second start while a lock is held, the user's or the drive's: what it
    // says and how it ends.
    void secondInstance_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QByteArray>("reStart");
        QTest::addColumn<QByteArray>("managerType");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("reStartAfter");
        QTest::addColumn<QString>("message");
        const QString en = QStringLiteral("This software has started!");
        const QString zhCN = QString::fromUtf16(u"\u6B64\u8F6F\u4EF6\u5DF2\u542F\u52A8\uFF01");
        const QString zhTW = QString::fromUtf16(u"\u6B64\u8EDF\u9AD4\u5DF2\u555F\u52D5\uFF01");
        QTest::newRow("first later start, EN")
            << "user" << QByteArray("1") << QByteArray("EN") << QByteArray("1") << 0 << QByteArray("2") << en;
        QTest::newRow("own Language 1") << "user" << QByteArray("1") << QByteArray() << QByteArray("1") << 0
                                        << QByteArray("2") << zhTW;
        QTest::newRow("Type en is not EN")
            << "user" << QByteArray(" 1") << QByteArray("en") << QByteArray("2") << 0 << QByteArray("2") << zhCN;
        QTest::newRow("Type CN") << "user" << QByteArray("1") << QByteArray("CN") << QByteArray("2") << 0
                                 << QByteArray("2") << zhCN;
        QTest::newRow("Language out of range")
            << "user" << QByteArray("1") << QByteArray() << QByteArray("7") << 0 << QByteArray("2") << zhCN;
        QTest::newRow("Language abc") << "user" << QByteArray("1") << QByteArray() << QByteArray("abc") << 0
                                      << QByteArray("2") << zhCN;
        QTest::newRow("third start") << "user" << QByteArray("2") << QByteArray() << QByteArray() << -1
                                     << QByteArray("2") << QString();
        QTest::newRow("value missing") << "user" << QByteArray() << QByteArray() << QByteArray() << -1 << QByteArray()
                                       << QString();
        QTest::newRow("no number") << "user" << QByteArray("x") << QByteArray() << QByteArray() << -1 << QByteArray("x")
                                   << QString();
        // The drive's lock binds every user, who gets the same answer.
        QTest::newRow("drive: first later start, EN")
            << "drive" << QByteArray("1") << QByteArray("EN") << QByteArray("1") << 0 << QByteArray("2") << en;
        QTest::newRow("drive: own Language 1")
            << "drive" << QByteArray("1") << QByteArray() << QByteArray("1") << 0 << QByteArray("2") << zhTW;
        QTest::newRow("drive: third start")
            << "drive" << QByteArray("2") << QByteArray("EN") << QByteArray() << -1 << QByteArray("2") << QString();
        QTest::newRow("drive: value missing")
            << "drive" << QByteArray() << QByteArray() << QByteArray() << -1 << QByteArray() << QString();
    }
    void secondInstance()
    {
        QFETCH(QByteArray, reStart);
        QFETCH(QByteArray, managerType);
        QFETCH(QByteArray, language);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, reStartAfter);
        QFETCH(QString, message);
        QFETCH(QString, held);
        if (!reStart.isEmpty())
            QVERIFY(writeFile(reStartPath(), reStart));
        if (!managerType.isEmpty())
            QVERIFY(writeFile(managerIni(), "[Language]\nType=" + managerType + "\n"));
        if (!language.isEmpty())
            QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nLanguage=" + language + "\n"));

        m_env->applyToThisProcess();
        const HeldLock lock(lockPath(held));
        QVERIFY(lock.isHeld());
        MessageCapture lines;
        QList<MessageBoxRecord> boxes;
        setMessageBoxAnswerForTesting([&boxes](const MessageBoxRecord& r) {
            boxes.append(r);
            return int(MSG_OK);
        });
        const int result = runStartup();
        setMessageBoxAnswerForTesting(nullptr);
        QCOMPARE(result, exitCode);
        QCOMPARE(QFileInfo::exists(reStartPath()), !reStartAfter.isEmpty());
        QCOMPARE(readFile(reStartPath()), reStartAfter);
        if (message.isEmpty()) {
            QVERIFY(boxes.isEmpty());
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first().kind, int(MsgWarning));
            QCOMPARE(boxes.first().text, message);
        }
        // The registration defaults are the running instance's business;
        // on a drive another runs on, nothing at all is written.
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QStringLiteral("<absent>"));
        if (held == QLatin1String("drive"))
            QCOMPARE(iniValue(QStringLiteral("Disk")), QStringLiteral("<absent>"));
        QCOMPARE(lines.linesWith(QStringLiteral("ending as a later instance")).size(), 1);
        // The later start never took the user's lock over.
        if (held == QLatin1String("drive"))
            QVERIFY(!QFileInfo::exists(userLockPath()));
    }

    // A start that ends because of a lock shows nothing but says why, in one
    // line naming the lock.
    void laterInstanceSaysWhy_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("runs");
        QTest::newRow("the user's lock") << "user"
                                         << "QuorlSafe runs for this user already";
        QTest::newRow("the drive's lock") << "drive"
                                          << "QuorlSafe runs on this drive already";
    }
    void laterInstanceSaysWhy()
    {
        QFETCH(QString, held);
        QFETCH(QString, runs);
        QVERIFY(writeFile(reStartPath(), "2"));
        const HeldLock lock(lockPath(held));
        QVERIFY(lock.isHeld());
        const RunResult r = run();
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 255);
        QCOMPARE(linesOf(r.errorOutput).size(), 1);
        QCOMPARE(linesWith(r.errorOutput,
                           QStringLiteral("%1 (%2 is locked): ending as a later instance").arg(runs, lockPath(held)))
                     .size(),
                 1);
        QCOMPARE(readFile(reStartPath()), QByteArray("2"));
    }

    // A lock file nobody holds never blocks, whatever it holds: an empty one
    // (a kill just after it was made), an old lock's text.
    void unheldLockFileDoesNotBlock_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QByteArray>("content");
        const QByteArray stale = "999999\nQuorlSafe\n" + QSysInfo::machineHostName().toUtf8() + "\n";
        QTest::newRow("user's, empty") << "user" << QByteArray();
        QTest::newRow("user's, a stale lock's text") << "user" << stale;
        QTest::newRow("drive's, empty") << "drive" << QByteArray();
        QTest::newRow("drive's, a stale lock's text") << "drive" << stale;
    }
    void unheldLockFileDoesNotBlock()
    {
        QFETCH(QString, which);
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(lockPath(which), content));
        QVERIFY(writeFile(reStartPath(), "1"));
        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QString());
    }

    // A program killed while it runs leaves both lock files: the next start
    // goes on all the same.
    void killedHolderDoesNotBlock()
    {
        Program first;
        first.start(m_env->processEnvironment(), false);
        QCOMPARE(first.firstWindow(), QStringLiteral("pwdRegDlg"));
        QVERIFY(lockedByAnyone(userLockPath()) && lockedByAnyone(driveLockPath()));
        first.kill();
        QVERIFY(QFileInfo::exists(userLockPath()) && QFileInfo::exists(driveLockPath()));
        Program next;
        next.start(m_env->processEnvironment(), false);
        QCOMPARE(next.firstWindow(), QStringLiteral("pwdRegDlg"));
        QVERIFY2(next.output().count(QStringLiteral("ending as a later instance")) == 0, qPrintable(next.output()));
    }

    // Two users on one drive: whoever runs second ends as a later instance
    // does, by its own ReStart, with its line; once the first is killed, it
    // starts. Root's lock file is one the other may not open for writing:
    // where the other may write the folder it stays out all the same; where
    // it may write nothing there it goes on as on a read-only drive, and
    // what it writes fails without touching the drive.
    void oneProgramPerDrive_data()
    {
        QTest::addColumn<bool>("firstOrdinary");
        QTest::addColumn<bool>("folderForAll");
        QTest::addColumn<QByteArray>("reStart");
        QTest::addColumn<QString>("secondWindow");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        const QString runs = QStringLiteral("QuorlSafe runs on this drive already");
        const QString forbidden = QStringLiteral("cannot be opened for writing");
        QTest::newRow("root runs, the other ends") << false << true << QByteArray("2") << QString() << 255 << forbidden;
        QTest::newRow("the other runs, root ends") << true << false << QByteArray("2") << QString() << 255 << runs;
        QTest::newRow("root runs, the other is told") << false << true << QByteArray("1") << "msgDlg" << 0 << forbidden;
        QTest::newRow("the other runs, root is told") << true << false << QByteArray("1") << "msgDlg" << 0 << runs;
        QTest::newRow("root runs, the other may only read")
            << false << false << QByteArray("2") << "pwdRegDlg" << 0 << QStringLiteral("going on without it");
    }
    void oneProgramPerDrive()
    {
        QFETCH(bool, firstOrdinary);
        QFETCH(bool, folderForAll);
        QFETCH(QByteArray, reStart);
        QFETCH(QString, secondWindow);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        const QProcessEnvironment rootEnv = m_env->processEnvironment();
        // The ordinary user makes the configuration folder when it starts
        // first; root's folder is one it may only read.
        const QProcessEnvironment otherEnv = ordinaryEnvironment(firstOrdinary);
        const QString secondReStart =
            reStartPathIn((firstOrdinary ? rootEnv : otherEnv).value(QStringLiteral("XDG_CONFIG_HOME")));
        QVERIFY(writeFile(secondReStart, reStart));
        if (!firstOrdinary)
            QVERIFY(ordinaryuser::giveTree(otherEnv.value(QStringLiteral("XDG_CONFIG_HOME"))));

        Program first;
        first.start(firstOrdinary ? otherEnv : rootEnv, firstOrdinary);
        QCOMPARE(first.firstWindow(), QStringLiteral("pwdRegDlg"));
        // Nobody but its owner can open the lock file at all.
        struct stat lockStat;
        QCOMPARE(::lstat(QFile::encodeName(driveLockPath()).constData(), &lockStat), 0);
        QCOMPARE(int(lockStat.st_mode & 07777), 0600);
        if (folderForAll)
            QVERIFY(::chmod(QFile::encodeName(m_env->drive() + QStringLiteral("/QuorlSafe.qs")).constData(), 0777)
                    == 0);
        const QByteArray iniBefore = readFile(m_env->iniPath());
        Program second;
        second.start(firstOrdinary ? rootEnv : otherEnv, !firstOrdinary);
        QCOMPARE(second.firstWindow(), secondWindow);
        if (secondWindow == QLatin1String("pwdRegDlg")) {
            QCOMPARE(readFile(m_env->iniPath()), iniBefore);
            second.kill();
        } else if (secondWindow.isEmpty()) {
            QCOMPARE(second.end(), exitCode);
        } else {
            QCOMPARE(readFile(secondReStart), QByteArray("2"));
            second.kill();
        }
        QCOMPARE(linesWith(second.output(), line).size(), 1);
        QVERIFY2(!second.output().contains(QStringLiteral("Writing")), qPrintable(second.output()));
        QVERIFY(QFileInfo::exists(driveLockPath()));

        first.kill();
        Program again;
        again.start(firstOrdinary ? rootEnv : otherEnv, !firstOrdinary);
        // Root's lock file stays one the other may not open.
        QCOMPARE(again.firstWindow(), folderForAll ? QString() : QStringLiteral("pwdRegDlg"));
    }

    // Someone who may only read the drive holds every lock it can get on
    // the configuration folder, the INI and a lock file that an earlier
    // version left readable by all: the start shows its window and stores
    // its values at once, and a second program is still kept out.
    void readersLocksStopNothing()
    {
        const QString folder = m_env->drive() + QStringLiteral("/QuorlSafe.qs");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(driveLockPath(), QByteArray()));
        QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nCipher=1\n"));
        const QString root = QFileInfo(m_env->drive()).absolutePath();
        for (const QString& path : {root, m_env->drive(), folder})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        for (const QString& path : {driveLockPath(), m_env->iniPath()})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        ReaderLocks reader;
        QVERIFY(reader.start({QFile::encodeName(folder).toStdString(), QFile::encodeName(driveLockPath()).toStdString(),
                              QFile::encodeName(m_env->iniPath()).toStdString()}));
        QCOMPARE(reader.held(), 3 * ReaderLocks::kPerPath);

        Program first;
        first.start(m_env->processEnvironment(), false);
        QCOMPARE(first.firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(iniValue(QStringLiteral("Cipher")), QStringLiteral("1"));
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QString());
        QCOMPARE(iniValue(QStringLiteral("PassWordLevel")), QStringLiteral("0"));
        QVERIFY2(!first.output().contains(QStringLiteral("Writing")), qPrintable(first.output()));
        QVERIFY(lockedByAnyone(driveLockPath()));

        Program second;
        second.start(m_env->processEnvironment(), false);
        // The first took the drive and said so in ReStart: the second is told.
        QCOMPARE(second.firstWindow(), QStringLiteral("msgDlg"));
        second.kill();
        QCOMPARE(linesWith(second.output(), QStringLiteral("QuorlSafe runs on this drive already")).size(), 1);
        reader.stop();
    }

    // What another user planted at the drive lock's name never holds the
    // start up and is never followed: the start ends at once, saying so,
    // and writes nothing.
    void plantedAtDriveLock_data()
    {
        QTest::addColumn<bool>("ordinary");
        QTest::addColumn<QString>("planted");
        for (const bool ordinary : {false, true}) {
            const char* user = ordinary ? "ordinary user" : "root";
            for (const char* planted : {"FIFO", "link to a file", "link to nothing", "link to a FIFO", "folder"})
                QTest::addRow("%s: %s", user, planted) << ordinary << QString::fromLatin1(planted);
        }
    }
    void plantedAtDriveLock()
    {
        QFETCH(bool, ordinary);
        QFETCH(QString, planted);
        const QString outside = m_env->home() + QStringLiteral("/outside");
        const QString file = outside + QStringLiteral("/secret.txt");
        const QString fifo = outside + QStringLiteral("/fifo");
        const QString missing = outside + QStringLiteral("/missing.txt");
        QVERIFY(writeFile(file, "root's own"));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0666) == 0);
        const QByteArray lock = QFile::encodeName(driveLockPath());
        QVERIFY(QDir().mkpath(m_env->drive() + QStringLiteral("/QuorlSafe.qs")));
        if (planted == QLatin1String("FIFO"))
            QVERIFY(::mkfifo(lock.constData(), 0666) == 0);
        else if (planted == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(driveLockPath()));
        else
            QVERIFY(::symlink(QFile::encodeName(planted.endsWith(QLatin1String("file"))       ? file
                                                    : planted.endsWith(QLatin1String("FIFO")) ? fifo
                                                                                              : missing)
                                  .constData(),
                              lock.constData())
                    == 0);
        const QProcessEnvironment env = ordinary ? ordinaryEnvironment(true) : m_env->processEnvironment();
        const QMap<QString, QByteArray> outsideBefore = folderSnapshot(outside);
        const QStringList driveBefore = entriesBelow(m_env->drive());

        Program program;
        program.start(env, ordinary);
        QCOMPARE(program.end(), 255);
        const QString output = program.output();
        QCOMPARE(linesWith(output, QStringLiteral("Lock file %1 cannot be made").arg(driveLockPath())).size(), 1);
        QCOMPARE(linesOf(output).size(), 1);
        QCOMPARE(folderSnapshot(outside), outsideBefore);
        QCOMPARE(folderSnapshot(outside).value(QStringLiteral("secret.txt")), QByteArray("root's own"));
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(entriesBelow(m_env->drive()), driveBefore);
        QVERIFY(!QFileInfo::exists(env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/QuorlSafe.lock")));
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
