/*
 * Tests how folder entries become table rows. buildFileRecord turns one path into a FileRecord;
 * FolderListing lists whole folders through rebuild, beginRebuild, takeBegun and names;
 * dCustomTableModel shows, sorts and updates the rows. Helpers build folders on disk with fixed
 * times, attributes, links and FIFOs. Each producer's rows are compared with the expected tables
 * or with a fresh FolderListing. Several tests run rebuilds from extra threads or stop them
 * midway, checking that a list comes out whole or not at all and that the next rebuild matches a
 * fresh look.
 */
#include "app/function.h"
#include "engine/conversion.h"
#include "mainwindow/dcustomtablemodel.h"
#include "mainwindow/filerecord.h"
#include "mainwindow/filesystemthread.h"
#include "mainwindow/folderlisting.h"
#include "mainwindow/monitorthread.h"
#include "platform/drive.h"
#include "platform/fileattr.h"
#include "res/resources.h"
#include "tests/support/testenv.h"
#include "ui/common/uitexts.h"

#include "tests/support/testfiles.h"
#include "listingtest.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <clocale>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Eight spaces at the head make the tests treat a file as a container: the "container" rows expect
// CRYPT_OK, while seven spaces alone ("spaces7") give CRYPT_ERR_NOT_CONTAINER.
const QByteArray kMark(8, ' ');

// The names in the rows, top to bottom, as the table shows them.
QStringList shownNames(const QAbstractItemModel& model)
{
    QStringList names;
    // Column 2 holds the name, so its display text is what the user reads as the row.
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row, 2)).toString();
    return names;
}

// Pads head with 'x' up to size bytes, so the file's size is fixed whatever its head. For example,
// sized(kMark, 1536) is 8 spaces and 1528 'x', shown as "1.50 kb". size must not be below
// head.size().
QByteArray sized(const QByteArray& head, int size)
{
    return head + QByteArray(size - head.size(), 'x');
}

// A ready-made row under "/e/" for the model tests. The type text is "Text" for files and the
// folder text for folders, and isFile defaults to 1.
FileRecord row(int index, const QString& name, int locked, const QString& date, const QString& size, int isFile = 1)
{
    FileRecord r;
    r.index = index;
    r.isLocked = locked;
    r.isFile = isFile;
    r.fullPath = QStringLiteral("/e/") + name;
    r.fileName = name;
    r.modifyDate = date;
    r.type = isFile ? QStringLiteral("Text") : QStringLiteral("文件夹");
    r.size = size;
    return r;
}

// Sets TZ for the lifetime of the object.
class TimeZone
{
public:
    // Keeps the old TZ, sets the new one and calls tzset, so the C time functions use the new zone
    // at once.
    explicit TimeZone(const char* zone)
        : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    // Puts back the value read at construction and calls tzset again, so later tests see the zone
    // they started with.
    ~TimeZone()
    {
        qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

// One entry of the mixed folder and the row it must give.
struct MixedEntry
{
    const char* name;
    const char* kind;    // how it is made
    unsigned attributes; // stored before the listing
    // Whether buildFileRecord and the listings give the entry a row; for unlisted entries the
    // fields below are unused.
    bool listed;
    // 1 for a marked file, -1 for every other listed entry, 0 where not listed.
    int isLocked;
    int isFile;
    const char* type; // null: the folder text; "mime": the type name of the system's database
    // Links show their own length, not the target's. "link.quorl" holds the 11 characters
    // "a.txt.quorl", and 11/1024 rounds to "0.01 kb". "dirlink" holds "sub", 3 bytes, which gives
    // "0.00 kb".
    const char* size;
};

// Every kind of entry the encrypted folder may hold. 1700000000 is
// 2023-11-14 22:13:20 UTC, the time of every entry.
const MixedEntry kMixedFolder[] = {
    {"a.txt.quorl", "container", 0, true, 1, 1, "QUORL File", "1.50 kb"},
    {".dot.quorl", "container", 0, true, 1, 1, "QUORL File", "1.50 kb"},
    {"报告 2024.quorl", "container", 0, true, 1, 1, "QUORL File", "1.50 kb"},
    {"readonly.quorl", "container", platform::kAttrReadOnly, true, 1, 1, "QUORL File", "1.50 kb"},
    {"archived.quorl", "container", platform::kAttrArchive, true, 1, 1, "QUORL File", "1.50 kb"},
    {"hidden.quorl", "container", platform::kAttrHidden, false, 0, 0, "", ""},
    {"system.zzq", "plain", platform::kAttrSystem, false, 0, 0, "", ""},
    {"plain.zzq", "plain", 0, true, -1, 1, "ZZQ File", "0.98 kb"},
    {"noext", "empty", 0, true, -1, 1, "File", "0.00 kb"},
    {"seven.quorl", "spaces7", 0, true, -1, 1, "QUORL File", "0.01 kb"},
    {"link.quorl", "link", 0, true, -1, 1, "QUORL File", "0.01 kb"},
    {"dangling", "dangling", 0, true, -1, 1, "File", "0.01 kb"},
    {"dirlink", "dirlink", 0, true, -1, 1, "File", "0.00 kb"},
    {"pipe.quorl", "fifo", 0, true, -1, 1, "QUORL File", "0.00 kb"},
    {".~quorlsafe-Ab12Cd.part", "container", 0, false, 0, 0, "", ""},
    {".~quorlsafe-Ab12C.part", "container", 0, true, 1, 1, "mime", "1.50 kb"},
    {".~quorlsafe-Zz99Yy.part", "dir", 0, false, 0, 0, "", ""},
    {"sub", "dir", 0, true, -1, 0, nullptr, " "},
    {"box.quorl", "dir", 0, true, -1, 0, nullptr, " "},
    {"hiddensub", "dir", platform::kAttrHidden, false, 0, 0, "", ""},
};

// The raw order of the folder's entries, as the file system lists them.
QStringList rawEntryOrder(const QString& folder)
{
    // Names exactly as readdir hands them out, minus "." and "..". The rows must keep this order,
    // files first and then folders.
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QFile::decodeName(e->d_name);
    }
    ::closedir(dir);
    return names;
}

// The mixed folder, with filler more entries: containers, plain files and
// hidden containers in turn.
class MixedFolder
{
public:
    // Filler entry i is named fill- plus i in five zero-padded digits. i % 3 picks a container, a
    // plain .zzq file or a hidden container. For example, i = 4 gives "fill-00004.zzq", listed as
    // a plain file.
    explicit MixedFolder(int filler)
    {
        m_entries.assign(std::begin(kMixedFolder), std::end(kMixedFolder));
        // The reserve is needed: each MixedEntry keeps m_names.back().c_str(), and a reallocation
        // could move the strings' characters and leave those pointers dangling.
        m_names.reserve(size_t(filler));
        for (int i = 0; i < filler; ++i) {
            const int kind = i % 3;
            m_names.push_back(QStringLiteral("fill-%1%2")
                                  .arg(i, 5, 10, QLatin1Char('0'))
                                  .arg(kind == 1 ? QStringLiteral(".zzq") : QStringLiteral(".quorl"))
                                  .toStdString());
            const char* name = m_names.back().c_str();
            if (kind == 0)
                m_entries.push_back({name, "container", 0, true, 1, 1, "QUORL File", "1.50 kb"});
            else if (kind == 1)
                m_entries.push_back({name, "plain", 0, true, -1, 1, "ZZQ File", "0.98 kb"});
            else
                m_entries.push_back({name, "container", platform::kAttrHidden, false, 0, 0, "", ""});
        }
    }
    const std::vector<MixedEntry>& entries() const { return m_entries; }

private:
    // Owns the filler names that the filler entries point into.
    std::vector<std::string> m_names;
    std::vector<MixedEntry> m_entries;
};

bool makeMixedEntry(const QString& folder, const MixedEntry& entry)
{
    // The folder is joined to the name without a separator, so it must end with one.
    const QString path = folder + QString::fromUtf8(entry.name);
    const QByteArray native = QFile::encodeName(path);
    const QString kind = QLatin1String(entry.kind);
    bool ok = true;
    // Makes the entry by its kind; an unknown kind fails. Later steps run only while ok holds, so
    // the first failure is the result.
    if (kind == QLatin1String("container"))
        ok = writeFile(path, sized(kMark, 1536));
    else if (kind == QLatin1String("plain"))
        ok = writeFile(path, sized("plain", 1000));
    else if (kind == QLatin1String("empty"))
        ok = writeFile(path, QByteArray());
    else if (kind == QLatin1String("spaces7"))
        ok = writeFile(path, QByteArray(7, ' '));
    else if (kind == QLatin1String("link"))
        ok = ::symlink("a.txt.quorl", native.constData()) == 0; // 11 bytes
    else if (kind == QLatin1String("dangling"))
        ok = ::symlink("nowhere", native.constData()) == 0;
    else if (kind == QLatin1String("dirlink"))
        ok = ::symlink("sub", native.constData()) == 0; // a link to a folder is no folder
    else if (kind == QLatin1String("fifo"))
        ok = ::mkfifo(native.constData(), 0600) == 0;
    else if (kind == QLatin1String("dir"))
        ok = QDir().mkdir(path);
    else
        ok = false;
    // A zero attribute set skips the call, leaving the entry as made.
    if (ok && entry.attributes)
        ok = platform::setAttributes(native.constData(), entry.attributes);
    // Every entry gets 1700000000 as its access and modification time. AT_SYMLINK_NOFOLLOW stamps
    // a link itself, so links show this time and their targets are left untouched.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    return ok && ::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

// A Qt Test class: each private slot is a test, and each _data slot supplies the rows of the test
// of the same name.
class TestFolderRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quorlInitResources(); }
    // Language 2 before every test, so the language set in header() does not carry over into later
    // tests.
    void init() { Function::SetLanguage(2); }

    void recordRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // what stands at the name
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("isLocked");
        QTest::addColumn<int>("isFile");
        QTest::addColumn<QString>("size");

        // test is what containerFileTest must return. CRYPT_OK is for the mark.
        // CRYPT_ERR_NOT_CONTAINER is for a readable file without it. CRYPT_ERR_OPEN is for the
        // folder, the links, the FIFO and the missing path.
        QTest::addColumn<int>("test"); // containerFileTest
        const int ok = CRYPT_OK;
        const int plain = CRYPT_ERR_NOT_CONTAINER;
        const int none = CRYPT_ERR_OPEN;
        QTest::newRow("folder") << "sub"
                                << "dir" << true << -1 << 0 << " " << none;
        QTest::newRow("container") << "a.txt.quorl"
                                   << "container" << true << 1 << 1 << "1.50 kb" << ok;
        QTest::newRow("seven spaces") << "short.quorl"
                                      << "spaces7" << true << -1 << 1 << "0.01 kb" << plain;
        QTest::newRow("plain file") << "a.txt"
                                    << "plain" << true << -1 << 1 << "1.50 kb" << plain;
        QTest::newRow("empty file") << "empty"
                                    << "empty" << true << -1 << 1 << "0.00 kb" << plain;
        QTest::newRow("vanished") << "gone.txt"
                                  << "none" << false << 0 << 0 << "" << none;
        QTest::newRow("leading dot") << ".notes.txt.quorl"
                                     << "container" << true << 1 << 1 << "1.50 kb" << ok;
        // An empty size means the expected text comes from lstat at run time: the link holds the
        // absolute path of target.quorl, whose length depends on the temporary folder.
        QTest::newRow("link to a container") << "link.quorl"
                                             << "link" << true << -1 << 1 << "" << none;
        QTest::newRow("dangling link") << "dangling"
                                       << "dangling" << true << -1 << 1 << "" << none;
        QTest::newRow("link to a FIFO") << "fifolink"
                                        << "fifolink" << true << -1 << 1 << "" << none;
        QTest::newRow("FIFO") << "pipe.quorl"
                              << "fifo" << true << -1 << 1 << "0.00 kb" << none;
        // The mark is there, so containerFileTest accepts it, yet buildFileRecord gives no record
        // for this name.
        QTest::newRow("file being written") << ".~quorlsafe-Ab12Cd.part"
                                            << "container" << false << 0 << 0 << "" << ok;
    }
    // Makes one entry in a fresh temporary folder next to target.quorl, then checks
    // containerFileTest, and buildFileRecord at index 7, against the row.
    void recordRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, listed);
        QFETCH(int, isLocked);
        QFETCH(int, isFile);
        QFETCH(QString, size);
        QFETCH(int, test);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        const QString target = dir.filePath(QStringLiteral("target.quorl"));
        // Always made, so "link" has a container to point at and the last check can show the
        // container was left as it was.
        QVERIFY(writeFile(target, sized(kMark, 1536)));
        if (kind == QLatin1String("dir"))
            QVERIFY(QDir().mkdir(path));
        else if (kind == QLatin1String("container"))
            QVERIFY(writeFile(path, sized(kMark, 1536)));
        else if (kind == QLatin1String("spaces7"))
            QVERIFY(writeFile(path, QByteArray(7, ' ')));
        else if (kind == QLatin1String("plain"))
            QVERIFY(writeFile(path, sized("plain", 1536)));
        else if (kind == QLatin1String("empty"))
            QVERIFY(writeFile(path, QByteArray()));
        else if (kind == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), native.constData()), 0);
        else if (kind == QLatin1String("dangling"))
            QCOMPARE(::symlink("nowhere", native.constData()), 0);
        else if (kind == QLatin1String("fifo") || kind == QLatin1String("fifolink")) {
            // For "fifo" the FIFO is made at the name itself; for "fifolink" it is made as "fifo",
            // and the name becomes a link to it.
            const QString fifo = dir.filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(kind == QLatin1String("fifo") ? path : fifo).constData(), 0600), 0);
            if (kind == QLatin1String("fifolink"))
                QCOMPARE(::symlink(QFile::encodeName(fifo).constData(), native.constData()), 0);
        }

        QCOMPARE(containerFileTest(path), test);
        FileRecord record;
        // The return value says whether the path gets a record; the field checks below apply only
        // to listed entries.
        QCOMPARE(buildFileRecord(path, 7, record), listed);
        if (!listed)
            return;
        QCOMPARE(record.index, 7);
        QCOMPARE(record.fullPath, path);
        QCOMPARE(record.fileName, name);
        QCOMPARE(record.isLocked, isLocked);
        QCOMPARE(record.isFile, isFile);
        // Files take the type name of the system's lookup for their path; folders take the fixed
        // folder text.
        if (isFile) {
            QCOMPARE(record.type, Function::GetFileTypeName(path));
        } else {
            QCOMPARE(record.type, QStringLiteral("文件夹"));
        }
        struct stat st;
        // lstat, not stat: the expected size of a link is the link's own length.
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QCOMPARE(record.size, size.isEmpty() ? fileSizeText(st.st_size) : size);
        // Pictures are the model's business, on the GUI thread.
        QVERIFY(record.lockPixmap.isNull());
        QVERIFY(record.icon.isNull());
        // The container a link points to is left as it was.
        QCOMPARE(readFile(target), sized(kMark, 1536));
    }

    // One folder with every kind of entry, its records produced by each
    // producer of the system: all of them give the same rows, entry for
    // entry, files in the file system's order first, then the folders.
    void mixedFolder_data()
    {
        QTest::addColumn<QString>("producer");
        QTest::addColumn<int>("filler");
        QTest::newRow("full rebuild") << "full" << 0;
        QTest::newRow("rebuild of an unchanged folder") << "unchanged" << 0;
        QTest::newRow("rebuild after every entry changed") << "touched" << 0;
        QTest::newRow("one path at a time") << "paths" << 0;
        QTest::newRow("refresh of the file-system thread") << "refresh" << 0;
        QTest::newRow("monitor tick") << "monitor" << 0;
        QTest::newRow("rebuild begun before") << "begun" << 0;
        // Large enough to be read by several threads.
        const int many = kParallelListingFrom + 700;
        QTest::newRow("full rebuild, large folder") << "full" << many;
        QTest::newRow("rebuild of a large folder begun before") << "begun" << many;
        QTest::newRow("rebuild of an unchanged large folder") << "unchanged" << many;
        QTest::newRow("rebuild after every entry of a large folder changed") << "touched" << many;
        QTest::newRow("monitor tick, large folder") << "monitor" << many;
    }
    // Builds the mixed folder, gets its rows from the producer the row names, then checks every
    // row against kMixedFolder and the file system's own order.
    void mixedFolder()
    {
        QFETCH(QString, producer);
        QFETCH(int, filler);
        Folder folder;
        const MixedFolder mixed(filler);
        for (const MixedEntry& entry : mixed.entries())
            QVERIFY2(makeMixedEntry(folder.path(), entry), entry.name);
        // Also a file inside a sub-folder: never a row of its own.
        QVERIFY(writeFile(folder.path("sub/inner.quorl"), sized(kMark, 1536)));
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        // Writing inner.quorl changed the time of sub, so sub is stamped again. Without this, the
        // sub row would not show the same date as every other row.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder.path("sub")).constData(), times, 0), 0);

        // Never set; every rebuild here runs to its end.
        const std::atomic<bool> noStop {false};
        QList<FileRecord> records;
        if (producer == QLatin1String("full")) {
            FolderListing listing;
            QVERIFY(listing.rebuild(folder.path(), noStop, records));
        } else if (producer == QLatin1String("begun")) {
            FolderListing listing;
            // beginRebuild starts the look and the sleep stands for other work. takeBegun then
            // waits for the look, up to the given 60000, and gives its rows.
            listing.beginRebuild(folder.path());
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the caller's other work
            QVERIFY(listing.takeBegun(folder.path(), 60000, records));
        } else if (producer == QLatin1String("unchanged") || producer == QLatin1String("touched")) {
            FolderListing listing;
            QVERIFY(listing.rebuild(folder.path(), noStop, records));
            if (producer == QLatin1String("touched")) {
                // A new change time for every entry; what the rows show stays.
                for (const MixedEntry& entry : mixed.entries()) {
                    const QByteArray native = QFile::encodeName(folder.path(QString::fromUtf8(entry.name)));
                    QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
                }
            }
            // The second rebuild is the one checked, since it may reuse what the first one found.
            QVERIFY(listing.rebuild(folder.path(), noStop, records));
        } else if (producer == QLatin1String("paths")) {
            records = recordsOf(folder.path());
        } else if (producer == QLatin1String("refresh")) {
            // As the view does: watched from the first listing's rows.
            FolderListing listing;
            QVERIFY(listing.rebuild(folder.path(), noStop, records));
            FileSystemThread thread(nullptr, listing);
            // Watching starts from the first listing's rows. Refresh then runs on the thread, and
            // wait must see it finish within 10000.
            thread.watchDirectory(folder.path(), records);
            thread.stopWatching();
            QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
            thread.startRefresh(true);
            QVERIFY(thread.wait(10000));
            // Exactly one updateDirectory must arrive, and its first argument carries the rows.
            QCOMPARE(spy.count(), 1);
            records = spy.at(0).at(0).value<QList<FileRecord>>();
        } else if (producer == QLatin1String("monitor")) {
            FolderListing listing;
            MonitorThread thread(nullptr, listing);
            thread.setDirectory(folder.path(), {});
            QSignalSpy spy(&thread, &MonitorThread::updateDir);
            // onTimerOut is called directly on the test thread, so the signal has already come
            // when the call returns.
            thread.onTimerOut();
            QCOMPARE(spy.count(), 1);
            records = spy.at(0).at(0).value<QList<FileRecord>>();
        }

        // The order: the listed files as the file system lists them, then
        // the listed folders the same way.
        QHash<QString, const MixedEntry*> byName;
        // Maps each name to its row in the table; the pointers stay valid while mixed lives.
        for (const MixedEntry& entry : mixed.entries())
            byName.insert(QString::fromUtf8(entry.name), &entry);
        QStringList files;
        QStringList folders;
        // Every name readdir gives must be in the table. Unlisted ones are skipped, and listed
        // ones split into files and folders, each in readdir order.
        for (const QString& name : rawEntryOrder(folder.path())) {
            const MixedEntry* entry = byName.value(name);
            QVERIFY2(entry, qPrintable(name));
            if (entry->listed)
                (entry->isFile ? files : folders) << name;
        }
        QCOMPARE(namesOf(records), files + folders);
        // names() must list the same names in the same order as the rows; the loop below compares
        // them position by position.
        const QStringList listed = FolderListing().names(folder.path());
        QCOMPARE(listed.size(), records.size());

        for (int i = 0; i < records.size(); ++i) {
            const FileRecord& r = records.at(i);
            const MixedEntry& entry = *byName.value(r.fileName);
            QCOMPARE(listed.at(i), r.fileName);
            if (producer != QLatin1String("paths")) // each path alone: its own numbering
                QCOMPARE(r.index, i);
            QCOMPARE(r.fullPath, folder.path(r.fileName));
            QCOMPARE(r.isLocked, entry.isLocked);
            QCOMPARE(r.isFile, entry.isFile);
            const QString type = !entry.type          ? QStringLiteral("文件夹")
                : entry.type == QLatin1String("mime") ? Function::GetFileTypeName(r.fullPath)
                                                      : QString::fromUtf8(entry.type);
            QCOMPARE(r.type, type);
            QCOMPARE(r.size, QString::fromUtf8(entry.size));
            // Every entry was stamped 1700000000, so every row shows the same date text, links and
            // folders included.
            QCOMPARE(r.modifyDate, QStringLiteral("2023-11-14 22:13:20"));
            QVERIFY(r.lockPixmap.isNull());
            QVERIFY(r.icon.isNull());
        }
        // Nothing was opened for writing, nothing followed: the target of
        // the link and the FIFO are as they were.
        QCOMPARE(readFile(folder.path("a.txt.quorl")), sized(kMark, 1536));
    }

    void emptyPathGivesNoRecord()
    {
        FileRecord record;
        // An empty path gives no record at all.
        QVERIFY(!buildFileRecord(QString(), 0, record));
    }

    void sizeTextIgnoresLocale_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Sizes are bytes divided by 1024 with two decimals: 1000 / 1024 = 0.9765…, shown as "0.98
        // kb".
        QTest::newRow("0") << qint64(0) << "0.00 kb";
        QTest::newRow("1000") << qint64(1000) << "0.98 kb";
        QTest::newRow("1536") << qint64(1536) << "1.50 kb";
        QTest::newRow("5000000") << qint64(5000000) << "4882.81 kb";
        // 1234567890 / 1024 = 1205632.705…, shown as "1205632.71 kb", with neither a decimal comma
        // nor a group separator.
        QTest::newRow("no group separators") << qint64(1234567890) << "1205632.71 kb";
        QTest::newRow("4 GiB") << qint64(4294967296) << "4194304.00 kb";
    }
    void sizeTextIgnoresLocale()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        const QLocale old;
        // German for both QLocale and the C library while fileSizeText runs, so any
        // locale-dependent format would show. Both are reset before the compare, the C locale to
        // C.UTF-8, so a failure leaves no German locale behind.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        const QString got = fileSizeText(bytes);
        std::setlocale(LC_ALL, "C.UTF-8");
        QLocale::setDefault(old);
        QCOMPARE(got, text);
    }

    void dateIsLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("date");
        // 1700000000 is 2023-11-14 22:13:20 UTC.
        QTest::newRow("UTC") << QByteArray("UTC0") << "2023-11-14 22:13:20";
        // POSIX TZ offsets count west of UTC, so "CST-8" is eight hours ahead: 22:13:20 becomes
        // 06:13:20 the next day. "EST5" gives 17:13:20 the same day.
        QTest::newRow("UTC+8") << QByteArray("CST-8") << "2023-11-15 06:13:20";
        QTest::newRow("UTC-5") << QByteArray("EST5") << "2023-11-14 17:13:20";
    }
    void dateIsLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, date);
        // The zone is set before anything is stamped and restored when tz goes out of scope at the
        // end of the test.
        const TimeZone tz(zone.constData());
        QTemporaryDir dir;
        for (const QString& name : {QStringLiteral("file.txt"), QStringLiteral("folder")}) {
            const QString path = dir.filePath(name);
            // A file and a folder are both checked, each stamped with utimes and each expected to
            // show local time.
            QVERIFY(name == QLatin1String("folder") ? QDir().mkdir(path) : writeFile(path, "x"));
            const struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
            QCOMPARE(::utimes(QFile::encodeName(path).constData(), times), 0);
            FileRecord record;
            QVERIFY(buildFileRecord(path, 0, record));
            QCOMPARE(record.modifyDate, date);
        }
    }

    // A rebuild that takes records from the previous one must still see
    // every change of a file.
    void rebuildFollowsChanges()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        QVERIFY(writeFile(folder + QStringLiteral("a.txt"), sized("plain", 100)));
        QVERIFY(writeFile(folder + QStringLiteral("b.txt"), sized("plain", 100)));
        QVERIFY(QDir().mkdir(folder + QStringLiteral("sub")));
        FolderListing listing;
        const std::atomic<bool> stop {false};
        QList<FileRecord> first;
        QVERIFY(listing.rebuild(folder, stop, first));
        // Files come before folders: a.txt and b.txt take rows 0 and 1, and sub takes row 2.
        QCOMPARE(namesOf(first).mid(2), QStringList {QStringLiteral("sub")});
        QList<FileRecord> again;
        QVERIFY(listing.rebuild(folder, stop, again));
        // A rebuild of an unchanged folder must give the same texts.
        QVERIFY(sameRecordTexts(first, again));

        // Same size, new contents and time; a rename keeps the inode.
        QVERIFY(writeFile(folder + QStringLiteral("a.txt"), sized(kMark, 100)));
        const struct timeval later[2] = {{1800000000, 0}, {1800000000, 0}};
        QCOMPARE(::utimes(QFile::encodeName(folder + QStringLiteral("a.txt")).constData(), later), 0);
        QVERIFY(QFile::rename(folder + QStringLiteral("b.txt"), folder + QStringLiteral("b.pdf")));
        QList<FileRecord> changed;
        QVERIFY(listing.rebuild(folder, stop, changed));
        // Still 3 rows: the rename replaced b.txt with b.pdf rather than adding a row.
        QCOMPARE(changed.size(), 3);
        for (const FileRecord& r : qAsConst(changed)) {
            FileRecord fresh;
            // Each row of the rebuild that reused earlier records must match what a fresh
            // buildFileRecord gives for its path and index.
            QVERIFY(buildFileRecord(r.fullPath, r.index, fresh));
            QVERIFY2(sameRecordText(r, fresh), qPrintable(r.fileName));
        }
        QVERIFY(namesOf(changed).contains(QStringLiteral("b.pdf")));

        // A stop flag that is already set: rebuild returns false and leaves the list empty.
        const std::atomic<bool> stopped {true};
        QList<FileRecord> none;
        QVERIFY(!listing.rebuild(folder, stopped, none));
        QVERIFY(none.isEmpty());
        QList<FileRecord> after;
        QVERIFY(listing.rebuild(folder, stop, after));
        QVERIFY(after.isSharedWith(changed)); // a stopped rebuild gave no list
        // Another folder, even an empty one, is another list.
        QVERIFY(listing.rebuild(folder + QStringLiteral("missing/"), stop, none));
        QVERIFY(none.isEmpty());
        QVERIFY(listing.rebuild(folder, stop, after));
        QVERIFY(!after.isSharedWith(changed));
        QVERIFY(sameRecordTexts(after, changed));
    }

    // A large look stopped at any moment, while its entries are read in
    // several threads, gives nothing or everything, and the next one the
    // whole folder.
    void stopDuringLargeLook()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        // Twice the size from which listing is spread over threads; odd-numbered files carry the
        // mark.
        const int count = kParallelListingFrom * 2;
        for (int i = 0; i < count; ++i)
            QVERIFY(writeFile(folder + QStringLiteral("f%1.quorl").arg(i), i % 2 ? sized(kMark, 100) : "plain"));
        const std::atomic<bool> noStop {false};
        QList<FileRecord> whole;
        {
            FolderListing fresh;
            // A fresh listing that is never stopped gives the expected names and order.
            QVERIFY(fresh.rebuild(folder, noStop, whole));
            QCOMPARE(whole.size(), count);
        }
        int stoppedLooks = 0;
        for (int round = 0; round < 12; ++round) {
            // A first look, or one that finds the entries of the last.
            FolderListing listing;
            // Odd rounds first make a full look. They then touch f0 with UTIME_NOW, so the stopped
            // look meets known entries and one changed entry.
            if (round % 2) {
                QList<FileRecord> before;
                QVERIFY(listing.rebuild(folder, noStop, before));
                const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
                QCOMPARE(
                    ::utimensat(AT_FDCWD, QFile::encodeName(folder + QStringLiteral("f0.quorl")).constData(), now, 0),
                    0);
            }
            std::atomic<bool> stop {false};
            // Round r stops after r * 700 microseconds, from at once in round 0 to 7700 in round
            // 11, so the stops fall at different points of the look.
            std::thread stopper([&stop, round] {
                std::this_thread::sleep_for(std::chrono::microseconds(round * 700));
                stop = true;
            });
            QList<FileRecord> records;
            const bool complete = listing.rebuild(folder, stop, records);
            stopper.join();
            // All or nothing: a complete look has every name in order, and a stopped one has no
            // rows.
            if (complete) {
                QCOMPARE(namesOf(records), namesOf(whole));
            } else {
                ++stoppedLooks;
                QVERIFY(records.isEmpty());
            }
            QList<FileRecord> next;
            // Whatever the stopped look did, the next rebuild on the same listing must give the
            // whole folder.
            QVERIFY(listing.rebuild(folder, noStop, next));
            QCOMPARE(namesOf(next), namesOf(whole));
            for (const FileRecord& r : qAsConst(next))
                QCOMPARE(r.isLocked, r.fileName.mid(1, r.fileName.indexOf(QLatin1Char('.')) - 1).toInt() % 2 ? 1 : -1);
        }
        // At least one round must have been stopped; otherwise the test showed nothing about
        // stopping.
        QVERIFY(stoppedLooks > 0);
    }

    // Whatever follows a begun rebuild, the listing goes on giving the
    // folder as it is: the begun look is finished by a rebuild of its folder
    // and dropped by anything else, and a change after its start shows in
    // the rebuild after it.
    void afterBegunRebuild_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("count");
        // A small folder and one past kParallelListingFrom, so every case runs both with and
        // without parallel reading.
        for (const int count : {5, kParallelListingFrom + 300}) {
            const QByteArray size = count < kParallelListingFrom ? " (small folder)" : " (large folder)";
            QTest::newRow("a file added" + size) << "add" << count;
            QTest::newRow("a file removed" + size) << "remove" << count;
            QTest::newRow("a rebuild of another folder" + size) << "other" << count;
            QTest::newRow("a rebuild stopped" + size) << "stop" << count;
            QTest::newRow("the names asked for" + size) << "names" << count;
            QTest::newRow("another thread rebuilds meanwhile" + size) << "thread" << count;
            QTest::newRow("another thread asks for the names meanwhile" + size) << "thread names" << count;
            QTest::newRow("the listing dropped" + size) << "drop" << count;
        }
        QTest::newRow("begun on a missing folder") << "missing" << 5;
    }
    void afterBegunRebuild()
    {
        QFETCH(QString, then);
        QFETCH(int, count);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/listed/");
        const QString other = dir.path() + QStringLiteral("/other/");
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(other));
        for (int i = 0; i < count; ++i)
            QVERIFY(writeFile(folder + QStringLiteral("f%1.quorl").arg(i), i % 2 ? sized(kMark, 100) : "plain"));
        QVERIFY(writeFile(other + QStringLiteral("lone.txt"), "plain"));
        const std::atomic<bool> noStop {false};
        // The folder as a new FolderListing sees it; an incomplete look gives an empty list.
        const auto truth = [&](const QString& of) {
            FolderListing fresh;
            QList<FileRecord> records;
            return fresh.rebuild(of, noStop, records) ? records : QList<FileRecord>();
        };
        const QList<FileRecord> before = truth(folder);
        QCOMPARE(before.size(), count);

        auto listing = std::make_unique<FolderListing>();
        listing->beginRebuild(folder);
        QList<FileRecord> records;
        const int longWait = 60000;
        if (then == QLatin1String("add")) {
            // The begun rebuild gives the folder as its look found it; the
            // rebuild after shows the file.
            QVERIFY(writeFile(folder + QStringLiteral("late.quorl"), sized(kMark, 100)));
            QVERIFY(listing->takeBegun(folder, longWait, records));
            // The write races the begun look, so the new file may or may not be in its rows. The
            // rebuild after the branches must show it.
            QVERIFY(records.size() == count || records.size() == count + 1);
        } else if (then == QLatin1String("remove")) {
            QVERIFY(QFile::remove(folder + QStringLiteral("f0.quorl")));
            QVERIFY(listing->takeBegun(folder, longWait, records));
            // The removal races the look in the same way, so f0 may or may not still be there.
            QVERIFY(records.size() == count || records.size() == count - 1);
        } else if (then == QLatin1String("other")) {
            // Begun for another folder: that one goes, and this one is begun.
            QVERIFY(listing->takeBegun(other, longWait, records));
            // takeBegun for the other folder gives that folder's rows with full paths under it;
            // the begun look of the listed folder does not leak into them.
            QCOMPARE(namesOf(records), QStringList {QStringLiteral("lone.txt")});
            QCOMPARE(records.at(0).fullPath, other + QStringLiteral("lone.txt"));
        } else if (then == QLatin1String("stop")) {
            const std::atomic<bool> stopped {true};
            // A rebuild stopped before it starts gives nothing, and the final rebuild must still
            // see the whole folder.
            QVERIFY(!listing->rebuild(folder, stopped, records));
            QVERIFY(records.isEmpty());
        } else if (then == QLatin1String("names")) {
            QCOMPARE(listing->names(folder), namesOf(before));
        } else if (then == QLatin1String("thread")) {
            // One finishes the begun look, the other waits for it and goes
            // on from what it saw.
            QList<FileRecord> theirs;
            bool theirsComplete = false;
            std::thread other([&] { theirsComplete = listing->rebuild(folder, noStop, theirs); });
            // Two rebuilds of the begun folder at once: both must complete and both must match the
            // folder as it was.
            QVERIFY(listing->rebuild(folder, noStop, records));
            other.join();
            QVERIFY(theirsComplete);
            QVERIFY(sameRecordTexts(records, before));
            QVERIFY(sameRecordTexts(theirs, before));
        } else if (then == QLatin1String("thread names")) {
            QStringList theirs;
            // names() on another thread while this one rebuilds must still give the names in the
            // order of the rows.
            std::thread other([&] { theirs = listing->names(folder); });
            QVERIFY(listing->rebuild(folder, noStop, records));
            other.join();
            QCOMPARE(theirs, namesOf(before));
            QVERIFY(sameRecordTexts(records, before));
        } else if (then == QLatin1String("missing")) {
            const QString absent = dir.path() + QStringLiteral("/absent/");
            listing->beginRebuild(absent);
            // A begun look of a missing folder is taken as complete with no rows.
            QVERIFY(listing->takeBegun(absent, longWait, records));
            QVERIFY(records.isEmpty());
        } else if (then == QLatin1String("drop")) {
            listing.reset(new FolderListing); // the old one goes with its helpers
        }
        QList<FileRecord> next;
        // Whatever came before, a rebuild now must match a fresh look, and the one after it must
        // hand back the same list.
        QVERIFY(listing->rebuild(folder, noStop, next));
        QVERIFY2(sameRecordTexts(next, truth(folder)), qPrintable(namesOf(next).join(' ')));
        QList<FileRecord> again;
        QVERIFY(listing->rebuild(folder, noStop, again));
        // The same shared data shows the listing kept its list and returned it unchanged, with
        // nothing changed in between.
        QVERIFY(again.isSharedWith(next));
    }

    // Two threads ask one listing at once while the folder changes: each
    // list either gets is whole (rows numbered in order, no name twice,
    // files before folders), and once the changes end the listing gives the
    // folder as it is.
    void twoAskersOneListing()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        // Past kParallelListingFrom, so rebuilds read the entries in several threads while the
        // folder changes.
        const int count = kParallelListingFrom + 200;
        for (int i = 0; i < count; ++i)
            QVERIFY(writeFile(folder + QStringLiteral("f%1").arg(i), i % 2 ? sized(kMark, 100) : "plain"));
        QVERIFY(QDir().mkdir(folder + QStringLiteral("sub")));
        FolderListing listing;
        std::atomic<bool> changing {true};
        std::atomic<int> faults {0};
        std::atomic<int> looks {0};
        // A list is whole when row i has index i, no name repeats, each path is the folder plus
        // the name, and no file follows a folder.
        const auto whole = [&](const QList<FileRecord>& list) {
            QSet<QString> names;
            bool folders = false;
            for (int i = 0; i < list.size(); ++i) {
                const FileRecord& r = list.at(i);
                folders = folders || !r.isFile;
                if (r.index != i || names.contains(r.fileName) || r.fullPath != folder + r.fileName
                    || (folders && r.isFile))
                    return false;
                names.insert(r.fileName);
            }
            return true;
        };
        // Each asker loops while changing holds and counts a fault for any incomplete or broken
        // list. The second asker also calls names between rebuilds.
        const auto ask = [&](bool alsoNames) {
            const std::atomic<bool> noStop {false};
            while (changing) {
                QList<FileRecord> records;
                if (!listing.rebuild(folder, noStop, records) || !whole(records))
                    ++faults;
                // Each step of the main loop adds one file and removes one, so the folder keeps
                // count + 1 entries throughout. Fewer than count - 100 names means names lost
                // entries.
                if (alsoNames && listing.names(folder).size() < count - 100)
                    ++faults;
                ++looks;
            }
        };
        std::thread monitor(ask, false);
        std::thread passes(ask, true);
        // At least 40 steps, and more until the askers have made 10 looks between them, so the
        // checks ran while the folder changed. Each step adds a g file, removes f i and renames f
        // count-1-i to h i.
        for (int i = 0; i < 40 || looks < 10; ++i) {
            QVERIFY(writeFile(folder + QStringLiteral("g%1.quorl").arg(i), sized(kMark, 100)));
            QVERIFY(QFile::remove(folder + QStringLiteral("f%1").arg(i)));
            QVERIFY(QFile::rename(folder + QStringLiteral("f%1").arg(count - 1 - i),
                                  folder + QStringLiteral("h%1").arg(i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Ends both loops; the faults count is read only after both threads have joined.
        changing = false;
        monitor.join();
        passes.join();
        QCOMPARE(faults.load(), 0);
        const std::atomic<bool> noStop {false};
        QList<FileRecord> seen;
        QVERIFY(listing.rebuild(folder, noStop, seen));
        FolderListing fresh;
        QList<FileRecord> truth;
        QVERIFY(fresh.rebuild(folder, noStop, truth));
        // Once the changes end, the listing that served both threads must match a fresh one, and
        // its names must match too.
        QVERIFY(sameRecordTexts(seen, truth));
        QCOMPARE(listing.names(folder), namesOf(truth));
    }

    // A change the watch never reported (here: one it was made to forget)
    // shows at the latest with the tenth rebuild after the last full look,
    // which looks at everything.
    void everyTenthRebuildLooksAtEverything()
    {
        Folder folder;
        QVERIFY(folder.apply("+a.txt +b.txt"));
        FolderListing listing;
        const std::atomic<bool> noStop {false};
        QList<FileRecord> first;
        QVERIFY(listing.rebuild(folder.path(), noStop, first));
        // m_watch is reached directly and must exist after the first rebuild.
        QVERIFY(listing.m_watch);
        // Same size, now a container.
        QVERIFY(writeFile(folder.path("a.txt"), sized(kMark, int(QFileInfo(folder.path("a.txt")).size()))));
        // The watch is started again after the write, so it holds no report of the write, and the
        // size of a.txt is unchanged.
        QVERIFY(listing.m_watch->start(QFile::encodeName(folder.path()).constData()));
        // True only when a.txt has a row and that row is locked.
        const auto locked = [](const QList<FileRecord>& records) {
            for (const FileRecord& r : records) {
                if (r.fileName == QLatin1String("a.txt"))
                    return r.isLocked == 1;
            }
            return false;
        };
        QVERIFY(!locked(first));
        int rebuilds = 0;
        QList<FileRecord> seen;
        // At most ten rebuilds, stopping as soon as a.txt shows as locked.
        while (rebuilds < 10 && !locked(seen)) {
            QVERIFY(listing.rebuild(folder.path(), noStop, seen));
            ++rebuilds;
            if (rebuilds == 1)
                QVERIFY(seen.isSharedWith(first)); // the watch told nothing: the change is unseen so far
        }
        QVERIFY2(locked(seen), qPrintable(QString::number(rebuilds)));
        // The change must show exactly at the tenth rebuild: neither earlier, while the watch is
        // silent, nor later.
        QCOMPARE(rebuilds, 10);
    }

    // A rebuild that keeps what it saw, or is told that nothing changed,
    // still shows every change: it gives what a fresh look gives, and the
    // very list it gave before when nothing changed.
    void rebuildSeesEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("contents, same size") << "contents";
        QTest::newRow("hidden") << "hide";
        QTest::newRow("shown again") << "show";
        QTest::newRow("time") << "time";
        QTest::newRow("file added in a sub-folder") << "inner";
        QTest::newRow("rename") << "rename";
        QTest::newRow("new file") << "add";
        QTest::newRow("removed file") << "remove";
        QTest::newRow("replaced by a link") << "link";
        QTest::newRow("written through a name outside") << "outside";
    }
    void rebuildSeesEveryChange()
    {
        QFETCH(QString, change);
        Folder folder;
        // a.txt and d are plain; b.quorl and c.quorl are 12 bytes each, eight spaces and "body".
        QVERIFY(folder.apply("+a.txt *b.quorl *c.quorl +d"));
        QVERIFY(QDir().mkdir(folder.path("sub")));
        // d starts hidden, so "show" can bring it into the list.
        QVERIFY(platform::setAttributes(QFile::encodeName(folder.path("d")).constData(), platform::kAttrHidden));
        // All start at 1600000000, so the "time" change is a real difference and "contents" can
        // put the old time back.
        const struct timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
        for (const char* name : {"a.txt", "b.quorl", "c.quorl", "sub"})
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder.path(name)).constData(), past, 0), 0);
        // The same file under a second name outside the folder: a write
        // there is reported to nobody watching the folder.
        const QString outside = QDir(folder.path()).absoluteFilePath(QStringLiteral("../c-elsewhere"));
        // A hard link outside the folder to the same inode; it is made before the first rebuild,
        // so the listing sees c.quorl as it was.
        if (change == QLatin1String("outside"))
            QCOMPARE(
                ::link(QFile::encodeName(folder.path("c.quorl")).constData(), QFile::encodeName(outside).constData()),
                0);
        FolderListing listing;
        const std::atomic<bool> noStop {false};
        QList<FileRecord> first;
        QVERIFY(listing.rebuild(folder.path(), noStop, first));
        QList<FileRecord> again;
        QVERIFY(listing.rebuild(folder.path(), noStop, again)); // the quiet case once
        QVERIFY(again.isSharedWith(first));

        const auto native = [&](const char* name) { return QFile::encodeName(folder.path(name)); };
        if (change == QLatin1String("contents")) {
            // sized("plain", 12) keeps c.quorl at 12 bytes, and the old time is put back, so only
            // the contents and the mark differ.
            QVERIFY(writeFile(folder.path("c.quorl"), sized("plain", 12)));
            QCOMPARE(::utimensat(AT_FDCWD, native("c.quorl").constData(), past, 0), 0);
        } else if (change == QLatin1String("hide")) {
            QVERIFY(platform::setAttributes(native("b.quorl").constData(), platform::kAttrHidden));
        } else if (change == QLatin1String("show")) {
            QVERIFY(platform::setAttributes(native("d").constData(), platform::kAttrNormal));
        } else if (change == QLatin1String("time")) {
            const struct timespec later[2] = {{1700000000, 0}, {1700000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, native("a.txt").constData(), later, 0), 0);
        } else if (change == QLatin1String("inner")) {
            QVERIFY(writeFile(folder.path("sub/inner.txt"), "x"));
        } else if (change == QLatin1String("rename")) {
            QVERIFY(folder.apply(">a.txt:e.txt"));
        } else if (change == QLatin1String("add")) {
            QVERIFY(folder.apply("*f.quorl"));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(folder.apply("-b.quorl"));
        } else if (change == QLatin1String("outside")) {
            QFile other(outside);
            QVERIFY(other.open(QIODevice::ReadWrite)); // no truncation: the same inode
            // Overwrites the first 5 bytes through the other name: the size stays 12, but the mark
            // is gone.
            QVERIFY(other.write("plain") == 5);
            other.close();
        } else if (change == QLatin1String("link")) {
            QVERIFY(folder.apply("-c.quorl"));
            // c.quorl becomes a link to b.quorl under the same name.
            QCOMPARE(::symlink("b.quorl", native("c.quorl").constData()), 0);
        }
        QList<FileRecord> seen;
        QVERIFY(listing.rebuild(folder.path(), noStop, seen));
        FolderListing fresh;
        QList<FileRecord> truth;
        QVERIFY(fresh.rebuild(folder.path(), noStop, truth));
        QVERIFY2(sameRecordTexts(seen, truth), qPrintable(namesOf(seen).join(' ') + " / " + namesOf(truth).join(' ')));
        // Only with no change may the listing hand back the very list it first gave; any change
        // must give a new list whose texts differ.
        QCOMPARE(seen.isSharedWith(first), change == QLatin1String("nothing"));
        if (change != QLatin1String("nothing"))
            QVERIFY(!sameRecordTexts(seen, first));
    }

    void sortTable_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("names");
        const int up = Qt::AscendingOrder;
        const int down = Qt::DescendingOrder;
        // Greatest first for AscendingOrder; ties keep their order.
        QTest::newRow("index ascending") << 0 << up << QStringList {"a.quorl", "dir", "ABC", "abc", "b.txt"};
        QTest::newRow("index descending") << 0 << down << QStringList {"b.txt", "abc", "ABC", "dir", "a.quorl"};
        // The lock column gives the same order both ways: locked rows first, the rest in delivered
        // order.
        QTest::newRow("lock ascending") << 1 << up << QStringList {"abc", "a.quorl", "b.txt", "ABC", "dir"};
        QTest::newRow("lock descending") << 1 << down << QStringList {"abc", "a.quorl", "b.txt", "ABC", "dir"};
        // Names compare without case: abc and ABC tie and keep their delivered order.
        QTest::newRow("name ascending") << 2 << up << QStringList {"dir", "b.txt", "abc", "ABC", "a.quorl"};
        QTest::newRow("name descending") << 2 << down << QStringList {"a.quorl", "abc", "ABC", "b.txt", "dir"};
        // Descending dates put the oldest first, since ascending puts the greatest first.
        QTest::newRow("date descending") << 3 << down << QStringList {"dir", "abc", "ABC", "a.quorl", "b.txt"};
        // Sizes compare as text: " " comes before "0.50 kb", which comes before "10.00 kb", which
        // comes before "9.00 kb". Descending gives that order, and ascending its reverse with ties
        // kept.
        QTest::newRow("size descending") << 5 << down << QStringList {"dir", "a.quorl", "abc", "ABC", "b.txt"};
        QTest::newRow("size ascending") << 5 << up << QStringList {"b.txt", "abc", "ABC", "a.quorl", "dir"};
    }
    void sortTable()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, names);
        dCustomTableModel model(nullptr, QStringLiteral("/media/usb"));
        model.setFileRecords(
            {row(0, "b.txt", -1, "2024-03-01 10:00:00", "9.00 kb"), row(1, "abc", 1, "2023-01-01 00:00:00", "10.00 kb"),
             row(2, "ABC", -1, "2023-01-01 00:00:00", "10.00 kb"), row(3, "dir", -1, "2022-05-05 05:05:05", " ", 0),
             row(4, "a.quorl", 1, "2023-06-01 00:00:00", "0.50 kb")});
        const QStringList before = shownNames(model);
        QSignalSpy sorted(&model, &dCustomTableModel::sigSort);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        // sort must emit layoutChanged once and sigSort twice: first false with the rows before,
        // then true with the rows after.
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(shownNames(model), names);
        QCOMPARE(layout.count(), 1);
        QCOMPARE(sorted.count(), 2);
        QCOMPARE(sorted.at(0).at(0).toBool(), false);
        QCOMPARE(namesOf(sorted.at(0).at(1).value<QList<FileRecord>>()), before);
        QCOMPARE(sorted.at(1).at(0).toBool(), true);
        QCOMPARE(namesOf(sorted.at(1).at(1).value<QList<FileRecord>>()), names);
    }

    void sortWithoutEffect_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("column");
        // An empty model and columns outside 0 to 5 must sort nothing: no sigSort, no layout
        // signal, and the rows stay as delivered.
        QTest::newRow("empty model") << 0 << 2;
        QTest::newRow("column 6") << 2 << 6;
        QTest::newRow("column -1") << 2 << -1;
    }
    void sortWithoutEffect()
    {
        QFETCH(int, rows);
        QFETCH(int, column);
        dCustomTableModel model(nullptr, QStringLiteral("/"));
        QList<FileRecord> records;
        for (int i = 0; i < rows; ++i)
            records << row(i, QStringLiteral("f%1").arg(rows - i), -1, "", "1.00 kb");
        model.setFileRecords(records);
        QSignalSpy sorted(&model, &dCustomTableModel::sigSort);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutAboutToBeChanged);
        model.sort(column, Qt::AscendingOrder);
        QCOMPARE(sorted.count(), 0);
        QCOMPARE(layout.count(), 0);
        QCOMPARE(shownNames(model), namesOf(records));
    }

    void header_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("family");
        QTest::newRow("English") << 2 << "/media/usb"
                                 << "Calibri";
        QTest::newRow("Simplified") << 0 << "/media/usb"
                                    << "SimHei";
        QTest::newRow("Traditional, root") << 1 << "/"
                                           << "SimHei";
    }
    void header()
    {
        QFETCH(int, language);
        QFETCH(QString, drive);
        QFETCH(QString, family);
        Function::SetLanguage(language);
        dCustomTableModel model(nullptr, drive);
        // For "/media/usb" the header must end in "usb"; the root keeps "/".
        const QString driveName = drive == QLatin1String("/") ? drive : QStringLiteral("usb");
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), Function::GetUiText(116) + driveName);
        if (language == 2)
            QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Drive:usb"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString());
        // Sections 2 to 5 take texts 111 to 114, that is 109 plus the section.
        for (int section = 2; section <= 5; ++section)
            QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), Function::GetUiText(109 + section));
        // Six columns, 0 to 5: section 6 and vertical headers give no value.
        QVERIFY(!model.headerData(6, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        // The font depends on the language: Calibri for language 2, SimHei for 0 and 1, each at
        // size 10 and weight 57.
        const QFont font = model.headerData(3, Qt::Horizontal, Qt::FontRole).value<QFont>();
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pointSize(), 10);
        QCOMPARE(font.weight(), 57);
        QCOMPARE(model.headerData(3, Qt::Vertical, Qt::TextAlignmentRole).toInt(), 0x81);
        QCOMPARE(model.columnCount(), 6);
    }

    void cellsAndPictures()
    {
        dCustomTableModel model(nullptr, QStringLiteral("/d"));
        model.setFileRecords({row(0, "a.txt.quorl", 1, "2024-01-01 00:00:00", "1.50 kb"),
                              row(1, "b.txt.quorl", 1, "2024-01-01 00:00:00", "1.50 kb"),
                              row(2, "c.txt", -1, "2024-01-01 00:00:00", "1.50 kb"),
                              row(3, "d.txt", -1, "2024-01-01 00:00:00", "1.50 kb"),
                              row(4, "dir", -1, "2024-01-01 00:00:00", " ", 0)});
        const auto lock = [&](int row) { return model.data(model.index(row, 1), Qt::DecorationRole).value<QPixmap>(); };
        const auto icon = [&](int row) { return model.data(model.index(row, 2), Qt::DecorationRole).value<QIcon>(); };
        // One lock picture and one icon per kind and suffix, shared.
        QVERIFY(!lock(0).isNull());
        // One lock picture is shared by every locked row, so the cache keys are equal; unlocked
        // rows get none.
        QCOMPARE(lock(0).cacheKey(), lock(1).cacheKey());
        QVERIFY(lock(2).isNull());
        // Icons are shared by rows of the same suffix: the two .quorl rows share one, and the two
        // .txt rows share another.
        QCOMPARE(icon(0).cacheKey(), icon(1).cacheKey());
        QCOMPARE(icon(2).cacheKey(), icon(3).cacheKey());
        QVERIFY(!icon(4).isNull());

        QCOMPARE(model.data(model.index(0, 0)).toInt(), 0);
        // Column 1 gives the lock picture under the display role as well.
        QCOMPARE(model.data(model.index(0, 1)).value<QPixmap>().cacheKey(), lock(0).cacheKey());
        QCOMPARE(model.data(model.index(4, 4)).toString(), QStringLiteral("文件夹"));
        QCOMPARE(model.data(model.index(4, 5)).toString(), QStringLiteral(" "));
        QVERIFY(!model.data(model.index(2, 3), Qt::DecorationRole).isValid());
        QCOMPARE(model.data(model.index(2, 3), Qt::TextAlignmentRole).toInt(), 0x81);
        QCOMPARE(model.data(model.index(2, 3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        QVERIFY(!model.data(model.index(2, 3), Qt::ToolTipRole).isValid());
        QVERIFY(!model.data(model.index(2, 3), Qt::EditRole).isValid());
        QVERIFY(!model.data(QModelIndex()).isValid());
        QVERIFY(!(model.flags(model.index(2, 2)) & Qt::ItemIsEditable));
        QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Setting the date text through the display role changes that one cell and emits
        // dataChanged for it alone.
        QVERIFY(model.setData(model.index(2, 3), QStringLiteral("2000-01-01 00:00:00"), Qt::DisplayRole));
        QCOMPARE(model.data(model.index(2, 3)).toString(), QStringLiteral("2000-01-01 00:00:00"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(2, 3));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(2, 3));
        // The alignment role is accepted, yet the text stays and no dataChanged follows, as the
        // count of 1 below shows.
        QVERIFY(model.setData(model.index(2, 3), QStringLiteral("x"), Qt::TextAlignmentRole));
        QVERIFY(!model.setData(model.index(2, 3), QStringLiteral("x"), Qt::EditRole));
        // Row 9 is out of range and is refused.
        QVERIFY(!model.setData(model.index(9, 3), QStringLiteral("x"), Qt::DisplayRole));
        QCOMPARE(model.data(model.index(2, 3)).toString(), QStringLiteral("2000-01-01 00:00:00"));
        QCOMPARE(changed.count(), 1);
    }

    // Every 3 s a listing arrives; one that shows the same must not drop the
    // selection.
    void sameListKeepsSelection()
    {
        dCustomTableModel model(nullptr, QStringLiteral("/d"));
        QTableView view;
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.show();
        const QList<FileRecord> list = {row(0, "a.txt", -1, "2024-01-01 00:00:00", "1.00 kb"),
                                        row(1, "b.txt.quorl", 1, "2024-01-01 00:00:00", "1.00 kb")};
        model.setFileRecords(list);
        view.selectRow(1);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QList<FileRecord> copy;
        for (const FileRecord& r : list)
            copy << r; // equal texts in new strings
        // A new string with the same characters, so only the texts, not the shared data, can tell
        // the lists apart.
        copy[0].fullPath = QString(copy[0].fullPath.constData(), copy[0].fullPath.size());
        model.setFileRecords(copy);
        QCoreApplication::processEvents();
        // No reset for equal texts, so the selection stays on row 1.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(view.selectionModel()->selectedRows().value(0).row(), 1);

        copy[1].size = QStringLiteral("2.00 kb");
        model.setFileRecords(copy);
        // A changed size text resets the model once and shows the new size.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.data(model.index(1, 5)).toString(), QStringLiteral("2.00 kb"));

        // After a sort the delivered order is shown again.
        model.sort(2, Qt::AscendingOrder);
        // Sorting by name puts the greatest first.
        QCOMPARE(shownNames(model), (QStringList {"b.txt.quorl", "a.txt"}));
        model.setFileRecords(copy);
        QCOMPARE(reset.count(), 2);
        // The same list delivered after a sort resets the model, so the delivered order replaces
        // the sorted one.
        QCOMPARE(shownNames(model), (QStringList {"a.txt", "b.txt.quorl"}));
    }

    void appendRecordInsertsOneRow()
    {
        dCustomTableModel model(nullptr, QStringLiteral("/d"));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.appendRecord(row(0, "a.quorl", 1, "", "1.00 kb"));
        model.appendRecord(row(1, "b", -1, "", "1.00 kb"));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.count(), 2);
        // The second insertion is at row 1; the second argument of rowsInserted is the first
        // inserted row.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        // A locked row gets its lock picture from the model when it is appended.
        QVERIFY(!model.data(model.index(0, 1), Qt::DecorationRole).value<QPixmap>().isNull());
        QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("b"));
    }
};

QTEST_MAIN(TestFolderRecords)
#include "test_folderrecords.moc"
