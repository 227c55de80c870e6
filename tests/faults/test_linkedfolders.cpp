// Another user who can write the drive puts a link at Quorl or
// Quorl/encrypt, before the program looks or between its look and its use;
// or the stick goes while its mount point stays. Nothing outside the drive
// may change, and nothing may land on the computer's own disk.
#include "account/pwdloaddlg.h"
#include "app/function.h"
#include "engine/cipher.h"
#include "engine/containerformat.h"
#include "mainwindow/folderlisting.h"
#include "platform/drive.h"
#include "platform/encryptedfolder.h"
#include "res/resources.h"
#include "tasks/decryptworker.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "tests/support/captures.h"
#include "tests/support/conversionrun.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/tmpfsmount.h"
#include "ui/common/uitexts.h"

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <sys/mount.h>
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

} // namespace

Q_DECLARE_METATYPE(Attack)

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
        thread->setCopyReportPause(0);
        thread->setMinimumCopyChunk(4096);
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
        FolderListing scanner(FolderListing::encryptedFolderOf(g_Disk));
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
        FolderListing scanner(FolderListing::encryptedFolderOf(g_Disk));
        const std::atomic<bool> never {false};
        QList<FileRecord> records;
        QVERIFY(scanner.rebuild(platform::encryptedFolder(g_Disk), never, records));
        QVERIFY(records.isEmpty());
    }
};

QTEST_MAIN(TestLinkedFolders)
#include "test_linkedfolders.moc"
