#pragma once
// The one rule by which every listing of the encrypted folder turns an entry
// into a record, and the one owner of that folder's listing.
#include "mainwindow/filerecord.h"
#include "platform/fileio.h"
#include "platform/folderwatch.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/types.h>

// folder followed directly by name.
QString entryPath(const QString& folder, const QString& name);

// The text after the last "/".
QString entryName(const QString& path);

// The record of the entry at path, read as a listing of its folder opened as
// named reads it. False when there is none: an empty path, one that does not
// exist, or a file still being written. The entry is examined from its own
// directory entry: a link is never followed, and only a regular file is ever
// opened.
bool buildFileRecord(const QString& path, int index, FileRecord& record);

// The container test (CRYPT_OK, CRYPT_ERR_NOT_CONTAINER, CRYPT_ERR_OPEN) that
// opens nothing but a regular file: a link, FIFO or device gives
// CRYPT_ERR_OPEN. For the table, where an entry may be any of them.
int containerFileTest(const QString& path);

// "%1 kb" of the size in KiB with two decimals, whatever the locale.
QString fileSizeText(qint64 bytes);

// The waits after a full rebuild: events of the calling thread are handled
// in between short sleeps. abort, when given, ends the wait early.
void pauseAfterRebuild(int milliseconds, const std::atomic<bool>* abort = nullptr);
constexpr int kRebuildPauseMs = 500;

// A look at a folder of this many entries or more reads them in several
// threads at once.
constexpr int kParallelListingFrom = 2048;

// The one owner of the encrypted folder's listing: the last look, the watch
// on the folder, a begun look with its helper threads, and the record list.
// What depends only on an entry's own status (whether the program hides it,
// the container test, the record's texts) is taken from the last look while
// inode, change time and size stay the same; the change time moves with every
// write, rename and attribute change. Where the volume reports every change,
// a look that was told of none since the last one looks again only at what
// changes unreported (sub-folders, files with other names elsewhere), and
// every tenth rebuild looks at everything all the same. Any thread may ask:
// one look runs at a time, and a caller that comes meanwhile waits for it and
// then starts from what it saw. The GUI thread never asks for a look: it
// begins a rebuild, which runs on a thread of its own.
class FolderListing
{
public:
    enum class Watch { Folder, None };
    // How every look reaches the folder: opened afresh for each look.
    using Opener = std::function<platform::FileDescriptor()>;
    // Watch::None: no change is ever reported, as on a volume that cannot be
    // watched; every rebuild reads every entry's status. The folder is opened
    // as named (a folder of the tests' or benchmarks' own).
    explicit FolderListing(Watch watch = Watch::Folder);
    // The folder is reached by open alone, whatever path the callers name it
    // by (the records' paths begin with it).
    explicit FolderListing(Opener open, Watch watch = Watch::Folder);
    // The drive's encrypted folder, walked from the drive at every look
    // without following a link.
    static Opener encryptedFolderOf(const QString& drive);
    // Stops a begun rebuild and waits for it and its helpers.
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // The names of the folder's listed entries: its files (and links, FIFOs
    // and the like), then its sub-folders; without the entries the program
    // hides (hidden or system attribute) and the files it is still writing.
    QStringList names(const QString& folder);
    // The records of names in folder, read through the folder open as every
    // look opens it, in their order and numbered from 0; a name that is
    // gone, or a file still being written, gives none. Takes no turn with
    // the looks. Empty once stop is seen set.
    QList<FileRecord> records(const QString& folder, const QStringList& names, const std::atomic<bool>& stop) const;

    // The records of the listed entries, index = position. False when stop
    // was seen set before an entry: records are then empty and the next
    // rebuild starts from the same last look. A rebuild that finds the
    // folder as it was gives the very list it gave last (the same rows,
    // shared, not merely equal ones).
    bool rebuild(const QString& folder, const std::atomic<bool>& stop, QList<FileRecord>& records);

    // Starts a rebuild of folder on a thread of its own and returns at once;
    // takeBegun() gives its records. What it gives is the folder as the look
    // found it, and a change after the start shows in the rebuild after.
    void beginRebuild(const QString& folder);
    // Waits at most milliseconds for the rebuild begun for folder: true, and
    // its records, once it has ended (each begun rebuild gives its records
    // once). A rebuild begun for another folder is stopped, and one of
    // folder begun in its place.
    bool takeBegun(const QString& folder, int milliseconds, QList<FileRecord>& records);
    // ended runs once, on the rebuild's thread, when the begun rebuild ends;
    // at once where it has ended already and its records are not taken. For
    // a begun rebuild only.
    void whenBegunEnds(std::function<void()> ended);
    // Stops the begun rebuild and waits for its thread: after this, ended is
    // not running and will not run.
    void stopBegun();

private:
    // One entry as the last look saw it.
    struct Seen
    {
        quint64 key;    // of the directory entry: its inode and name
        qint64 changed; // status change time, ns
        qint64 size;
        dev_t device;
        ino_t inode;
        QString name;
        int record; // in m_last, -1 when none was built
        bool hidden;
        bool folder;
        bool silent;   // may change unreported: a folder, or a file with more names elsewhere
        bool locked;   // a container; valid with examined
        bool examined; // the container test was made
        int fresh;     // during a look: its new record, -1 none
    };
    struct Look;
    struct Reading;

    // A look in two steps: the names listed, with the entries handed to the
    // helper threads; then the rest read, and what was found. Null when
    // stop was seen set.
    std::shared_ptr<Reading> startReading(const QString& folder, const std::atomic<bool>* stop, bool withRecords);
    bool finishReading(Reading& reading, const std::atomic<bool>* stop, Look& result);
    void look(const QString& folder, Look& result);
    platform::FileDescriptor openFolder(const QString& folder) const;
    // True when the last list stands as it is: the watch told of no change.
    bool answeredByWatch(const QString& folder);
    std::shared_ptr<Reading> startRebuildLook(const QString& folder, const std::atomic<bool>* stop);
    // The last list with the look's entries in place of the last ones; false
    // when every row stands where it stood, as it was.
    bool takeLook(Look& result);
    QStringList seenNames() const;
    const QString& dateText(time_t seconds);
    const QString& sizeText(qint64 bytes);
    const QString& typeText(const QString& path, const QString& name);
    // True when the watch reports nothing changed and the entries whose
    // changes it cannot report (sub-folders, files with other names) stand as
    // they were.
    bool toldUnchanged(const QString& folder, const QByteArray& base);
    // Watches the folder from now on; before a complete look.
    void watchFromNow(const QString& folder, const QByteArray& base);

    friend class TestListingThreads;
    friend class TestTableView;
    friend class TestFolderRecords;

    const Opener m_open; // empty: the folder as named

    // The begun rebuild, guarded by m_begunMutex.
    std::mutex m_begunMutex;
    std::condition_variable m_begunEnded;
    std::thread m_begunThread;
    std::atomic<bool> m_begunStop {false};
    QString m_begunFolder;
    bool m_begunDone = false;
    QList<FileRecord> m_begunRecords;
    std::function<void()> m_whenBegunEnds;

    mutable std::mutex m_mutex; // one look at a time; guards everything below
    const bool m_watching;
    std::unique_ptr<platform::FolderWatch> m_watch;
    QVector<Seen> m_seen;     // the entries of the last look, in the folder's order
    QList<FileRecord> m_last; // the records of the last rebuild
    // Texts that many records share.
    QHash<qint64, QString> m_dates;
    QHash<qint64, QString> m_sizes;
    QHash<QString, QString> m_types; // by suffix
    QVector<QPair<QString, QString>> m_recentTypes;
    QString m_folder;              // of the last look
    bool m_recordsCurrent = false; // m_last and m_seen are the last rebuild's
    bool m_seenCurrent = false;    // m_seen is the last complete look
    int m_toldLooks = 0;           // rebuilds in a row that trusted the watch
    // Tests only: runs under the lock once a look has listed its names.
    std::function<void()> m_listed;
};
