/*
 * Tests that Function::WriteIniValues stores several keys of one group together. init runs before
 * each test: it gives the test a fresh TestEnv, points g_Disk at its drive and makes the
 * configuration folder, and cleanup deletes the TestEnv. The tests check that a pair of keys
 * replaces the INI with a new file that keeps the other keys and the owner-only permissions. They
 * also check that a first write creates the file, and that each refused kind of path returns 1
 * quickly and leaves the outside file alone.
 */
#include "app/function.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kGroup = QStringLiteral("QuorlSafe");

// Uses lstat, so a link's own inode is read and not its target's; a path that cannot be read gives
// 0.
ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Reads through Function's own reader, so the result shows what the program itself would see.
QString read(const QString& key)
{
    QVariant value;
    return Function::ReadIniValue(Function::ConfigFilePath(), kGroup, key, value).toString();
}

} // namespace

class TestIniWriteValues : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;

    // PassWord and PassWordLevel always go in one call; the tests expect 0 on success and 1 on
    // refusal.
    int writePair(const QString& password, const QString& level)
    {
        return Function::WriteIniValues(
            Function::ConfigFilePath(), kGroup,
            {{QStringLiteral("PassWord"), password}, {QStringLiteral("PassWordLevel"), level}});
    }

private slots:
    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        // g_Disk is set before the configuration folder is asked for just below.
        g_Disk = m_env->drive();
        QVERIFY(QDir().mkpath(Function::ConfigFolderPath()));
    }

    void cleanup()
    {
        delete m_env;
        m_env = nullptr;
    }

    void bothKeysInOneReplace()
    {
        const QString ini = Function::ConfigFilePath();
        // Four keys are written one at a time, so the later pair write must carry Language and
        // Question3 over.
        for (const auto& kv : {qMakePair(QStringLiteral("Language"), QStringLiteral("2")),
                               qMakePair(QStringLiteral("Question3"), QStringLiteral("ANSWERDIGEST")),
                               qMakePair(QStringLiteral("PassWord"), QStringLiteral("OLDDIGEST")),
                               qMakePair(QStringLiteral("PassWordLevel"), QStringLiteral("0"))})
            QCOMPARE(Function::WriteIniValue(ini, kGroup, kv.first, kv.second), 0);
        // 0600 is set here so the test can show that the replacement file keeps it.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The framework's cache of the file holds the old values now.
        QCOMPARE(read(QStringLiteral("PassWord")), QStringLiteral("OLDDIGEST"));
        // The old inode is kept to prove the file was replaced, not edited in place.
        const ino_t before = inodeOf(ini);

        QCOMPARE(writePair(QStringLiteral("NEWDIGEST"), QStringLiteral("2")), 0);

        // A new file moved over the old one: never one key without the other.
        QVERIFY(inodeOf(ini) != before);
        // The 0x7077 mask keeps the owner, group and other bits and drops Qt's user bits, which
        // depend on who runs the test; 0600 must come back as ReadOwner|WriteOwner.
        QCOMPARE(int(QFile::permissions(ini) & 0x7077), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Only the INI is left, with no temporary beside it.
        QCOMPARE(QDir(Function::ConfigFolderPath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {"QuorlSafe.ini"});
        // A separate QSettings reader checks the bytes on disk, apart from Function's reader.
        const QSettings onDisk(ini, QSettings::IniFormat);
        QCOMPARE(onDisk.value(QStringLiteral("QuorlSafe/PassWord")).toString(), QStringLiteral("NEWDIGEST"));
        QCOMPARE(onDisk.value(QStringLiteral("QuorlSafe/PassWordLevel")).toString(), QStringLiteral("2"));
        QCOMPARE(read(QStringLiteral("PassWord")), QStringLiteral("NEWDIGEST"));
        QCOMPARE(read(QStringLiteral("PassWordLevel")), QStringLiteral("2"));
        QCOMPARE(read(QStringLiteral("Language")), QStringLiteral("2"));
        QCOMPARE(read(QStringLiteral("Question3")), QStringLiteral("ANSWERDIGEST"));
    }

    void firstWriteCreatesTheFile()
    {
        QCOMPARE(writePair(QStringLiteral("NEWDIGEST"), QStringLiteral("1")), 0);
        QCOMPARE(read(QStringLiteral("PassWord")), QStringLiteral("NEWDIGEST"));
        QCOMPARE(read(QStringLiteral("PassWordLevel")), QStringLiteral("1"));
    }

    void refusedPlacesStayAsTheyWere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("INI is a link") << "link";
        QTest::newRow("INI is a FIFO") << "fifo";
        QTest::newRow("INI is a folder") << "folder";
        QTest::newRow("folder is a link") << "folder link";
        QTest::newRow("no folder") << "no folder";
    }
    void refusedPlacesStayAsTheyWere()
    {
        QFETCH(QString, kind);
        const QString ini = Function::ConfigFilePath();
        const QString folder = Function::ConfigFolderPath();
        // This folder holds a decoy INI that a write which follows the planted path would change.
        const QString outside = m_env->tmp() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(outside));
        const QByteArray target = "[QuorlSafe]\nPassWord=SOMEONEELSE\n";
        QVERIFY(writeFile(outside + QStringLiteral("/QuorlSafe.ini"), target));
        if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(outside + QStringLiteral("/QuorlSafe.ini"), ini));
        } else if (kind == QLatin1String("fifo")) {
            // A FIFO could block a plain open, and the time check below catches a write that
            // hangs.
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(ini));
        } else {
            // Both remaining kinds remove the configuration folder; "folder link" then puts a link
            // to the outside folder in its place.
            QVERIFY(QDir().rmdir(folder));
            if (kind == QLatin1String("folder link"))
                QVERIFY(QFile::link(outside, folder));
        }
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(writePair(QStringLiteral("NEWDIGEST"), QStringLiteral("2")), 1);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(readFile(outside + QStringLiteral("/QuorlSafe.ini")), target);
        if (kind == QLatin1String("no folder"))
            QVERIFY(!QFileInfo::exists(folder));
        // The outside folder gains no temporary file either.
        QCOMPARE(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList {"QuorlSafe.ini"});
    }
};

QTEST_GUILESS_MAIN(TestIniWriteValues)
#include "test_iniwritevalues.moc"
