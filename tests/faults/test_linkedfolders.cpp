// Another user who can write the drive puts a link at Quorl or
// Quorl/encrypt, before the program looks or between its look and its use;
// or the stick goes while its mount point stays. Nothing outside the drive
// may change, and nothing may land on the computer's own disk.
#include "account/pwdloaddlg.h"
#include "app/drivehold.h"
#include "app/function.h"
#include "app/startuprules.h"
#include "engine/cipher.h"
#include "engine/containerformat.h"
#include "mainwindow/folderscan.h"
#include "platform/drive.h"
#include "platform/encryptedfolder.h"
#include "platform/instancelock.h"
#include "res/resources.h"
#include "tasks/decryptworker.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "tests/support/captures.h"
#include "tests/support/conversionrun.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/tmpfsmount.h"
#include "ui/common/uitexts.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("Secret-42");

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Where the link goes, and when.
enum class Attack {
    QuorlLink,   // Quorl a link to the outside folder before the walk
    EncryptLink, // encrypt one
    QuorlFile,   // Quorl a plain file
    SwapQuorl,   // Quorl swapped for a link right after the walk
    SwapEncrypt, // encrypt swapped likewise
};

bool isSwap(Attack attack)
{
    return attack == Attack::SwapQuorl || attack == Attack::SwapEncrypt;
}

void addAttackRows(bool withFile = true)
{
    QTest::addColumn<Attack>("attack");
    QTest::newRow("Quorl a link") << Attack::QuorlLink;
    QTest::newRow("encrypt a link") << Attack::EncryptLink;
    if (withFile)
        QTest::newRow("Quorl a file") << Attack::QuorlFile;
    QTest::newRow("Quorl swapped after the walk") << Attack::SwapQuorl;
    QTest::newRow("encrypt swapped after the walk") << Attack::SwapEncrypt;
}

int readCheckStringMatches(const QString& path, const QString& digest)
{
    const QByteArray bytes = readFile(path);
    if (bytes.size() < kContainerHeaderSize)
        return -1;
    ContainerHeader header;
    decodeContainerHeader(reinterpret_cast<const unsigned char*>(bytes.constData()), &header);
    return QString::fromLatin1(header.checkString) == digest ? 1 : 0;
}

QString digestOf(const QString& password)
{
    char out[33];
    passwordCheckDigest(password.toUtf8().constData(), out);
    return QString::fromLatin1(out, 32);
}

// What the drive folder holds when the stick comes back.
enum class Back {
    SameDrive,       // the same stick, mounted again at its place
    PasswordChanged, // the same, after its password changed while the program ran
    OtherDrive,      // another stick, registered under another password
    BareFolder,      // no mount: the same files on the bare mount point
    LockHeld,        // the same stick, whose lock another program took meanwhile
};

// This process's descriptors of files on device: what keeps a mount busy.
QStringList descriptorsOn(dev_t device)
{
    QStringList found;
    const QString folder = QStringLiteral("/proc/self/fd");
    for (const QString& name : QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        struct stat st;
        if (::stat(native(folder + QLatin1Char('/') + name).c_str(), &st) == 0 && st.st_dev == device)
            found << QFile::symLinkTarget(folder + QLatin1Char('/') + name);
    }
    return found;
}

QStringList recordNames(FolderListing& listing)
{
    const std::atomic<bool> never {false};
    QList<FileRecord> records;
    if (!listing.rebuild(platform::encryptedFolder(g_Disk), never, records))
        return {QStringLiteral("(no listing)")};
    QStringList names;
    for (const FileRecord& record : qAsConst(records))
        names << record.fileName;
    return names;
}

} // namespace

Q_DECLARE_METATYPE(Attack)
Q_DECLARE_METATYPE(Back)

class TestLinkedFolders : public QObject
{
    Q_OBJECT

    const SavedEnvironment m_savedEnvironment;
    TestEnv* m_env = nullptr;
    QMap<QString, QByteArray> m_outsideBefore;

    QString drive(const QString& name = QString()) const { return m_env->drive() + QLatin1Char('/') + name; }
    // The folder the links point at: Quorl's stand-in holds encrypt/, and
    // encrypt's stand-in is encrypt/ itself, with the names the program
    // would write or read there.
    QString outside(const QString& name = QString()) const
    {
        return m_env->home() + QStringLiteral("/outside/") + name;
    }
    QString outsideEncrypt(const QString& name = QString()) const { return outside(QStringLiteral("encrypt/")) + name; }
    QString realEncrypt(Attack attack, const QString& name = QString()) const
    {
        if (attack == Attack::SwapQuorl)
            return drive(QStringLiteral("Quorl.real/encrypt/")) + name;
        if (attack == Attack::SwapEncrypt)
            return drive(QStringLiteral("Quorl/encrypt.real/")) + name;
        return drive(QStringLiteral("Quorl/encrypt/")) + name;
    }

    // Plants the attack, or arms the hook that swaps right after the walk.
    bool prepare(Attack attack)
    {
        const auto link = [](const QString& target, const QString& at) {
            return ::symlink(native(target).c_str(), native(at).c_str()) == 0;
        };
        switch (attack) {
        case Attack::QuorlLink:
            return link(outside().chopped(1), drive(QStringLiteral("Quorl")));
        case Attack::EncryptLink:
            return QDir().mkpath(drive(QStringLiteral("Quorl"))) && link(outsideEncrypt(), drive("Quorl/encrypt"));
        case Attack::QuorlFile:
            return writeFile(drive(QStringLiteral("Quorl")), "a file");
        case Attack::SwapQuorl:
        case Attack::SwapEncrypt:
            break;
        }
        const bool quorl = attack == Attack::SwapQuorl;
        const std::string at = native(drive(quorl ? QStringLiteral("Quorl") : QStringLiteral("Quorl/encrypt")));
        const std::string target = native(quorl ? outside().chopped(1) : outsideEncrypt());
        platform::setFolderWalkHookForTesting([at, target] {
            // A walk after the first finds the link and leaves it.
            if (::rename(at.c_str(), (at + ".real").c_str()) == 0 && ::symlink(target.c_str(), at.c_str()) != 0)
                std::abort();
        });
        return QDir().mkpath(drive(QStringLiteral("Quorl/encrypt")));
    }

    // The outside folder and its encrypt/, every entry with its bytes.
    QMap<QString, QByteArray> outsideNow() const
    {
        QMap<QString, QByteArray> now = folderSnapshot(outside());
        const QMap<QString, QByteArray> inner = folderSnapshot(outsideEncrypt());
        for (auto it = inner.cbegin(); it != inner.cend(); ++it)
            now.insert(QStringLiteral("encrypt/") + it.key(), it.value());
        return now;
    }
    void snapshotOutside() { m_outsideBefore = outsideNow(); }
    bool outsideUnchanged() const
    {
        const QMap<QString, QByteArray> now = outsideNow();
        if (now != m_outsideBefore)
            qWarning() << "outside before" << m_outsideBefore.keys() << "after" << now.keys();
        return now == m_outsideBefore;
    }

    std::unique_ptr<subThread> runTask(const QString& file, QPair<int, int>& failure, bool& succeeded)
    {
        auto thread = std::make_unique<subThread>(nullptr, g_Disk, QStringLiteral("aes256"), kPassword, file);
        std::atomic<bool> ended {false};
        connect(thread.get(), &subThread::sigWorkValue, this, [&](int code, int error) {
            if (code < 0 || error > 0)
                failure = qMakePair(code, error);
        });
        connect(thread.get(), &subThread::sigStatusValue, this, [&](const QString&, int) { succeeded = true; });
        connect(thread.get(), &QThread::finished, this, [&] { ended = true; });
        thread->start();
        if (!QTest::qWaitFor([&] { return ended.load(); }, 60000))
            qWarning("the task did not end");
        QCoreApplication::processEvents();
        return thread;
    }

private slots:
    void initTestCase() { quorlInitResources(); }
    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        g_Disk = m_env->drive();
        QVERIFY(QDir().mkpath(drive()));
        // What the program would find through a link: a file of the task's
        // name, its container, an unlocked temporary and a file of its own.
        QVERIFY(writeFile(outside(QStringLiteral("keep.txt")), "keep"));
        QVERIFY(writeFile(outsideEncrypt(QStringLiteral("doc.txt.quorl")),
                          makeContainer("outside plain", CIPHER_ALGO_AES256, kPassword.toUtf8())));
        QVERIFY(writeFile(outsideEncrypt(QStringLiteral(".~quorlsafe-AAAAAA.part")), "stale"));
        QVERIFY(writeFile(outsideEncrypt(QStringLiteral("mine.txt")), "mine"));
        snapshotOutside();
    }
    void cleanup()
    {
        platform::setFolderWalkHookForTesting({});
        platform::forgetDriveDevice();
        m_savedEnvironment.restore();
        delete m_env;
        m_env = nullptr;
    }

    // A dropped file: refused with the task's failure text and one line
    // naming the path, or, swapped after the walk, carried into the folder
    // walked to; never copied or encrypted into the outside folder.
    void task_data() { addAttackRows(); }
    void task()
    {
        QFETCH(Attack, attack);
        const QString file = m_env->home() + QStringLiteral("/files/mine.txt");
        QVERIFY(writeFile(file, "the user's own file"));
        QVERIFY(prepare(attack));
        MessageCapture messages;
        QPair<int, int> failure {0, 0};
        bool succeeded = false;
        runTask(file, failure, succeeded);
        QVERIFY(outsideUnchanged());
        QCOMPARE(readFile(file), QByteArray("the user's own file"));
        if (isSwap(attack)) {
            QVERIFY(succeeded);
            QCOMPARE(entryNames(realEncrypt(attack)), QStringList {QStringLiteral("mine.txt.quorl")});
            QCOMPARE(openContainer(readFile(realEncrypt(attack, QStringLiteral("mine.txt.quorl"))), kPassword.toUtf8()),
                     QByteArray("the user's own file"));
        } else {
            QVERIFY(!succeeded);
            QCOMPARE(failure, qMakePair(int(CopyFailed), 0));
            QCOMPARE(eCustomTableWidget::failureTextIndex(failure.first, failure.second), unsigned(TextEncryptFailed));
            const QString named =
                attack == Attack::EncryptLink ? drive(QStringLiteral("Quorl/encrypt")) : drive(QStringLiteral("Quorl"));
            QCOMPARE(messages.linesWith(QStringLiteral("encrypted folder refused: ") + named + QLatin1Char(' ')).size(),
                     1);
        }
    }

    // The table lists nothing through a link, and after a swap what the
    // folder walked to holds.
    void listing_data() { addAttackRows(); }
    void listing()
    {
        QFETCH(Attack, attack);
        QVERIFY(prepare(attack));
        if (isSwap(attack))
            QVERIFY(writeFile(drive(QStringLiteral("Quorl/encrypt/real.txt")), "real"));
        FolderListing scanner;
        const std::atomic<bool> never {false};
        QList<FileRecord> records;
        QVERIFY(scanner.rebuild(platform::encryptedFolder(g_Disk), never, records));
        QStringList names;
        for (const FileRecord& record : qAsConst(records))
            names << record.fileName;
        QCOMPARE(names, isSwap(attack) ? QStringList {QStringLiteral("real.txt")} : QStringList {});
        QVERIFY(outsideUnchanged());
    }

    // A click on a container: refused through a link; after a swap the
    // container walked to is decrypted, never the outside one.
    void decryption_data() { addAttackRows(false); }
    void decryption()
    {
        QFETCH(Attack, attack);
        QVERIFY(prepare(attack));
        if (isSwap(attack))
            QVERIFY(writeFile(drive(QStringLiteral("Quorl/encrypt/doc.txt.quorl")),
                              makeContainer("drive plain", CIPHER_ALGO_AES256, kPassword.toUtf8())));
        decryptWorker worker;
        QSignalSpy spy(&worker, &decryptWorker::sigDecryptResult);
        worker.startDecryptionWork(g_Disk, QStringLiteral("aes256"), kPassword,
                                   platform::encryptedFolder(g_Disk) + QStringLiteral("doc.txt.quorl"));
        QVERIFY(!spy.isEmpty());
        QVERIFY(outsideUnchanged());
        if (isSwap(attack)) {
            QCOMPARE(spy.last().at(0).toInt(), 100);
            QCOMPARE(entryNames(realEncrypt(attack)), QStringList {QStringLiteral("doc.txt")});
            QCOMPARE(readFile(realEncrypt(attack, QStringLiteral("doc.txt"))), QByteArray("drive plain"));
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.last().at(0).toInt(), -2);
            QCOMPARE(spy.last().at(1).toInt(), int(CRYPT_ERR_OPEN));
        }
    }

    // A password change: the outside container keeps its check string;
    // through a link nothing is looked at and everything stays pending.
    void rewrite_data() { addAttackRows(false); }
    void rewrite()
    {
        QFETCH(Attack, attack);
        const QString oldDigest = digestOf(kPassword);
        const QString newDigest = digestOf(QStringLiteral("Other-77"));
        QVERIFY(prepare(attack));
        if (isSwap(attack))
            QVERIFY(writeFile(drive(QStringLiteral("Quorl/encrypt/doc.txt.quorl")),
                              makeContainer("drive plain", CIPHER_ALGO_AES256, kPassword.toUtf8())));
        MessageCapture messages;
        pwdLoadDlg dialog(nullptr, g_Disk, oldDigest, newDigest.toLatin1());
        QVERIFY(outsideUnchanged());
        QCOMPARE(readCheckStringMatches(outsideEncrypt(QStringLiteral("doc.txt.quorl")), oldDigest), 1);
        if (isSwap(attack)) {
            QVERIFY(dialog.rewriteComplete());
            QCOMPARE(dialog.report().rewritten, 1);
            QCOMPARE(readCheckStringMatches(realEncrypt(attack, QStringLiteral("doc.txt.quorl")), newDigest), 1);
        } else {
            QVERIFY(!dialog.rewriteComplete());
            QCOMPARE(dialog.report().rewritten, 0);
            QCOMPARE(messages.linesWith(QStringLiteral("encrypted folder refused")).size(), 1);
        }
    }

    // The stick pulled while its mount point stays: a drop fails as on a
    // missing drive, nothing appears on the bare mount point, and the table
    // shows no folder there, even one of the same names.
    void driveGoneMidSession()
    {
        const QString stick = drive(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(stick));
        TmpfsMount mount(stick, 4 << 20);
        QVERIFY2(mount.isMounted(), qPrintable(mount.error()));
        g_Disk = stick;
        platform::noteDriveDevice(native(stick).c_str());
        const QString file = m_env->home() + QStringLiteral("/files/mine.txt");
        QVERIFY(writeFile(file, "the user's own file"));
        QPair<int, int> failure {0, 0};
        bool succeeded = false;
        runTask(file, failure, succeeded);
        QVERIFY(succeeded);

        QCOMPARE(::umount2(native(stick).c_str(), MNT_DETACH), 0);
        MessageCapture messages;
        succeeded = false;
        runTask(file, failure, succeeded);
        QVERIFY(!succeeded);
        QCOMPARE(failure, qMakePair(int(CopyBadRequest), 0));
        QCOMPARE(eCustomTableWidget::failureTextIndex(failure.first, failure.second), unsigned(TextEncryptFailed));
        QCOMPARE(messages.linesWith(QStringLiteral("drive ") + stick + QStringLiteral(" is gone")).size(), 1);
        QCOMPARE(entryNames(stick), QStringList {});
        QCOMPARE(readFile(file), QByteArray("the user's own file"));

        QVERIFY(writeFile(stick + QStringLiteral("/Quorl/encrypt/host.txt"), "on the host"));
        FolderListing scanner;
        const std::atomic<bool> never {false};
        QList<FileRecord> records;
        QVERIFY(scanner.rebuild(platform::encryptedFolder(g_Disk), never, records));
        QVERIFY(records.isEmpty());
    }

    // The stick pulled (its mount point stays), then plugged back in at the
    // same place: while it is gone the program holds nothing on the old
    // mount, so that the unmount can finish, and a drop says the drive is not
    // there; once the drive folder is a mount holding the same drive again
    // (the same password digest as when it went), the lock is taken there
    // again, the table lists it and drops work. Anything else at the place
    // stays unused.
    void driveBackAtTheSamePlace_data()
    {
        QTest::addColumn<Back>("back");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the same drive") << Back::SameDrive << true;
        QTest::newRow("its password changed before it went") << Back::PasswordChanged << true;
        QTest::newRow("another drive") << Back::OtherDrive << false;
        QTest::newRow("the same files on the bare mount point") << Back::BareFolder << false;
        QTest::newRow("its lock taken by another program") << Back::LockHeld << false;
    }
    void driveBackAtTheSamePlace()
    {
        QFETCH(Back, back);
        QFETCH(bool, taken);
        const QString stick = drive(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(stick));
        auto first = std::make_unique<TmpfsMount>(stick, 4 << 20);
        QVERIFY2(first->isMounted(), qPrintable(first->error()));
        g_Disk = stick;
        const QByteArray container = makeContainer("on the stick", CIPHER_ALGO_AES256, kPassword.toUtf8());
        const auto putDrive = [&](const QString& password) {
            return writeFile(stick + QStringLiteral("/QuorlSafe.qs/QuorlSafe.ini"),
                             "[QuorlSafe]\nCipher=0\nPassWord=" + digestOf(password).toLatin1() + "\n")
                && writeFile(stick + QStringLiteral("/Quorl/encrypt/doc.txt.quorl"), container);
        };
        QVERIFY(putDrive(kPassword));
        platform::noteDriveDevice(native(stick).c_str());
        const QString configFolder = stick + QStringLiteral("/QuorlSafe.qs");
        const auto takeLock = [&](platform::InstanceLock& lock) {
            return lock.take(native(configFolder).c_str(), kLockFileName, 0644, platform::InstanceLock::KeepFile);
        };
        DriveHold hold;
        QCOMPARE(takeLock(hold.lock()), platform::InstanceLock::Taken);
        hold.follow(g_Disk, 0644);
        FolderListing listing;
        QCOMPARE(recordNames(listing), QStringList {QStringLiteral("doc.txt.quorl")});
        const QString password = back == Back::PasswordChanged ? QStringLiteral("Other-77") : kPassword;
        if (back == Back::PasswordChanged)
            QVERIFY(putDrive(password));

        struct stat old;
        QVERIFY(::stat(native(stick).c_str(), &old) == 0);
        QCOMPARE(::umount2(native(stick).c_str(), MNT_DETACH), 0);
        first.reset();
        MessageCapture messages;
        QCOMPARE(recordNames(listing), QStringList {});
        QVERIFY(platform::driveGone());
        QCOMPARE(messages.linesWith(QStringLiteral("Drive ") + stick + QStringLiteral(" is gone: its lock is let go"))
                     .size(),
                 1);
        QCOMPARE(descriptorsOn(old.st_dev), QStringList {});

        const QString file = m_env->home() + QStringLiteral("/files/mine.txt");
        QVERIFY(writeFile(file, "the user's own file"));
        QList<MessageBoxRecord> boxes;
        recordMessageBoxes(&boxes);
        {
            eCustomTableWidget tasks(nullptr, 600, 300);
            tasks.startEncryptionTask(g_Disk, QStringLiteral("aes256"), password, {file});
            QVERIFY(QTest::qWaitFor([&] { return !tasks.isEncrypting(); }, 60000));
        }
        setMessageBoxAnswerForTesting({});
        QCOMPARE(messageTexts(boxes), QStringList {Function::GetExtraText(TextDriveGone, g_Language)});

        std::unique_ptr<TmpfsMount> second;
        if (back != Back::BareFolder) {
            second = std::make_unique<TmpfsMount>(stick, 4 << 20);
            QVERIFY2(second->isMounted(), qPrintable(second->error()));
        }
        QVERIFY(putDrive(back == Back::OtherDrive ? QStringLiteral("Someone-9") : password));
        platform::InstanceLock other;
        if (back == Back::LockHeld)
            QCOMPARE(takeLock(other), platform::InstanceLock::Taken);

        messages.clear();
        const QStringList expected = taken ? QStringList {QStringLiteral("doc.txt.quorl")} : QStringList {};
        QCOMPARE(recordNames(listing), expected);
        QCOMPARE(platform::driveGone(), !taken);
        QCOMPARE(platform::driveOnNotedDevice(native(stick).c_str()), taken);
        QCOMPARE(messages.linesWith(QStringLiteral("Drive ") + stick + QStringLiteral(" is back: taken again")).size(),
                 taken ? 1 : 0);
        platform::InstanceLock probe;
        const platform::InstanceLock::State state = takeLock(probe);
        probe.release();
        QCOMPARE(state, back == Back::LockHeld || taken ? platform::InstanceLock::Held : platform::InstanceLock::Taken);

        QPair<int, int> failure {0, 0};
        bool succeeded = false;
        runTask(file, failure, succeeded);
        QCOMPARE(succeeded, taken);
        const QStringList mine {QStringLiteral("doc.txt.quorl"), QStringLiteral("mine.txt.quorl")};
        QCOMPARE(entryNames(stick + QStringLiteral("/Quorl/encrypt")), taken ? mine : QStringList(mine.mid(0, 1)));
        if (!taken)
            QCOMPARE(failure, qMakePair(int(CopyBadRequest), 0));
        QCOMPARE(readFile(file), QByteArray("the user's own file"));
        hold.stopFollowing();
        if (second)
            QCOMPARE(::umount2(native(stick).c_str(), MNT_DETACH), 0);
    }
};

QTEST_MAIN(TestLinkedFolders)
#include "test_linkedfolders.moc"
