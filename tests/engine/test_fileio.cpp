// The file primitives below the engine and the listing: the opener, the
// descriptor owner, full reads and writes, the folder lister, attributes and
// the container mark from one descriptor, and the folder watch.
#include "engine/containerformat.h"
#include "platform/fileattr.h"
#include "platform/fileio.h"
#include "platform/folderwatch.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Converts a path to the bytes Qt uses for file names, so that the POSIX calls below reach the
// same entries that QFile and QDir create.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// True only when the file opened and every byte was written; WriteOnly truncates a file that is
// already there.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A read or write that is interrupted before every second step and moves at
// most three bytes at a time.
struct Stutter
{
    // Counts every call, failed or not: even counts (0, 2, 4, …) fail with EINTR and odd ones move
    // at most three bytes, so a transfer of n bytes takes 2 × ceil(n / 3) calls.
    int calls = 0;
};
// Matches the read hook that readFully takes with a context; the context must point to a Stutter.
ssize_t stutterRead(void* context, int fd, void* buffer, size_t size)
{
    auto* s = static_cast<Stutter*>(context);
    if (s->calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    // The cap of three bytes forces a short read on every successful step, so the caller has to
    // loop.
    return ::read(fd, buffer, std::min<size_t>(size, 3));
}
ssize_t stutterWrite(void* context, int fd, const void* buffer, size_t size)
{
    auto* s = static_cast<Stutter*>(context);
    if (s->calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, buffer, std::min<size_t>(size, 3));
}
// The offset is passed through unchanged, so readFullyAt has to advance it itself between short
// steps, or the bytes it returns would repeat.
ssize_t stutterReadAt(void* context, int fd, void* buffer, size_t size, off_t offset)
{
    auto* s = static_cast<Stutter*>(context);
    if (s->calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::pread(fd, buffer, std::min<size_t>(size, 3), offset);
}
// An error other than EINTR, so the read must stop at once rather than retry; the context is never
// used, which is why null is passed for it.
ssize_t failingRead(void*, int, void*, size_t)
{
    errno = EIO;
    return -1;
}

} // namespace

// Each slot that has a _data companion runs once for every row that the companion adds.
class TestFileIo : public QObject
{
    Q_OBJECT

private slots:
    // What the opener opens and what it refuses, and that nothing blocks.
    void opener_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("readWrite");
        QTest::addColumn<int>("error"); // 0: opened
        QTest::newRow("file") << "file" << false << false << 0;
        QTest::newRow("file, read-write") << "file" << false << true << 0;
        QTest::newRow("folder") << "dir" << false << false << int(EISDIR);
        // A FIFO must be refused with EINVAL whatever the access or link rule, and opening it must
        // not hang waiting for a writer.
        QTest::newRow("FIFO") << "fifo" << false << false << int(EINVAL);
        QTest::newRow("FIFO, read-write") << "fifo" << true << true << int(EINVAL);
        // Without following, a link to a regular file is still refused; the expected errno is
        // ELOOP.
        QTest::newRow("link to a file") << "link" << false << false << int(ELOOP);
        QTest::newRow("link to a file, followed") << "link" << true << false << 0;
        QTest::newRow("link to a FIFO, followed") << "fifolink" << true << false << int(EINVAL);
        QTest::newRow("nothing there") << "none" << false << false << int(ENOENT);
    }
    void opener()
    {
        QFETCH(QString, kind);
        QFETCH(bool, follow);
        QFETCH(bool, readWrite);
        QFETCH(int, error);
        // Removed with everything in it when the slot returns, including on the early return for
        // the error rows.
        QTemporaryDir dir;
        const QString target = dir.filePath("target");
        // Eight bytes; the link rows read through to this file, and its size is checked again at
        // the end to prove that no open truncated it.
        QVERIFY(write(target, "contents"));
        // Made for every row so that the "fifolink" row has a FIFO to point at; for the "fifo" row
        // it is a second, separate FIFO.
        QVERIFY(::mkfifo(native(dir.filePath("fifo")).constData(), 0600) == 0);
        const QString path = dir.filePath("entry");
        // For "none" nothing is created, which gives the ENOENT row.
        if (kind == "file")
            QVERIFY(write(path, "contents"));
        else if (kind == "dir")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "fifo")
            QVERIFY(::mkfifo(native(path).constData(), 0600) == 0);
        else if (kind == "link")
            QVERIFY(::symlink("target", native(path).constData()) == 0);
        else if (kind == "fifolink")
            QVERIFY(::symlink("fifo", native(path).constData()) == 0);
        const auto access = readWrite ? platform::FileAccess::ReadWrite : platform::FileAccess::Read;
        const auto links = follow ? platform::LinkRule::Follow : platform::LinkRule::NoFollow;
        struct stat st;
        platform::FileDescriptor fd = platform::openRegularFile(native(path).constData(), access, links, &st);
        // Success maps to 0, so a single column holds both outcomes; errno is read only when the
        // descriptor is invalid.
        QCOMPARE(fd.isValid() ? 0 : errno, error);
        // The same relative to the folder's descriptor.
        const platform::FileDescriptor folder = platform::openFolder(native(dir.path()).constData());
        QVERIFY(folder);
        // The same path resolved from the folder's descriptor, with the same access and link rule,
        // must give the same result.
        platform::FileDescriptor at = platform::openRegularFileAt(folder.get(), "entry", access, links);
        QCOMPARE(at.isValid() ? 0 : errno, error);
        if (error)
            return;
        QVERIFY(S_ISREG(st.st_mode));
        // Eight bytes, the length of "contents", both for the file and for the link's target.
        QCOMPARE(qint64(st.st_size), qint64(8));
        // Reads block again; the access is the one asked for.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        QCOMPARE(flags & O_NONBLOCK, 0);
        QCOMPARE(flags & O_ACCMODE, readWrite ? O_RDWR : O_RDONLY);
        char bytes[8];
        // Reads through the second descriptor, so both forms of the opener are shown to reach the
        // same contents.
        QCOMPARE(platform::readFully(at.get(), bytes, sizeof bytes), size_t(8));
        QCOMPARE(QByteArray(bytes, 8), QByteArray("contents"));
        // Nothing was created or truncated.
        QCOMPARE(QFileInfo(target).size(), qint64(8));
    }

    void descriptorOwner()
    {
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath("f"), "x"));
        // Kept outside the block so that the number can still be checked once the owner is gone.
        int raw = -1;
        {
            platform::FileDescriptor fd = platform::openRegularFile(
                native(dir.filePath("f")).constData(), platform::FileAccess::Read, platform::LinkRule::NoFollow);
            QVERIFY(fd);
            raw = fd.get();
            // Moving hands the number over and leaves the source invalid, so the number is closed
            // only once.
            platform::FileDescriptor moved(std::move(fd));
            QVERIFY(!fd.isValid());
            QCOMPARE(moved.get(), raw);
            errno = EXDEV;
        }
        // Closed on the way out, errno as it was.
        QCOMPARE(errno, EXDEV);
        // F_GETFD fails on a number that is no longer open; nothing else is opened in between that
        // could reuse it.
        QCOMPARE(::fcntl(raw, F_GETFD), -1);
        platform::FileDescriptor none;
        // Closing an owner that holds nothing is not an error.
        QCOMPARE(none.close(), 0);
        const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        platform::FileDescriptor owner(kept);
        QCOMPARE(owner.release(), kept);
        QVERIFY(::fcntl(kept, F_GETFD) >= 0); // released, not closed
        ::close(kept);
    }

    // Interrupted and short steps are retried until the count is moved; the
    // end of the file and a failure stop it.
    void fullTransfers()
    {
        QTemporaryDir dir;
        const QByteArray text = "a sentence longer than three bytes";
        const QByteArray path = native(dir.filePath("f"));
        // O_EXCL makes sure a fresh file is created; a plain open is used because the opener under
        // test returns a read-only descriptor here.
        platform::FileDescriptor out(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        QVERIFY(out);
        Stutter w;
        QCOMPARE(platform::writeFully(out.get(), text.constData(), size_t(text.size()), stutterWrite, &w),
                 size_t(text.size()));
        // For the 34-byte text, 12 short writes each follow an EINTR, which makes 24 calls; that
        // must be more than 2 × 34 / 3 = 22.
        QVERIFY(w.calls > 2 * text.size() / 3);
        // The close result is checked too, so a failure during the final flush would show up.
        QCOMPARE(out.close(), 0);

        platform::FileDescriptor in =
            platform::openRegularFile(path.constData(), platform::FileAccess::Read, platform::LinkRule::NoFollow);
        // Ten bytes more than the file holds, so the read reaches end of file before the count and
        // returns the 34 bytes it actually got.
        QByteArray back(text.size() + 10, 0);
        Stutter r;
        // A fresh Stutter, so this read starts again on a failing call.
        QCOMPARE(platform::readFully(in.get(), back.data(), size_t(back.size()), stutterRead, &r), size_t(text.size()));
        QCOMPARE(errno, 0); // the end of the file
        QCOMPARE(back.left(text.size()), text);
        QByteArray middle(5, 0);
        Stutter ra;
        // Call 0 fails, call 1 reads "sen" at offset 2, call 2 fails, and call 3 reads "te" at
        // offset 5, which gives text.mid(2, 5).
        QCOMPARE(platform::readFullyAt(in.get(), middle.data(), 5, 2, stutterReadAt, &ra), size_t(5));
        QCOMPARE(middle, text.mid(2, 5));
        QCOMPARE(platform::readFully(in.get(), back.data(), 4, failingRead, nullptr), size_t(0));
        QCOMPARE(errno, EIO);
        // No hook is given here, so this is the plain write path; the descriptor was opened for
        // reading, so nothing moves and errno is EBADF.
        QCOMPARE(platform::writeFullyAt(in.get(), "x", 1, 0), size_t(0)); // opened for reading
        QCOMPARE(errno, EBADF);
    }

    void lister_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("names");
        // Hidden entries and the folder are listed, while ".~quorlsafe-Ab12Cd.part" is left out;
        // the name with one character fewer counts as an ordinary entry.
        QTest::newRow("listed") << int(platform::FolderLister::Listed)
                                << QStringList {".dot", ".~quorlsafe-Ab12C.part", "a", "sub"};
        QTest::newRow("temporaries only")
            << int(platform::FolderLister::TemporariesOnly) << QStringList {".~quorlsafe-Ab12Cd.part"};
    }
    void lister()
    {
        QFETCH(int, entries);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        for (const char* name : {"a", ".dot", ".~quorlsafe-Ab12Cd.part", ".~quorlsafe-Ab12C.part"})
            QVERIFY(write(dir.filePath(name), "x"));
        QVERIFY(QDir().mkdir(dir.filePath("sub")));
        // The mode comes back as a plain int from the data column and is cast back to the enum
        // here.
        platform::FolderLister lister(native(dir.path()).constData(), platform::FolderLister::Entries(entries));
        QVERIFY(lister.isOpen());
        QStringList seen;
        const char* name = nullptr;
        unsigned char type = 0;
        ino_t inode = 0;
        while (lister.next(name, type, inode)) {
            seen << QString::fromUtf8(name);
            struct stat st;
            // Each name is checked by a stat relative to the lister's own descriptor, so the
            // listing and the check refer to the same folder.
            QVERIFY(platform::statEntryAt(lister.fd(), name, st));
            // Some filesystems report DT_UNKNOWN in readdir, so the type is compared only when the
            // listing provides one.
            if (type != DT_UNKNOWN)
                QCOMPARE(type == DT_DIR, S_ISDIR(st.st_mode));
            // The inode that the listing reports must be the one that stat finds.
            QCOMPARE(quint64(inode), quint64(st.st_ino));
        }
        // Sorted, because the order of readdir is not specified.
        seen.sort();
        QCOMPARE(seen, names);
        // A missing folder leaves the lister closed, and next() then returns false at once.
        platform::FolderLister missing(native(dir.filePath("missing")).constData());
        QVERIFY(!missing.isOpen());
        QVERIFY(!missing.next(name, type, inode));
    }

    // One descriptor gives the status, the attributes and the mark; links,
    // FIFOs and the like are never opened.
    void entryFromOneDescriptor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("marked");
        // Eight spaces followed by a body are read as the mark; the short row, with only seven
        // spaces, is not.
        QTest::newRow("container") << "container" << true << true;
        QTest::newRow("plain file") << "plain" << true << false;
        QTest::newRow("short file") << "short" << true << false;
        // A folder is opened as well, but its descriptor carries no mark.
        QTest::newRow("folder") << "dir" << true << false;
        QTest::newRow("link") << "link" << false << false;
        QTest::newRow("FIFO") << "fifo" << false << false;
    }
    void entryFromOneDescriptor()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opened);
        QFETCH(bool, marked);
        QTemporaryDir dir;
        const QString path = dir.filePath("e");
        if (kind == "container")
            QVERIFY(write(path, QByteArray(8, ' ') + "body"));
        else if (kind == "plain")
            QVERIFY(write(path, "plain text"));
        else if (kind == "short")
            QVERIFY(write(path, "       "));
        else if (kind == "dir")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "link")
            QVERIFY(::symlink("elsewhere", native(path).constData()) == 0);
        else if (kind == "fifo")
            QVERIFY(::mkfifo(native(path).constData(), 0600) == 0);
        const platform::FileDescriptor folder = platform::openFolder(native(dir.path()).constData());
        struct stat st;
        // Fills st from the same descriptor, so type and attributes are taken from one open and
        // not from a second lookup by path.
        const platform::FileDescriptor fd = platform::openEntryAt(folder.get(), "e", st);
        QCOMPARE(fd.isValid(), opened);
        if (!opened)
            return;
        QVERIFY(platform::setAttributes(native(path).constData(), platform::kAttrHidden));
        const std::uint32_t byPath = platform::getAttributes(native(path).constData());
        // The attributes derived from the descriptor and its stat must match the ones read by
        // path.
        QCOMPARE(platform::getAttributesOf(fd.get(), st), byPath);
        QVERIFY(byPath & platform::kAttrHidden);
        QCOMPARE(bool(byPath & platform::kAttrDirectory), kind == "dir");
        // For the folder, the mark is read from a directory descriptor and must come out false.
        QCOMPARE(readContainerMark(fd.get()), marked);
    }

    // The watch says "unchanged" only while nothing in the folder changed.
    void folderWatch_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("contents") << "write" << false;
        QTest::newRow("attributes") << "attrib" << false;
        QTest::newRow("new entry") << "add" << false;
        QTest::newRow("removed entry") << "remove" << false;
        QTest::newRow("rename") << "rename" << false;
        QTest::newRow("folder replaced") << "replace" << false;
        // Only reading a file must not count as a change.
        QTest::newRow("read only") << "read" << true;
    }
    void folderWatch()
    {
        QFETCH(QString, change);
        QFETCH(bool, unchanged);
        QTemporaryDir dir;
        const QString folder = dir.filePath("folder");
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(write(folder + "/a", "a"));
        const QByteArray path = native(folder);
        platform::FolderWatch watch;
        QVERIFY(watch.start(path.constData())); // a local volume
        // Right after start, nothing has changed yet.
        QVERIFY(watch.unchanged(path.constData()));
        if (change == "write") {
            QVERIFY(write(folder + "/a", "b"));
        } else if (change == "attrib") {
            QVERIFY(platform::setAttributes(native(folder + "/a").constData(), platform::kAttrHidden));
        } else if (change == "add") {
            QVERIFY(write(folder + "/b", "b"));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(folder + "/a"));
        } else if (change == "rename") {
            QVERIFY(QFile::rename(folder + "/a", folder + "/c"));
        } else if (change == "replace") {
            // The folder is moved away and a new one is made at the same path, so the path now
            // names a different folder from the one being watched.
            QVERIFY(QDir().rename(folder, dir.filePath("old")));
            QVERIFY(QDir().mkdir(folder));
        } else if (change == "read") {
            QFile file(folder + "/a");
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("a"));
        }
        QCOMPARE(watch.unchanged(path.constData()), unchanged);
        if (change == "replace") {
            QVERIFY(!watch.unchanged(path.constData())); // lost until started again
            QVERIFY(watch.start(path.constData()));
        }
        QVERIFY(watch.unchanged(path.constData())); // the count starts anew
    }
};

QTEST_GUILESS_MAIN(TestFileIo)
#include "test_fileio.moc"
