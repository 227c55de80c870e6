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
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/folderlisting.h"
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
#include "tests/support/ordinaryuser.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/tmpfsmount.h"
#include "ui/common/uitexts.h"

#include <QApplication>
#include <QDirIterator>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <functional>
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

// Every entry below dir, links as links: its kind, mode and owner, and a
// file's bytes.
QMap<QString, QByteArray> treeSnapshot(const QString& dir)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QByteArray entry = QByteArray::number(uint(st.st_mode), 8) + ' ' + QByteArray::number(uint(st.st_uid));
        if (S_ISREG(st.st_mode))
            entry += ' ' + readFile(path);
        tree.insert(path.mid(dir.size()), entry);
    }
    return tree;
}

// A right click on the row named name, and whileOpen run while its menu is
// open; then Delete, the way a user chooses it.
void deleteRow(dCustomTableView& view, const QString& name, const std::function<void()>& whileOpen)
{
    int row = -1;
    for (int r = 0; r < view.model()->rowCount(); ++r) {
        if (view.model()->index(r, 2).data().toString() == name)
            row = r;
    }
    QVERIFY2(row >= 0, qPrintable(name));
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        whileOpen();
        for (QAction* action : menu->actions()) {
            if (action->text() == Function::GetUiText(TextDelete)) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
    poll.start();
    const QPoint pos = view.visualRect(view.model()->index(row, 2)).center();
    QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, pos);
    view.slotCustomContextMenuHandled(pos);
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

    // Delete on a row while another user, who owns the drive's folders,
    // swaps Quorl or encrypt for a link to a folder of root's own: after the
    // listing, while the menu is open, or after Delete's own walk. Nothing
    // outside changes; a refused walk, or another folder at the name, gives
    // the delete-failed box and removes nothing.
    void deletion_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("deleted");
        for (const char* row : {"doc.txt.quorl", "sub"}) {
            const QByteArray kind = row[0] == 's' ? "folder row" : "file row";
            QTest::newRow(kind + ", Quorl a link, menu open") << row << "Quorl"
                                                              << "menu" << false;
            QTest::newRow(kind + ", encrypt a link, menu open") << row << "Quorl/encrypt"
                                                                << "menu" << false;
            QTest::newRow(kind + ", Quorl a link after Delete's walk") << row << "Quorl"
                                                                       << "walk" << true;
            QTest::newRow(kind + ", encrypt a link after Delete's walk") << row << "Quorl/encrypt"
                                                                         << "walk" << true;
            QTest::newRow(kind + ", encrypt another folder, menu open") << row << "Quorl/encrypt"
                                                                        << "folder" << false;
        }
    }
    void deletion()
    {
        QFETCH(QString, row);
        QFETCH(QString, swapped);
        QFETCH(QString, when);
        QFETCH(bool, deleted);
        // Root's own files of the row's name where the link leads: a file,
        // and a folder of 51 entries.
        QVERIFY(writeFile(outsideEncrypt(QStringLiteral("sub/deep/inner.txt")), "inner"));
        for (int i = 0; i < 50; ++i)
            QVERIFY(writeFile(outsideEncrypt(QStringLiteral("sub/f%1.txt").arg(i)), QByteArray::number(i)));
        QVERIFY(::chmod(native(outsideEncrypt(QStringLiteral("doc.txt.quorl"))).c_str(), 0600) == 0);
        const QMap<QString, QByteArray> outsideTree = treeSnapshot(outside());
        QVERIFY(writeFile(drive(QStringLiteral("Quorl/encrypt/doc.txt.quorl")),
                          makeContainer("drive plain", CIPHER_ALGO_AES256, kPassword.toUtf8())));
        QVERIFY(writeFile(drive(QStringLiteral("Quorl/encrypt/sub/own.txt")), "own"));
        QVERIFY(writeFile(drive(QStringLiteral("Quorl/encrypt/kept.txt")), "kept"));
        // The other user owns the drive and everything on it.
        QVERIFY(::chmod(native(QFileInfo(m_env->drive()).path()).c_str(), 0755) == 0);
        QVERIFY(ordinaryuser::giveTree(drive()));
        const QMap<QString, QByteArray> driveBefore = treeSnapshot(drive());

        const std::string at = native(drive(swapped));
        const std::string target = native(swapped == QLatin1String("Quorl") ? outside().chopped(1) : outsideEncrypt());
        const bool plantFolder = when == QLatin1String("folder");
        const auto swap = [at, target, plantFolder] {
            return ordinaryuser::run([&] {
                if (::rename(at.c_str(), (at + ".real").c_str()) != 0)
                    return 1;
                if (plantFolder) {
                    const std::string planted = at + "/" + "sub";
                    return ::mkdir(at.c_str(), 0755) == 0 && ::mkdir(planted.c_str(), 0755) == 0
                            && ::symlink("/", (at + "/doc.txt.quorl").c_str()) == 0
                        ? 0
                        : 2;
                }
                return ::symlink(target.c_str(), at.c_str()) == 0 ? 0 : 3;
            });
        };
        const QString realFolder = drive(swapped + QStringLiteral(".real"))
            + (swapped == QLatin1String("Quorl") ? QStringLiteral("/encrypt/") : QStringLiteral("/"));
        QMap<QString, QByteArray> plantedBefore;

        QList<MessageBoxRecord> boxes;
        recordMessageBoxes(&boxes);
        MessageCapture messages;
        {
            dCustomTableView view(nullptr, g_Disk, QStringLiteral("aes256"));
            view.resize(900, 300);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QCOMPARE(view.model()->rowCount(), 3);
            int swaps = 0;
            deleteRow(view, row, [&] {
                if (when != QLatin1String("walk")) {
                    swaps += swap() == 0;
                    if (plantFolder)
                        plantedBefore = treeSnapshot(drive(swapped));
                    return;
                }
                // The next walk of this thread is Delete's own; the listing
                // threads' walks leave the folder as it is.
                QThread* const gui = QThread::currentThread();
                platform::setFolderWalkHookForTesting([&, gui] {
                    if (QThread::currentThread() != gui)
                        return;
                    platform::setFolderWalkHookForTesting({});
                    swaps += swap() == 0;
                });
            });
            QCOMPARE(swaps, 1);
        }
        setMessageBoxAnswerForTesting(nullptr);

        QCOMPARE(treeSnapshot(outside()), outsideTree);
        QMap<QString, QByteArray> expected;
        for (auto it = driveBefore.cbegin(); it != driveBefore.cend(); ++it) {
            QString key = it.key();
            if (key.startsWith(swapped))
                key.insert(swapped.size(), QLatin1String(".real"));
            if (!deleted
                || !(key == realFolder.mid(drive().size()) + row
                     || key.startsWith(realFolder.mid(drive().size()) + row + QLatin1Char('/'))))
                expected.insert(key, it.value());
        }
        QMap<QString, QByteArray> driveAfter = treeSnapshot(drive());
        for (auto it = driveAfter.begin(); it != driveAfter.end();) {
            // The link or folder put in its place, as the other user left it.
            if (it.key() == swapped || it.key().startsWith(swapped + QLatin1Char('/')))
                it = driveAfter.erase(it);
            else
                ++it;
        }
        QCOMPARE(driveAfter, expected);
        if (plantFolder) {
            QMap<QString, QByteArray> plantedAfter = treeSnapshot(drive(swapped));
            QCOMPARE(plantedAfter, plantedBefore);
        }
        if (deleted) {
            QVERIFY(boxes.isEmpty());
        } else {
            QCOMPARE(messageTexts(boxes), QStringList {Function::GetUiText(TextDeleteFailed)});
            QCOMPARE(messages
                         .linesWith(plantFolder ? QStringLiteral("delete refused: ")
                                                : QStringLiteral("encrypted folder refused: "))
                         .size(),
                     1);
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
        FolderListing listing(FolderListing::encryptedFolderOf(g_Disk));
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
