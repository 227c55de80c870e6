/*
 * Tests the INI and value-store code against a fresh TestEnv drive. It covers where the
 * configuration paths point, what reads and writes return and leave behind, which attributes each
 * access sets, and how the configuration folder is created and hidden. Attribute failures and
 * volumes without attributes are played through fakevolume, which cleanup restores. Links, FIFOs
 * and folders in place of the INI are checked with before-and-after snapshots of drive and home,
 * so any write through them would show. The last tests cover the start-language choice, the
 * ReStart parser and the file-backed value store.
 */
#include "app/function.h"
#include "app/startuprules.h"
#include "platform/fileattr.h"
#include "tests/app/fakevolume.h"
#include "tests/support/captures.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/unwritablefolder.h"

#include <QtTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The attributes a read leaves on the INI and initConfigFile leaves on its folder.
const unsigned kHiddenSystem = platform::kAttrHidden | platform::kAttrSystem;

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Every entry below root (links not followed): type, contents, attributes.
QStringList snapshot(const QString& root)
{
    QStringList result;
    // Hidden and system entries are listed too, and Subdirectories descends into every folder, so
    // a change anywhere below root alters the result.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        ::lstat(native(path).c_str(), &st);
        // The mode is printed in octal, so both type bits and permissions count; storedAttributes
        // adds the platform attribute bits.
        QString entry = QStringLiteral("%1 %2 %3").arg(path).arg(st.st_mode, 0, 8).arg(storedAttributes(path));
        if (S_ISREG(st.st_mode))
            entry += QLatin1Char(' ') + QString::fromLatin1(readFile(path).toHex());
        else if (S_ISLNK(st.st_mode))
            entry += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        result.append(entry);
    }
    // Sorting makes the comparison independent of directory order.
    result.sort();
    return result;
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    QString ini() const { return m_env->iniPath(); }
    QVariant read(const QString& key)
    {
        QVariant value;
        // The helper uses only the returned value.
        return Function::ReadIniValue(ini(), QStringLiteral("QuorlSafe"), key, value);
    }
    int write(const QString& key, const QString& value)
    {
        return Function::WriteIniValue(ini(), QStringLiteral("QuorlSafe"), key, value);
    }

private slots:
    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        g_Disk = m_env->drive();
        QDir().mkpath(Function::ConfigFolderPath());
    }
    void cleanup()
    {
        fakevolume::restore();
        delete m_env;
    }

    void pathsComeFromTheDrive()
    {
        // ConfigFilePath is derived from g_Disk on each call, so changing g_Disk moves it; with
        // '/' no doubled separator appears.
        QCOMPARE(Function::ConfigFilePath(), m_env->drive() + QStringLiteral("/QuorlSafe.qs/QuorlSafe.ini"));
        g_Disk = QStringLiteral("/");
        QCOMPARE(Function::ConfigFilePath(), QStringLiteral("/QuorlSafe.qs/QuorlSafe.ini"));
        QCOMPARE(Function::ConfigFolderPath(), QStringLiteral("/QuorlSafe.qs"));
    }

    void readingAMissingFileLeavesNoFile()
    {
        QVariant value(42);
        const QVariant result =
            Function::ReadIniValue(ini(), QStringLiteral("QuorlSafe"), QStringLiteral("PassWord"), value);
        QVERIFY(!result.isValid());
        // A missing file also resets the out value to invalid, and reading creates nothing.
        QVERIFY(!value.isValid());
        QVERIFY(!QFileInfo::exists(ini()));
    }

    void attributesFollowTheLastAccess()
    {
        QCOMPARE(
            Function::WriteIniValue(ini(), QStringLiteral("QuorlSafe"), QStringLiteral("Cipher"), QStringLiteral("1")),
            0);
        // After the write the INI carries only the normal attribute; the following read sets
        // hidden and system.
        QCOMPARE(storedAttributes(ini()), unsigned(platform::kAttrNormal));
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("1"));
        QCOMPARE(storedAttributes(ini()), kHiddenSystem);
        // No cache between calls: the next read sees the next write.
        Function::WriteIniValue(ini(), QStringLiteral("QuorlSafe"), QStringLiteral("Cipher"), QStringLiteral("0"));
        QCOMPARE(storedAttributes(ini()), unsigned(platform::kAttrNormal));
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("0"));
    }

    void emptyValueReadsAsEmptyText()
    {
        Function::WriteIniValue(ini(), QStringLiteral("QuorlSafe"), QStringLiteral("PassWord"), QString());
        // An empty value is written as an empty key line and reads back as a valid empty string,
        // not as absent.
        QVERIFY(readFile(ini()).contains("PassWord=\n"));
        const QVariant value = read(QStringLiteral("PassWord"));
        QVERIFY(value.isValid());
        QVERIFY(value.toString().isEmpty());
    }

    void lostWriteIsReported()
    {
        // The folder of the INI is a plain file: nothing can be written.
        const QString blocked = m_env->drive() + QStringLiteral("/blocked");
        QVERIFY(writeFile(blocked, "x"));
        // A return of 1 reports the write as lost; 0 is success, as in the other tests.
        QCOMPARE(Function::WriteIniValue(blocked + QStringLiteral("/QuorlSafe.ini"), QStringLiteral("QuorlSafe"),
                                         QStringLiteral("PassWord"), QStringLiteral("ABC")),
                 1);
    }

    void foreignIniKeepsItsAttributes()
    {
        const QString foreign = m_env->config() + QStringLiteral("/other.ini");
        QVERIFY(writeFile(foreign, "[Language]\nType=EN\n"));
        QCOMPARE(Function::ReadForeignIniValue(foreign, QStringLiteral("Language"), QStringLiteral("Type")).toString(),
                 QStringLiteral("EN"));
        // Reading another program's INI does not hide it.
        QCOMPARE(storedAttributes(foreign), unsigned(platform::kAttrNormal));
    }

    void initConfigFile()
    {
        // An empty folder path is refused.
        QVERIFY(!Function::initConfigFile(QString()));
        const QString folder = m_env->drive() + QStringLiteral("/fresh.qs");
        QVERIFY(Function::initConfigFile(folder));
        QCOMPARE(storedAttributes(folder), kHiddenSystem | platform::kAttrDirectory);
        // An existing folder is hidden again, and only the folder is made.
        platform::setAttributes(QFile::encodeName(folder).constData(), platform::kAttrNormal);
        QVERIFY(Function::initConfigFile(folder));
        QCOMPARE(storedAttributes(folder), kHiddenSystem | platform::kAttrDirectory);
        // The folder stays empty: initConfigFile creates no INI inside it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);
    }

    // The one-second retry and its line belong to a real failure; a volume
    // that keeps no attributes is no failure, and nobody waits for it.
    void initConfigFileReportsAttributeFailure_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QByteArray>("line");
        // With one failing attribute write a retry succeeds and the line carries retCode 1; with
        // three failures the retry fails too and it carries retCode 0.
        QTest::newRow("retry succeeds") << int(fakevolume::Failing) << 1
                                        << QByteArray("Function::initConfigFile:565, Error:SetFileAttributes ini file "
                                                      "failed, retCode = 1, ErrorCode=5!\n");
        QTest::newRow("retry fails") << int(fakevolume::Failing) << 3
                                     << QByteArray("Function::initConfigFile:565, Error:SetFileAttributes ini file "
                                                   "failed, retCode = 0, ErrorCode=5!\n");
        QTest::newRow("no failure") << int(fakevolume::Failing) << 0 << QByteArray();
        // Bare and FAT volumes report unsupported attributes rather than failures, and neither
        // produces a line.
        QTest::newRow("volume keeps no attributes") << int(fakevolume::Bare) << 0 << QByteArray();
        QTest::newRow("FAT volume") << int(fakevolume::Fat) << 0 << QByteArray();
    }
    void initConfigFileReportsAttributeFailure()
    {
        QFETCH(int, volume);
        QFETCH(int, failures);
        QFETCH(QByteArray, line);
        const QString folder = Function::ConfigFolderPath(); // exists: only the attribute steps run
        // use() does not touch writeFailures, so the count set next survives; only the Failing
        // store consults it.
        fakevolume::use(fakevolume::Kind(volume));
        fakevolume::writeFailures() = failures;
        StderrCapture capture;
        QVERIFY(Function::initConfigFile(folder));
        QCOMPARE(capture.text(), line);
        // The FAT fake keeps the bits by inode, so the folder reads as hidden; the bare volume
        // keeps nothing, leaving only the directory bit.
        if (volume == fakevolume::Fat)
            QCOMPARE(storedAttributes(folder), kHiddenSystem | platform::kAttrDirectory);
        if (volume == fakevolume::Bare)
            QCOMPARE(storedAttributes(folder), unsigned(platform::kAttrDirectory));
    }

    // Only a real folder and a regular file are used: a link would carry the
    // write to whatever it names, a FIFO would block the open for ever.
    void configurationIsNotFollowed_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("reason");
        QTest::newRow("INI links to a file") << "file link"
                                             << "QuorlSafe.ini not used: it is a symbolic link";
        QTest::newRow("INI links to a folder") << "folder link"
                                               << "QuorlSafe.ini not used: it is a symbolic link";
        QTest::newRow("INI is a FIFO") << "fifo"
                                       << "QuorlSafe.ini not used: it is a FIFO";
        QTest::newRow("folder in place of the INI") << "folder"
                                                    << "QuorlSafe.ini not used: it is a folder";
        QTest::newRow("folder itself a link") << "linked folder"
                                              << "QuorlSafe.qs not used: it is a symbolic link, not a real folder";
    }
    void configurationIsNotFollowed()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, reason);
        // What a followed link would find: a registered password.
        const QByteArray foreign = "[QuorlSafe]\nPassWord=0123456789ABCDEF0123456789ABCDEF\n";
        const QString outside = m_env->home() + QStringLiteral("/target");
        const QString folder = Function::ConfigFolderPath();
        if (fixture == QLatin1String("file link")) {
            QVERIFY(writeFile(outside, foreign));
            QVERIFY(QFile::link(outside, ini()));
        } else if (fixture == QLatin1String("folder link")) {
            QVERIFY(QDir().mkpath(outside));
            QVERIFY(QFile::link(outside, ini()));
        } else if (fixture == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native(ini()).c_str(), 0600), 0);
        } else if (fixture == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(ini()));
        } else {
            // The linked-folder case replaces the real configuration folder with a link to an
            // outside folder holding a registered INI.
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(writeFile(outside + QStringLiteral("/QuorlSafe.ini"), foreign));
            QVERIFY(QFile::link(outside, folder));
        }
        // Home is snapshotted before initConfigFile because nothing may change there; the drive is
        // snapshotted after it because hiding a real folder may change the drive.
        const QStringList homeBefore = snapshot(m_env->home());
        MessageCapture messages;
        QVERIFY(Function::initConfigFile(folder)); // a real folder is hidden, nothing else
        const QStringList driveBefore = snapshot(m_env->drive());
        // Every access through the refused path fails: reads are invalid, writes return 1 and
        // HideIniFile returns false.
        QVERIFY(!read(QStringLiteral("PassWord")).isValid());
        QCOMPARE(write(QStringLiteral("PassWord"), QStringLiteral("ABC")), 1);
        QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("1")), 1);
        QVERIFY(!Function::HideIniFile(ini()));
        QVERIFY(!read(QStringLiteral("Cipher")).isValid());

        QCOMPARE(snapshot(m_env->drive()), driveBefore);
        QCOMPARE(snapshot(m_env->home()), homeBefore);
        const QStringList lines = messages.linesWith(QStringLiteral(" not used: "));
        // The refusal is reported once for the whole sequence of calls, not once per call.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    }

    // Another program's INI may be a link; a FIFO in its place reads as absent.
    void foreignIniNeverBlocks()
    {
        const QString fifo = m_env->config() + QStringLiteral("/fifo.ini");
        QCOMPARE(::mkfifo(native(fifo).c_str(), 0600), 0);
        MessageCapture messages;
        // The read returns an invalid value instead of waiting on the FIFO, and it leaves one
        // message naming the path.
        QVERIFY(!Function::ReadForeignIniValue(fifo, QStringLiteral("Language"), QStringLiteral("Type")).isValid());
        QCOMPARE(messages.linesWith(fifo).size(), 1);
    }

    // A line the reader cannot parse leaves a format error, not a lost write.
    void writeAfterUnparsableLine()
    {
        QVERIFY(writeFile(ini(), "[QuorlSafe]\nCipher=1\n[broken\n"));
        // QSettings itself reports the unclosed section header as a format error.
        QCOMPARE(QSettings(ini(), QSettings::IniFormat).status(), QSettings::FormatError);
        // The write still succeeds and keeps the earlier Cipher key readable.
        QCOMPARE(write(QStringLiteral("PassWord"), QStringLiteral("ABC")), 0);
        QCOMPARE(read(QStringLiteral("PassWord")).toString(), QStringLiteral("ABC"));
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("1"));
    }

    // A write that did not reach the file is reported, and it does not come
    // back: neither in a later read nor with the next write that succeeds.
    void lostWriteLeavesNoTrace()
    {
        QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("1")), 0);
        UnwritableFolder guard(Function::ConfigFolderPath());
        // Permissions may not restrict the running user, for example root, so the test skips
        // rather than fails.
        if (!guard.isUnwritable())
            QSKIP("cannot make a folder unwritable here");
        QCOMPARE(write(QStringLiteral("PassWord"), QStringLiteral("ABC")), 1);
        QCOMPARE(write(QStringLiteral("Cipher"), QStringLiteral("0")), 1);
        // The lost PassWord is not read back, and Cipher still holds its value from before the
        // failed write.
        QVERIFY(!read(QStringLiteral("PassWord")).isValid());
        QCOMPARE(read(QStringLiteral("Cipher")).toString(), QStringLiteral("1"));
        guard.release();
        // After release, a write of another key succeeds; the file must hold neither PassWord nor
        // the lost Cipher=0.
        QCOMPARE(write(QStringLiteral("Language"), QStringLiteral("2")), 0);
        const QByteArray stored = readFile(ini());
        QVERIFY2(!stored.contains("PassWord") && stored.contains("Cipher=1"), stored.constData());
    }

    void startLanguage_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("writesDisk");
        // The rows cross six Type values with seven Language values, 42 rows in all.
        const QVariant absent;
        const QVariant cn(QStringLiteral("CN")), en(QStringLiteral("EN"));
        const QVariant lower(QStringLiteral("en")), jp(QStringLiteral("JP")), empty {QString()};
        const QList<QPair<const char*, QVariant>> own = {{"absent", absent},
                                                         {"0", QVariant(QStringLiteral("0"))},
                                                         {"1", QVariant(QStringLiteral("1"))},
                                                         {"2", QVariant(QStringLiteral("2"))},
                                                         {"abc", QVariant(QStringLiteral("abc"))},
                                                         {"3", QVariant(QStringLiteral("3"))},
                                                         {"-1", QVariant(QStringLiteral("-1"))}};
        // What each Language value gives when no Type is present: only '1' and '2' pass through,
        // and anything else, out of range or non-numeric, gives 0.
        const int ownResult[] = {0, 0, 1, 2, 0, 0, 0};
        const QList<QPair<const char*, QVariant>> types = {{"no Type", absent}, {"CN", cn}, {"EN", en},
                                                           {"en", lower},       {"JP", jp}, {"empty", empty}};
        for (const auto& t : types) {
            for (int i = 0; i < own.size(); ++i) {
                int expected = ownResult[i];
                // Any present Type decides alone, even an empty string, which is a valid QVariant.
                // Exactly 'EN' gives 2, while 'en', 'JP' and empty give 0, and a present Type
                // means writesDisk is expected.
                if (t.second.isValid())
                    expected = t.second.toString() == QLatin1String("EN") ? 2 : 0;
                QTest::addRow("%s/Language %s", t.first, own[i].first)
                    << t.second << own[i].second << expected << t.second.isValid();
            }
        }
    }
    void startLanguage()
    {
        QFETCH(QVariant, type);
        QFETCH(QVariant, language);
        QFETCH(int, expected);
        QFETCH(bool, writesDisk);
        // writeDisk starts as the opposite of the expected value, so the comparison proves
        // chooseStartLanguage set it.
        bool writeDisk = !writesDisk;
        QCOMPARE(chooseStartLanguage(type, language, &writeDisk), expected);
        QCOMPARE(writeDisk, writesDisk);
    }

    void reStart_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isOne");
        QTest::newRow("1") << QByteArray("1") << true;
        // Leading whitespace, leading zeros and text after the number are accepted. A sign, text
        // before the number, an out-of-range value and any number other than 1 are not.
        QTest::newRow("leading space") << QByteArray("  \t1") << true;
        QTest::newRow("trailing text") << QByteArray("1abc") << true;
        QTest::newRow("leading zero") << QByteArray("01") << true;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("no number") << QByteArray("abc") << false;
        QTest::newRow("11") << QByteArray("11") << false;
        QTest::newRow("out of range") << QByteArray("99999999999999999999999") << false;
        QTest::newRow("text before") << QByteArray("x1") << false;
        QTest::newRow("plus sign") << QByteArray("+1") << false;
        QTest::newRow("minus sign") << QByteArray("-1") << false;
        QTest::newRow("space, then sign") << QByteArray(" +1") << false;
        QTest::newRow("zero") << QByteArray("0") << false;
        // Twenty-three zeros before the 1 still give 1: the value counts, not the number of
        // digits.
        QTest::newRow("many leading zeros") << QByteArray("000000000000000000000001") << true;
    }
    void reStart()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, isOne);
        QCOMPARE(reStartIsOne(value.toStdString()), isOne);
    }

    void valueStore()
    {
        // A value never written reads as an empty string.
        QCOMPARE(Function::ReadRegValue("ReStart"), std::string());
        QVERIFY(Function::WriteRegValue("ReStart", "1"));
        QCOMPARE(Function::ReadRegValue("ReStart"), std::string("1"));
        QVERIFY(Function::WriteRegValue("ReStart", "2"));
        QCOMPARE(Function::ReadRegValue("ReStart"), std::string("2"));
        // Each value is a file named after the key under the config folder's
        // QuorlSafe/Software/QuorlSafe, holding only the value bytes.
        QVERIFY(readFile(m_env->config() + QStringLiteral("/QuorlSafe/Software/QuorlSafe/ReStart")) == "2");
        // Names that would leave the store are refused, and nothing is written.
        for (const char* name : {"", ".", "..", "../ReStart", "a/b", "a\\b"}) {
            QVERIFY2(!Function::WriteRegValue(name, "1"), name);
            QCOMPARE(Function::ReadRegValue(name), std::string());
        }
        // Nothing left the store: Software still holds only the QuorlSafe folder.
        QCOMPARE(QDir(m_env->config() + QStringLiteral("/QuorlSafe/Software"))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList {QStringLiteral("QuorlSafe")});
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
