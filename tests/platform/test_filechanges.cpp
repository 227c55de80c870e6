// The file primitives that change or settle files: a tree's removal, the
// syncs of a file and of a folder, and the write-bit lease.
#include "platform/fileio.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool standsThere(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(native(target).constData(), native(link).constData()) == 0;
}

// A tree with links out of it (to a folder, to a file, to nothing) and an
// outside that none of its removals may touch.
bool buildTree(const TestFolder& folder)
{
    return folder.write(QStringLiteral("outside/keep.txt"), "keep") && folder.write(QStringLiteral("tree/a.txt"), "a")
        && folder.write(QStringLiteral("tree/sub/b.txt"), "b")
        && folder.write(QStringLiteral("tree/sub/deeper/c.txt"), "c")
        && makeLink(folder.path(QStringLiteral("outside")), folder.path(QStringLiteral("tree/sub/toFolder")))
        && makeLink(folder.path(QStringLiteral("outside/keep.txt")), folder.path(QStringLiteral("tree/toFile")))
        && makeLink(folder.path(QStringLiteral("missing")), folder.path(QStringLiteral("tree/dangling")))
        && makeLink(folder.path(QStringLiteral("outside")), folder.path(QStringLiteral("linkToOutside")))
        && ::chmod(native(folder.path(QStringLiteral("tree/a.txt"))).constData(), 0444) == 0;
}

enum class Kind { File, Folder, LinkToFile, LinkToFolder, Fifo, Missing };

// An entry of the kind under name in folder.
bool makeEntry(const TestFolder& folder, const QString& name, Kind kind)
{
    const QString path = folder.path(name);
    switch (kind) {
    case Kind::File:
        return folder.write(name, "bytes");
    case Kind::Folder:
        return QDir().mkpath(path);
    case Kind::LinkToFile:
        return folder.write(QStringLiteral("target.txt"), "bytes")
            && makeLink(folder.path(QStringLiteral("target.txt")), path);
    case Kind::LinkToFolder:
        return QDir().mkpath(folder.path(QStringLiteral("targetFolder")))
            && makeLink(folder.path(QStringLiteral("targetFolder")), path);
    case Kind::Fifo:
        return ::mkfifo(native(path).constData(), 0600) == 0;
    case Kind::Missing:
        return true;
    }
    return false;
}

// Every entry below root, links not followed: a file with its bytes, a
// link with its target, a folder as such.
QMap<QString, QByteArray> treeSnapshot(const QString& root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = it.filePath().mid(root.size() + 1);
        entries.insert(name,
                       info.isSymLink()   ? "link " + QFile::encodeName(info.symLinkTarget())
                           : info.isDir() ? QByteArray("folder")
                                          : readFile(it.filePath()));
    }
    return entries;
}

// A tree to remove and an outside that holds the same names: followed into,
// a link in the tree's place would cost the outside its files.
bool buildMirroredTree(const TestFolder& folder)
{
    for (const QString& root : {QStringLiteral("tree/sub"), QStringLiteral("outside")}) {
        if (!folder.write(root + QStringLiteral("/b.txt"), "b")
            || !folder.write(root + QStringLiteral("/deeper/c.txt"), "c")
            || !folder.write(root + QStringLiteral("/other/d.txt"), "d"))
            return false;
    }
    return folder.write(QStringLiteral("tree/a.txt"), "a") && folder.write(QStringLiteral("outside/keep.txt"), "keep");
}

// What the removal's seam does once the folder at depth is listed: the
// folder named victim in parent (empty: the one just listed) is moved to
// aside, and a link to linkTarget, when there is one, takes its place. Plain
// calls only: it runs in the ordinary user's child too.
struct TreeSwap
{
    int depth = 0;
    std::string parent;
    std::string victim;
    std::string aside;
    std::string linkTarget;
    bool done = false;
};

void swapWhenListed(void* context, int depth, const char* name)
{
    auto* swap = static_cast<TreeSwap*>(context);
    if (swap->done || depth != swap->depth)
        return;
    swap->done = true;
    const std::string victim = swap->parent + "/" + (swap->victim.empty() ? std::string(name) : swap->victim);
    if (::rename(victim.c_str(), swap->aside.c_str()) == 0 && !swap->linkTarget.empty())
        ::symlink(swap->linkTarget.c_str(), victim.c_str());
}

// The highest descriptor open in this process.
int highestOpenDescriptor()
{
    int highest = 2;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir))
            highest = std::max(highest, std::atoi(e->d_name));
        ::closedir(dir);
    }
    return highest;
}

// What a lease did, as the child that held it saw it.
enum LeaseSeen {
    Leased = 1,
    ModeAsExpected = 2, // while the lease lived
    SameFileKnown = 4,  // sameFile of the leased file
    OtherFileTold = 8,  // !sameFile of another file
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(platform::LinkRule)

class TestFileChanges : public QObject
{
    Q_OBJECT

private slots:
    // Depth first, links removed as links: what they name stays, and so does
    // everything beside the entry removed.
    void removeTree_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        const QStringList outside {QStringLiteral("outside"), QStringLiteral("outside/keep.txt")};
        QTest::newRow("a folder with links in it") << "tree" << QStringList {QStringLiteral("tree")}
                                                   << outside + QStringList {QStringLiteral("linkToOutside")};
        QTest::newRow("a link to a folder")
            << "linkToOutside" << QStringList {QStringLiteral("linkToOutside")}
            << outside + QStringList {QStringLiteral("tree/sub/deeper/c.txt"), QStringLiteral("tree/toFile")};
        QTest::newRow("a read-only file")
            << "tree/a.txt" << QStringList {QStringLiteral("tree/a.txt")}
            << outside + QStringList {QStringLiteral("tree/sub/b.txt"), QStringLiteral("tree/dangling")};
        QTest::newRow("a dangling link") << "tree/dangling" << QStringList {QStringLiteral("tree/dangling")}
                                         << QStringList {QStringLiteral("tree/a.txt")};
        QTest::newRow("nothing") << "missing" << QStringList {QStringLiteral("missing")} << outside;
    }

    void removeTree()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        TestFolder folder;
        QVERIFY(buildTree(folder));
        platform::removeTree(native(folder.path(target)).constData());
        for (const QString& name : gone)
            QVERIFY2(!standsThere(folder.path(name)), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(standsThere(folder.path(name)), qPrintable(name));
        QCOMPARE(folder.read(QStringLiteral("outside/keep.txt")), QByteArray("keep"));
    }

    // Through the folder's descriptor: the folder swapped for a link to an
    // outside one of the same names after it was opened, the entry goes
    // from the folder opened, and the outside keeps everything. A name with
    // a "/" in it, "." or ".." removes nothing.
    void removeTreeAtFolderOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a folder") << "sub" << true;
        QTest::newRow("a file") << "f.txt" << true;
        QTest::newRow("a name through a folder") << "sub/deeper" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("empty") << "" << false;
    }
    void removeTreeAtFolderOpened()
    {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        TestFolder folder;
        for (const QString& root : {QStringLiteral("open"), QStringLiteral("outside")}) {
            QVERIFY(folder.write(root + QStringLiteral("/f.txt"), "f"));
            QVERIFY(folder.write(root + QStringLiteral("/sub/b.txt"), "b"));
            QVERIFY(folder.write(root + QStringLiteral("/sub/deeper/c.txt"), "c"));
        }
        const QMap<QString, QByteArray> outsideBefore = treeSnapshot(folder.path(QStringLiteral("outside")));
        QMap<QString, QByteArray> expected = treeSnapshot(folder.path(QStringLiteral("open")));
        const platform::FileDescriptor open =
            platform::openFolder(native(folder.path(QStringLiteral("open"))).constData());
        QVERIFY(open);
        QVERIFY(::rename(native(folder.path(QStringLiteral("open"))).constData(),
                         native(folder.path(QStringLiteral("moved"))).constData())
                == 0);
        QVERIFY(makeLink(folder.path(QStringLiteral("outside")), folder.path(QStringLiteral("open"))));
        platform::removeTreeAt(open.get(), native(name).constData());
        QCOMPARE(treeSnapshot(folder.path(QStringLiteral("outside"))), outsideBefore);
        if (removed) {
            for (auto it = expected.begin(); it != expected.end();)
                it = it.key() == name || it.key().startsWith(name + QLatin1Char('/')) ? expected.erase(it) : ++it;
        }
        QCOMPARE(treeSnapshot(folder.path(QStringLiteral("moved"))), expected);
        QVERIFY(standsThere(folder.path()));
    }

    // Bound by permissions: what may not go stays, with its mode, and the
    // rest goes.
    void removeTreeLeavesWhatMayNotGo()
    {
        TestFolder folder;
        QVERIFY(buildTree(folder));
        QVERIFY(::chmod(native(folder.path()).constData(), 0755) == 0);
        QVERIFY(ordinaryuser::giveTree(folder.path(QStringLiteral("tree"))));
        const QString shut = folder.path(QStringLiteral("tree/sub/deeper"));
        QVERIFY(::chmod(native(shut).constData(), 0555) == 0);
        const std::string tree = native(folder.path(QStringLiteral("tree"))).toStdString();
        QCOMPARE(ordinaryuser::run([&] {
                     platform::removeTree(tree.c_str());
                     return 0;
                 }),
                 0);
        QCOMPARE(modeOf(shut), 0555);
        QVERIFY(standsThere(shut + QStringLiteral("/c.txt")));
        QCOMPARE(entryNames(folder.path(QStringLiteral("tree"))), QStringList {QStringLiteral("sub")});
        QCOMPARE(entryNames(folder.path(QStringLiteral("tree/sub"))), QStringList {QStringLiteral("deeper")});
        QCOMPARE(folder.read(QStringLiteral("outside/keep.txt")), QByteArray("keep"));
        QVERIFY(::chmod(native(shut).constData(), 0755) == 0);
    }

    // A folder of the tree swapped for a link to an outside folder, or moved
    // out of the tree, between its listing and its removal: the outside keeps
    // every file, and the tree goes unless its way back is gone. As root and as
    // an ordinary user, who may own the tree.
    void removeTreeRacedBySwap_data()
    {
        QTest::addColumn<bool>("ordinary");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("victim");
        QTest::addColumn<QString>("aside");
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("openFolders");
        QTest::addColumn<bool>("treeGone");
        for (const bool ordinary : {false, true}) {
            const char* user = ordinary ? "ordinary user" : "root";
            const QString tree = QStringLiteral("tree");
            const QString sub = QStringLiteral("sub");
            const QString moved = QStringLiteral("moved");
            QTest::addRow("%s: the top, once listed", user)
                << ordinary << 0 << QString() << tree << moved << true << 0 << true;
            QTest::addRow("%s: a sub-folder, before it is entered", user)
                << ordinary << 0 << tree << sub << moved << true << 0 << true;
            QTest::addRow("%s: a sub-folder, while it is emptied", user)
                << ordinary << 1 << tree << sub << moved << true << 0 << true;
            QTest::addRow("%s: a sub-folder, while a folder in it is emptied", user)
                << ordinary << 2 << tree << sub << moved << true << 0 << true;
            // Reached back through "..", the moved folder would lead into the
            // outside, whose names match those left to remove.
            QTest::addRow("%s: a folder moved into the outside, every folder reopened", user)
                << ordinary << 2 << QStringLiteral("tree/sub") << QString() << QStringLiteral("outside/moved") << false
                << 1 << false;
        }
    }

    void removeTreeRacedBySwap()
    {
        QFETCH(bool, ordinary);
        QFETCH(int, depth);
        QFETCH(QString, parent);
        QFETCH(QString, victim);
        QFETCH(QString, aside);
        QFETCH(bool, link);
        QFETCH(int, openFolders);
        QFETCH(bool, treeGone);
        TestFolder folder;
        QVERIFY(buildMirroredTree(folder));
        const QString outside = folder.path(QStringLiteral("outside"));
        const QMap<QString, QByteArray> before = treeSnapshot(outside);

        TreeSwap swap;
        swap.depth = depth;
        swap.parent = native(parent.isEmpty() ? folder.path() : folder.path(parent)).toStdString();
        swap.victim = victim.toStdString();
        swap.aside = native(folder.path(aside)).toStdString();
        if (link)
            swap.linkTarget = native(outside).toStdString();
        platform::RemoveTreeSeam seam;
        seam.listed = swapWhenListed;
        seam.context = &swap;
        seam.openFolders = std::size_t(openFolders);
        const std::string tree = native(folder.path(QStringLiteral("tree"))).toStdString();
        auto remove = [&] {
            platform::setRemoveTreeSeamForTesting(&seam);
            platform::removeTree(tree.c_str());
            platform::setRemoveTreeSeamForTesting(nullptr);
            return swap.done ? 0 : 1;
        };
        if (ordinary) {
            QVERIFY(::chmod(native(folder.path()).constData(), 0755) == 0);
            QVERIFY(ordinaryuser::giveTree(folder.path()));
            QCOMPARE(ordinaryuser::run(remove), 0);
        } else {
            QCOMPARE(remove(), 0);
        }

        QMap<QString, QByteArray> after = treeSnapshot(outside);
        for (const QString& name : after.keys()) {
            if (name == QLatin1String("moved") || name.startsWith(QLatin1String("moved/")))
                after.remove(name);
        }
        QCOMPARE(after, before);
        if (treeGone)
            QVERIFY(!standsThere(folder.path(QStringLiteral("tree"))));
    }

    // Deeper than any limit of open descriptors, and with every folder
    // reached back through "..": the whole tree goes.
    void removeTreeOfAnyDepth_data()
    {
        QTest::addColumn<int>("openFolders");
        QTest::newRow("the nearest folders kept open") << 0;
        QTest::newRow("every folder reopened") << 1;
    }

    void removeTreeOfAnyDepth()
    {
        QFETCH(int, openFolders);
        TestFolder folder;
        QVERIFY(::chmod(native(folder.path()).constData(), 0755) == 0);
        const int levels = 1000;
        {
            platform::FileDescriptor at(::open(native(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (int i = 0; i < levels && at; ++i) {
                platform::FileDescriptor file(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                QVERIFY(file && ::mkdirat(at.get(), "d", 0755) == 0);
                at.reset(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            }
            QVERIFY(at);
        }
        QVERIFY(ordinaryuser::giveTree(folder.path()));
        const std::string top = native(folder.path(QStringLiteral("d"))).toStdString();
        platform::RemoveTreeSeam seam;
        seam.openFolders = std::size_t(openFolders);
        // Far fewer descriptors than levels.
        const rlim_t limit = rlim_t(highestOpenDescriptor() + 1 + 40);
        QCOMPARE(ordinaryuser::run([&] {
                     const struct rlimit fewer
                     {
                         limit, limit
                     };
                     if (::setrlimit(RLIMIT_NOFILE, &fewer) != 0)
                         return 1;
                     platform::setRemoveTreeSeamForTesting(&seam);
                     platform::removeTree(top.c_str());
                     return 0;
                 }),
                 0);
        QCOMPARE(entryNames(folder.path()), QStringList {QStringLiteral("f")});
    }

    // A thread that keeps swapping a sub-folder for a link to an outside
    // folder of the same names while the tree is removed, as another user
    // would: the outside never loses a file.
    void removeTreeAgainstARacingSwap()
    {
        std::mt19937 random(faultSeed("removeTreeAgainstARacingSwap"));
        const int rounds = scaledCount(20, 5);
        for (int round = 0; round < rounds; ++round) {
            TestFolder folder;
            for (int i = 0; i < 200; ++i) {
                const QString name = QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
                QVERIFY(folder.write(QStringLiteral("tree/sub") + name, "in the tree"));
                QVERIFY(folder.write(QStringLiteral("outside") + name, "outside"));
            }
            const QMap<QString, QByteArray> before = treeSnapshot(folder.path(QStringLiteral("outside")));
            const std::string sub = native(folder.path(QStringLiteral("tree/sub"))).toStdString();
            const std::string aside = native(folder.path(QStringLiteral("aside"))).toStdString();
            const std::string outside = native(folder.path(QStringLiteral("outside"))).toStdString();
            const unsigned pause = random() % 200;
            std::atomic<bool> stop {false};
            std::thread swapper([&] {
                while (!stop) {
                    if (::rename(sub.c_str(), aside.c_str()) != 0)
                        continue;
                    ::symlink(outside.c_str(), sub.c_str());
                    ::usleep(pause);
                    ::unlink(sub.c_str());
                    ::rename(aside.c_str(), sub.c_str());
                    ::usleep(pause);
                }
            });
            ::usleep(random() % 500);
            platform::removeTree(native(folder.path(QStringLiteral("tree"))).constData());
            stop = true;
            swapper.join();
            QCOMPARE(treeSnapshot(folder.path(QStringLiteral("outside"))), before);
            // What the swaps kept out of its way goes once they stop.
            ::rename(aside.c_str(), sub.c_str());
            platform::removeTree(native(folder.path(QStringLiteral("tree"))).constData());
            QVERIFY(!standsThere(folder.path(QStringLiteral("tree"))));
        }
    }

    // A file is synced only when it is a regular one (a FIFO never holds the
    // caller), a folder only when it is one; links as the rule says.
    void syncs_data()
    {
        QTest::addColumn<bool>("folderSync");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<platform::LinkRule>("links");
        QTest::addColumn<int>("error"); // 0: synced
        const auto follow = platform::LinkRule::Follow;
        const auto noFollow = platform::LinkRule::NoFollow;
        QTest::newRow("file: a file") << false << Kind::File << noFollow << 0;
        QTest::newRow("file: a link, followed") << false << Kind::LinkToFile << follow << 0;
        QTest::newRow("file: a link, not followed") << false << Kind::LinkToFile << noFollow << ELOOP;
        QTest::newRow("file: a FIFO") << false << Kind::Fifo << follow << EINVAL;
        QTest::newRow("file: a folder") << false << Kind::Folder << noFollow << EISDIR;
        QTest::newRow("file: nothing") << false << Kind::Missing << noFollow << ENOENT;
        QTest::newRow("folder: a folder") << true << Kind::Folder << noFollow << 0;
        QTest::newRow("folder: a link, followed") << true << Kind::LinkToFolder << follow << 0;
        QTest::newRow("folder: a link, not followed") << true << Kind::LinkToFolder << noFollow << ENOTDIR;
        QTest::newRow("folder: a file") << true << Kind::File << follow << ENOTDIR;
        QTest::newRow("folder: a FIFO") << true << Kind::Fifo << follow << ENOTDIR;
        QTest::newRow("folder: nothing") << true << Kind::Missing << follow << ENOENT;
    }

    void syncs()
    {
        QFETCH(bool, folderSync);
        QFETCH(Kind, kind);
        QFETCH(platform::LinkRule, links);
        QFETCH(int, error);
        TestFolder folder;
        const QString name = QStringLiteral("entry");
        QVERIFY(makeEntry(folder, name, kind));
        const QByteArray path = native(folder.path(name));
        errno = 0;
        const bool synced =
            folderSync ? platform::syncFolder(path.constData(), links) : platform::syncFile(path.constData(), links);
        QCOMPARE(synced ? 0 : errno, error);
    }

    // The owner's write bit for as long as the lease lives, through the
    // descriptor, then the mode as it was; run by an ordinary user, whom the
    // bits bind.
    void writeBitLease_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("leased");
        QTest::addColumn<int>("modeWhileLeased");
        QTest::newRow("own, read-only") << 0444 << true << true << 0644;
        QTest::newRow("own, for the owner alone") << 0400 << true << true << 0600;
        QTest::newRow("own, with the set-group bit") << 02444 << true << true << 02644;
        QTest::newRow("own, writable already") << 0644 << true << false << 0644;
        QTest::newRow("own, writable by the owner only") << 0200 << true << false << 0200;
        // Only root can make a file that is another's.
        if (ordinaryuser::isRoot())
            QTest::newRow("another's, read-only") << 0444 << false << false << 0444;
    }

    void writeBitLease()
    {
        QFETCH(int, mode);
        QFETCH(bool, own);
        QFETCH(bool, leased);
        QFETCH(int, modeWhileLeased);
        TestFolder folder;
        const QString file = folder.path(QStringLiteral("file.quorl"));
        const QString other = folder.path(QStringLiteral("other.quorl"));
        QVERIFY(folder.write(QStringLiteral("file.quorl"), "bytes")
                && folder.write(QStringLiteral("other.quorl"), "x"));
        QVERIFY(::chmod(native(file).constData(), mode_t(mode)) == 0);
        if (own && ordinaryuser::isRoot())
            QVERIFY(::chown(native(file).constData(), ordinaryuser::uid(), ordinaryuser::gid()) == 0);
        // A chown clears the set-group bit: the mode is set again after it.
        QVERIFY(::chmod(native(file).constData(), mode_t(mode)) == 0);
        // Opened here: the child needs no way to the folder.
        const int fd = ::open(native(file).constData(), O_RDONLY | O_CLOEXEC);
        const int otherFd = ::open(native(other).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0 && otherFd >= 0);
        const int seen = ordinaryuser::run([&] {
            const platform::WriteBitLease lease(fd);
            struct stat st;
            const bool modeAsExpected = ::fstat(fd, &st) == 0 && int(st.st_mode & 07777) == modeWhileLeased;
            return (lease.leased() ? Leased : 0) | (modeAsExpected ? ModeAsExpected : 0)
                | (lease.sameFile(fd) ? SameFileKnown : 0) | (!lease.sameFile(otherFd) ? OtherFileTold : 0);
        });
        ::close(fd);
        ::close(otherFd);
        QVERIFY2(seen >= 0, "the child could not run as an ordinary user");
        QCOMPARE(bool(seen & Leased), leased);
        QVERIFY(seen & ModeAsExpected);
        QVERIFY(seen & SameFileKnown);
        QVERIFY(seen & OtherFileTold);
        QCOMPARE(modeOf(file), mode);
    }
};

QTEST_GUILESS_MAIN(TestFileChanges)
#include "test_filechanges.moc"
