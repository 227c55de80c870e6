#include "app/startup.h"
#include "platform/fileattr.h"
#include "platform/processguard.h"
#include "tests/app/fakevolume.h"
#include "tests/support/captures.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "ui/common/msgdlg.h"

#include <QLockFile>
#include <QSettings>
#include <QtTest>

#include <sys/prctl.h>
#include <sys/resource.h>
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

} // namespace

// Start-up as a user meets it: the real executable on a temporary drive, and
// the same steps in this process where a message box has to be answered.
class TestStartup : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;

    QString reStartPath() const { return m_env->config() + QStringLiteral("/QuorlSafe/Software/QuorlSafe/ReStart"); }
    QString managerIni() const
    {
        return m_env->config() + QStringLiteral("/Quorl Storage Manager/Quorl Storage Manager.ini");
    }
    QString iniValue(const QString& key) const
    {
        return QSettings(m_env->iniPath(), QSettings::IniFormat)
            .value(QStringLiteral("QuorlSafe/") + key, QStringLiteral("<absent>"))
            .toString();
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
                 unsigned(platform::ATTR_HIDDEN | platform::ATTR_SYSTEM | platform::ATTR_DIRECTORY));
        QCOMPARE(iniValue(QStringLiteral("Cipher")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QString());
        QCOMPARE(iniValue(QStringLiteral("PassWordLevel")), QStringLiteral("0"));
        QCOMPARE(iniValue(QStringLiteral("Disk")), QStringLiteral("<absent>"));
        QCOMPARE(storedAttributes(m_env->iniPath()), unsigned(platform::ATTR_HIDDEN | platform::ATTR_SYSTEM));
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
        QCOMPARE(after, before);
        QCOMPARE(readFile(file), QByteArray("outside\n"));
    }

    void staleTemporariesAreRemoved()
    {
        const QString folder = m_env->drive() + QStringLiteral("/Quorl/encrypt/");
        QVERIFY(writeFile(folder + QStringLiteral(".~quorlsafe-a1B2c3.part"), "left by a killed conversion"));
        QVERIFY(writeFile(folder + QStringLiteral(".notes.txt"), "mine"));
        QVERIFY(writeFile(folder + QStringLiteral("photo.png.quorl"), "        "));
        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList {QStringLiteral(".notes.txt"), QStringLiteral("photo.png.quorl")}));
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
        QLockFile held(m_env->runtime() + QStringLiteral("/QuorlSafe.lock"));
        QVERIFY(held.tryLock(0));
        QCOMPARE(run().exitCode, 255);
        QVERIFY(QFileInfo::exists(partial));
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
        QCOMPARE(QSettings(m_env->iniPath(), QSettings::IniFormat).value(QStringLiteral("QuorlSafe/Cipher")).toString(),
                 QStringLiteral("0"));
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

    void registeredPasswordIsLeftAlone()
    {
        const QByteArray ini = "[QuorlSafe]\nLanguage=2\nPassWord=0123456789ABCDEF0123456789ABCDEF\n";
        QVERIFY(writeFile(m_env->iniPath(), ini));
        QString window;
        QCOMPARE(startClosingFirstWindow(&window), -1);
        QCOMPARE(window, QStringLiteral("pwdLoginDlg"));
        QCOMPARE(readFile(m_env->iniPath()), ini);
        QCOMPARE(storedAttributes(m_env->iniPath()), unsigned(platform::ATTR_HIDDEN | platform::ATTR_SYSTEM));
    }

    void storageManagerTypeAddsDisk()
    {
        QVERIFY(writeFile(managerIni(), "[Language]\nType=EN\n"));
        QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nLanguage=1\n"));
        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(iniValue(QStringLiteral("Disk")), QString());
        QCOMPARE(storedAttributes(managerIni()), unsigned(platform::ATTR_NORMAL));
    }

    // A second start while the lock is held: what it says and how it ends.
    void secondInstance_data()
    {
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
            << QByteArray("1") << QByteArray("EN") << QByteArray("1") << 0 << QByteArray("2") << en;
        QTest::newRow("own Language 1") << QByteArray("1") << QByteArray() << QByteArray("1") << 0 << QByteArray("2")
                                        << zhTW;
        QTest::newRow("Type en is not EN")
            << QByteArray(" 1") << QByteArray("en") << QByteArray("2") << 0 << QByteArray("2") << zhCN;
        QTest::newRow("Type CN") << QByteArray("1") << QByteArray("CN") << QByteArray("2") << 0 << QByteArray("2")
                                 << zhCN;
        QTest::newRow("Language out of range")
            << QByteArray("1") << QByteArray() << QByteArray("7") << 0 << QByteArray("2") << zhCN;
        QTest::newRow("Language abc") << QByteArray("1") << QByteArray() << QByteArray("abc") << 0 << QByteArray("2")
                                      << zhCN;
        QTest::newRow("third start") << QByteArray("2") << QByteArray() << QByteArray() << -1 << QByteArray("2")
                                     << QString();
        QTest::newRow("value missing") << QByteArray() << QByteArray() << QByteArray() << -1 << QByteArray()
                                       << QString();
        QTest::newRow("no number") << QByteArray("x") << QByteArray() << QByteArray() << -1 << QByteArray("x")
                                   << QString();
    }
    void secondInstance()
    {
        QFETCH(QByteArray, reStart);
        QFETCH(QByteArray, managerType);
        QFETCH(QByteArray, language);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, reStartAfter);
        QFETCH(QString, message);
        if (!reStart.isEmpty())
            QVERIFY(writeFile(reStartPath(), reStart));
        if (!managerType.isEmpty())
            QVERIFY(writeFile(managerIni(), "[Language]\nType=" + managerType + "\n"));
        if (!language.isEmpty())
            QVERIFY(writeFile(m_env->iniPath(), "[QuorlSafe]\nLanguage=" + language + "\n"));

        m_env->applyToThisProcess();
        QLockFile held(m_env->runtime() + QStringLiteral("/QuorlSafe.lock"));
        QVERIFY(held.tryLock(0));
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
        // The registration defaults are the running instance's business.
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QStringLiteral("<absent>"));
    }

    void laterInstanceEndsSilently()
    {
        QVERIFY(writeFile(reStartPath(), "2"));
        QLockFile held(m_env->runtime() + QStringLiteral("/QuorlSafe.lock"));
        QVERIFY(held.tryLock(0));
        const RunResult r = run();
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 255);
        QVERIFY2(r.errorOutput.isEmpty(), qPrintable(r.errorOutput));
        QCOMPARE(readFile(reStartPath()), QByteArray("2"));
    }

    void staleLockDoesNotBlock()
    {
        // A lock left by a process that no longer runs.
        QVERIFY(writeFile(m_env->runtime() + QStringLiteral("/QuorlSafe.lock"),
                          "999999\nQuorlSafe\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
        QVERIFY(writeFile(reStartPath(), "1"));
        QCOMPARE(firstWindow(), QStringLiteral("pwdRegDlg"));
        QCOMPARE(iniValue(QStringLiteral("PassWord")), QString());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
