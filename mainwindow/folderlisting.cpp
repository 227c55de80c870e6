#include "mainwindow/folderlisting.h"

#include "app/function.h"
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "platform/encryptedfolder.h"
#include "platform/eventpause.h"
#include "platform/fileattr.h"
#include "platform/fileio.h"
#include "platform/partialfile.h"

#include <QFile>

#include <QStringView>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString& folderTypeText()
{
    static const QString kText = QStringLiteral("文件夹");
    return kText;
}

const QString& folderSizeText()
{
    static const QString kText = QStringLiteral(" ");
    return kText;
}

qint64 changedNs(const struct stat& st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString localDateText(time_t seconds)
{
    struct tm local;
    if (!::localtime_r(&seconds, &local))
        return QString();
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

// A directory entry told apart from every other one of its folder: its
// inode and its name (hard links share the inode).
quint64 entryKey(ino_t inode, const char* name)
{
    quint64 h = 0xcbf29ce484222325ull ^ (quint64(inode) * 0x9E3779B97F4A7C15ull);
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c)
        h = (h ^ *c) * 0x100000001b3ull;
    return h ^ (h >> 29);
}

// What one reading of an entry learnt: as much of its status as records and
// the next look need, and its attributes and mark.
struct EntryStatus
{
    qint64 changed = 0; // status change time, ns
    qint64 size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    time_t modified = 0; // seconds
    bool folder = false;
    bool regular = false;
    bool otherNames = false; // a regular file with more than one name
    bool hidden = false;
    bool locked = false;
    bool examined = false; // the container test was made
};

void takeStatus(const struct stat& st, EntryStatus& out)
{
    out.changed = changedNs(st);
    out.size = st.st_size;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.modified = st.st_mtim.tv_sec;
    out.folder = S_ISDIR(st.st_mode);
    out.regular = S_ISREG(st.st_mode);
    out.otherNames = out.regular && st.st_nlink > 1;
}

// Reads name in the folder open as dirfd (AT_FDCWD: name is a path). A
// regular file or folder is opened once, without following a link and
// without blocking, and its status, attributes and mark all come from that
// descriptor; anything else is only looked at. type is the directory entry's
// (DT_UNKNOWN when not known). False when the entry is gone. Safe to call
// from several threads at once.
bool readEntry(int dirfd, const char* name, unsigned char type, bool withMark, EntryStatus& out)
{
    struct stat st;
    platform::FileDescriptor fd;
    if (type == DT_REG || type == DT_DIR)
        fd = platform::openEntryAt(dirfd, name, st);
    if (!fd) {
        if (!platform::statEntryAt(dirfd, name, st))
            return false;
        // Not said by the directory entry, or replaced meanwhile.
        if (type != DT_REG && type != DT_DIR && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            struct stat opened;
            fd = platform::openEntryAt(dirfd, name, opened);
            if (fd)
                st = opened;
        }
    }
    const std::uint32_t attrs = fd ? platform::getAttributesOf(fd.get(), st)
                                   : (S_ISDIR(st.st_mode) ? platform::kAttrDirectory : platform::kAttrNormal);
    takeStatus(st, out);
    out.hidden = attrs & (platform::kAttrHidden | platform::kAttrSystem);
    out.examined = withMark;
    out.locked = withMark && fd && out.regular && readContainerMark(fd.get());
    return true;
}

// The one rule that turns an entry into its record. The texts come from
// date(seconds), type(path, name) and size(bytes): a listing gives the
// ones its records share.
template <typename Date, typename Type, typename Size>
void fillRecord(FileRecord& record, int index, QString path, QString name, const EntryStatus& status, Date date,
                Type type, Size size)
{
    record.index = index;
    record.fullPath = std::move(path);
    record.fileName = std::move(name);
    record.modifyDate = date(status.modified);
    if (status.folder) {
        record.isLocked = -1;
        record.isFile = 0;
        record.type = folderTypeText();
        record.size = folderSizeText();
    } else {
        record.isFile = 1;
        record.isLocked = status.locked ? 1 : -1;
        record.type = type(record.fullPath, record.fileName);
        record.size = size(status.size);
    }
}

// Each entry costs a few system calls, most of the time of a large listing,
// and they do not depend on each other: once a folder shows
// kParallelListingFrom entries, batches of them are read by helper threads
// while the caller goes on listing, and the caller reads what is left and
// waits for them.
constexpr size_t kBatchSize = 256;

// The batches a listing hands out, and the threads that take them.
template <typename Batch>
class BatchReaders
{
public:
    BatchReaders(const std::function<void(Batch&)>& read, const std::function<bool()>& stopped)
        : m_read(read)
        , m_stopped(stopped)
    {
    }
    ~BatchReaders() { finish(); }
    BatchReaders(const BatchReaders&) = delete;
    BatchReaders& operator=(const BatchReaders&) = delete;

    // A full batch: read by a helper, once there are any.
    void hand(Batch& batch)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(&batch);
        m_more.notify_one();
    }

    void startHelpers()
    {
        if (!m_helpers.empty())
            return;
        // The listing threads leave one core to the windows, as they look
        // while the user works, the first listing too.
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const size_t wanted = std::min<size_t>(cores - 1, 8) - 1;
        try {
            while (m_helpers.size() < wanted)
                m_helpers.emplace_back([this] { takeBatches(); });
        } catch (const std::system_error&) {
            // Fewer threads only make it slower.
        }
    }

    // No more batches: the caller reads what is left, then every helper
    // has ended.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_more.notify_all();
        }
        takeBatches();
        for (std::thread& helper : m_helpers)
            helper.join();
        m_helpers.clear();
    }

private:
    void takeBatches()
    {
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_more.wait(lock, [this] { return m_closed || !m_pending.empty(); });
                if (m_pending.empty())
                    return;
                batch = m_pending.front();
                m_pending.pop_front();
            }
            if (!m_stopped())
                m_read(*batch);
        }
    }

    const std::function<void(Batch&)> m_read;
    const std::function<bool()> m_stopped;
    std::mutex m_mutex;
    std::condition_variable m_more;
    std::deque<Batch*> m_pending;
    bool m_closed = false;
    std::vector<std::thread> m_helpers;
};

bool sameStatus(qint64 changed, qint64 size, dev_t device, ino_t inode, const struct stat& st)
{
    return changed == changedNs(st) && size == st.st_size && device == st.st_dev && inode == st.st_ino;
}

} // namespace

QString entryPath(const QString& folder, const QString& name)
{
    // Sized exactly: records keep it, and an appended string keeps spare room.
    QString path(folder.size() + name.size(), Qt::Uninitialized);
    std::copy(folder.constBegin(), folder.constEnd(), path.begin());
    std::copy(name.constBegin(), name.constEnd(), path.begin() + folder.size());
    return path;
}

QString entryName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool buildFileRecord(const QString& path, int index, FileRecord& record)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const std::atomic<bool> never {false};
    const QList<FileRecord> built = FolderListing().records(path.left(slash + 1), {path.mid(slash + 1)}, never);
    if (built.isEmpty())
        return false;
    record = built.first();
    record.index = index;
    return true;
}

int containerFileTest(const QString& path)
{
    const platform::FileDescriptor fd = platform::openRegularFile(
        QFile::encodeName(path).constData(), platform::FileAccess::Read, platform::LinkRule::NoFollow);
    if (!fd)
        return CRYPT_ERR_OPEN;
    return readContainerMark(fd.get()) ? CRYPT_OK : CRYPT_ERR_NOT_CONTAINER;
}

QString fileSizeText(qint64 bytes)
{
    return QStringLiteral("%1 kb").arg(QString::number(double(bytes) * (1.0 / 1024.0), 'f', 2));
}

void pauseAfterRebuild(int milliseconds, const std::atomic<bool>* abort)
{
    platform::pauseProcessingEvents(milliseconds, abort, 20);
}

// What one look found: the entries in the folder's order, and which of them
// are listed, files first.
struct FolderListing::Look
{
    QVector<Seen> seen;
    QVector<int> files;   // into seen
    QVector<int> folders; // into seen
    QList<FileRecord> fresh;
};

namespace {

// Texts with few distinct values are made once and shared by every record
// that shows them; the tables forget everything when they grow large.
template <typename Make>
const QString& sharedText(QHash<qint64, QString>& table, qint64 key, Make make)
{
    auto it = table.constFind(key);
    if (it != table.constEnd())
        return *it;
    if (table.size() >= 4096)
        table.clear();
    return *table.insert(key, make());
}

} // namespace

const QString& FolderListing::dateText(time_t seconds)
{
    return sharedText(m_dates, qint64(seconds), [seconds] { return localDateText(seconds); });
}

const QString& FolderListing::sizeText(qint64 bytes)
{
    return sharedText(m_sizes, bytes, [bytes] { return fileSizeText(bytes); });
}

const QString& FolderListing::typeText(const QString& path, const QString& name)
{
    // The type name depends on the suffix alone; a folder holds few, so the
    // last ones are compared before a key is made.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView suffix = dot >= 0 ? QStringView(name).mid(dot + 1) : QStringView();
    for (const auto& recent : m_recentTypes) {
        if (recent.first == suffix)
            return recent.second;
    }
    const QString key = suffix.toString();
    auto it = m_types.constFind(key);
    if (it == m_types.constEnd()) {
        if (m_types.size() >= 4096)
            m_types.clear();
        it = m_types.insert(key, Function::GetFileTypeName(path));
    }
    if (m_recentTypes.size() >= 16)
        m_recentTypes.removeFirst();
    m_recentTypes.append(qMakePair(key, *it));
    return m_recentTypes.last().second;
}

namespace {

// An entry as the listing found it. Every page of memory a large look
// touches for the first time costs, so what it keeps per entry is small.
struct Listed
{
    quint64 key;
    quint32 nameAt; // into the batch's names
    int was;        // in the last look, -1 none
    unsigned char type;
};

// What reading an entry found.
struct Read
{
    enum : unsigned char { Gone, Known, Fresh } state = Gone;
    EntryStatus status; // when fresh
    QString name;       // the same
    QString path;       // when fresh and listed
};

struct Batch
{
    Listed listed[kBatchSize];
    std::unique_ptr<Read[]> reads; // made by whoever reads the batch: its pages are first touched there
    size_t count = 0;
    std::string names;
};

} // namespace

// A look whose names are listed and whose entries the helper threads are
// reading. It keeps what it reads from: the folder open, and the last
// look's entries.
struct FolderListing::Reading
{
    Reading(const QString& folder, platform::FileDescriptor fd, const QVector<Seen>& last, bool records)
        : base(withSeparator(folder))
        , old(last)
        , withRecords(records)
        , lister(std::make_unique<platform::FolderLister>(std::move(fd)))
        , readers([this](Batch& batch) { read(batch); }, [this] { return stopped(); })
    {
    }
    ~Reading() { dropped = true; } // the readers end first: they are the last member
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    bool stopped() const
    {
        const std::atomic<bool>* flag = stop.load();
        return dropped.load(std::memory_order_relaxed) || (flag && flag->load(std::memory_order_relaxed));
    }

    void read(Batch& batch)
    {
        batch.reads.reset(new Read[batch.count]);
        for (size_t i = 0; i < batch.count; ++i)
            readOne(batch.listed[i], batch.names.data() + batch.listed[i].nameAt, batch.reads[i]);
    }

    void readOne(const Listed& entry, const char* name, Read& read) const
    {
        const int dirfd = lister->fd();
        if (entry.was >= 0) {
            const Seen& last = old.at(entry.was);
            struct stat st;
            if (!platform::statEntryAt(dirfd, name, st))
                return; // gone meanwhile
            // A look for names alone leaves records unbuilt; the next rebuild
            // reads those entries.
            if (sameStatus(last.changed, last.size, last.device, last.inode, st)
                && (!withRecords || last.hidden || (last.examined && last.record >= 0))) {
                read.state = Read::Known;
                return;
            }
        }
        if (!readEntry(dirfd, name, entry.type, withRecords, read.status))
            return;
        read.state = Read::Fresh;
        read.name = entry.was >= 0 ? old.at(entry.was).name : QFile::decodeName(name);
        if (withRecords && !read.status.hidden)
            read.path = entryPath(base, read.name);
    }

    const QString base;
    const QVector<Seen> old; // shared with the listing, never changed
    const bool withRecords;
    const std::unique_ptr<platform::FolderLister> lister;
    std::deque<Batch> batches; // grown at the end only: a batch handed out stays where it is
    size_t entryCount = 0;
    std::atomic<bool> dropped {false};
    std::atomic<const std::atomic<bool>*> stop {nullptr};
    BatchReaders<Batch> readers;
};

std::shared_ptr<FolderListing::Reading> FolderListing::startReading(const QString& folder,
                                                                    const std::atomic<bool>* stop, bool withRecords)
{
    if (folder != m_folder) {
        // Records of another folder name other paths.
        m_seen.clear();
        m_last.clear();
        m_folder = folder;
    }
    auto reading = std::make_shared<Reading>(folder, openFolder(folder), m_seen, withRecords);
    reading->stop = stop;
    if (!reading->lister->isOpen())
        return reading; // finds nothing
    const QVector<Seen>& old = reading->old;

    // The last look's entry for a key: mostly the one after the last found,
    // as folders list in a stable order; else looked up.
    int cursor = 0;
    QHash<quint64, int> byKey;
    const auto find = [&](quint64 key) {
        if (cursor < old.size() && old.at(cursor).key == key)
            return cursor++;
        if (byKey.isEmpty() && !old.isEmpty()) {
            byKey.reserve(old.size());
            for (int i = 0; i < old.size(); ++i)
                byKey.insert(old.at(i).key, i);
        }
        const int at = byKey.value(key, -1);
        if (at >= 0)
            cursor = at + 1;
        return at;
    };

    // Reading the entries is most of the work; it starts while the names
    // are still being listed.
    const char* name = nullptr;
    unsigned char type = DT_UNKNOWN;
    ino_t inode = 0;
    Batch* filling = nullptr;
    std::deque<Batch>& batches = reading->batches;
    size_t& entryCount = reading->entryCount;
    while (reading->lister->next(name, type, inode)) {
        if (stop && stop->load())
            return nullptr; // the readers end first
        if (!filling || filling->count == kBatchSize) {
            if (filling)
                reading->readers.hand(*filling);
            if (entryCount >= size_t(kParallelListingFrom))
                reading->readers.startHelpers();
            batches.emplace_back();
            filling = &batches.back();
            filling->names.reserve(kBatchSize * 32);
        }
        const quint64 key = entryKey(inode, name);
        filling->listed[filling->count++] = Listed {key, quint32(filling->names.size()), find(key), type};
        filling->names.append(name).push_back('\0');
        ++entryCount;
    }
    if (filling)
        reading->readers.hand(*filling);
    if (m_listed)
        m_listed();
    return reading;
}

bool FolderListing::finishReading(Reading& reading, const std::atomic<bool>* stop, Look& result)
{
    reading.stop = stop;
    reading.readers.finish();
    reading.stop = nullptr;
    // A batch left unread was skipped for a stop.
    const auto unread = [](const Batch& batch) { return !batch.reads; };
    if ((stop && stop->load()) || std::any_of(reading.batches.begin(), reading.batches.end(), unread))
        return false;

    // The entries in the folder's order; the read that made each fresh one.
    const QVector<Seen>& old = reading.old;
    const bool withRecords = reading.withRecords;
    const size_t entryCount = reading.entryCount;
    std::deque<Batch>& batches = reading.batches;
    const auto readAt = [&](size_t i) -> Read& { return batches[i / kBatchSize].reads[i % kBatchSize]; };
    std::vector<int> readOf;
    result.seen.reserve(int(entryCount));
    result.files.reserve(int(entryCount));
    for (size_t i = 0; i < entryCount; ++i) {
        Read& read = readAt(i);
        const Listed& entry = batches[i / kBatchSize].listed[i % kBatchSize];
        if (read.state == Read::Gone)
            continue;
        Seen seen;
        if (read.state == Read::Known) {
            seen = old.at(entry.was);
        } else {
            const EntryStatus& found = read.status;
            seen.key = entry.key;
            seen.changed = found.changed;
            seen.size = found.size;
            seen.device = found.device;
            seen.inode = found.inode;
            seen.name = std::move(read.name);
            seen.record = -1;
            seen.hidden = found.hidden;
            seen.folder = found.folder;
            seen.silent = found.folder || found.otherNames;
            seen.locked = found.locked;
            seen.examined = found.examined;
            if (withRecords && !seen.hidden) {
                if (readOf.empty())
                    readOf.assign(entryCount, -1);
                readOf[size_t(result.seen.size())] = int(i);
            }
        }
        seen.fresh = -1;
        if (!seen.hidden)
            (seen.folder ? result.folders : result.files).append(result.seen.size());
        result.seen.append(std::move(seen));
    }
    if (readOf.empty())
        return true;

    // The new records in the order of the list, numbered as its rows: where
    // every row is new, they are the list itself.
    const int total = result.files.size() + result.folders.size();
    result.fresh.reserve(total);
    for (int position = 0; position < total; ++position) {
        const int at = position < result.files.size() ? result.files.at(position)
                                                      : result.folders.at(position - result.files.size());
        const int from = readOf[size_t(at)];
        if (from < 0)
            continue;
        Seen& seen = result.seen[at];
        Read& read = readAt(size_t(from));
        seen.fresh = result.fresh.size();
        result.fresh.append(FileRecord());
        fillRecord(
            result.fresh.last(), position, std::move(read.path), seen.name, read.status,
            [this](time_t seconds) { return dateText(seconds); },
            [this](const QString& path, const QString& name) { return typeText(path, name); },
            [this](qint64 bytes) { return sizeText(bytes); });
    }
    return true;
}

void FolderListing::look(const QString& folder, Look& result)
{
    const std::shared_ptr<Reading> reading = startReading(folder, nullptr, false);
    if (reading)
        finishReading(*reading, nullptr, result);
}

FolderListing::FolderListing(Watch watch)
    : m_watching(watch == Watch::Folder)
{
}

FolderListing::FolderListing(Opener open, Watch watch)
    : m_open(std::move(open))
    , m_watching(watch == Watch::Folder)
{
}

FolderListing::Opener FolderListing::encryptedFolderOf(const QString& drive)
{
    const QByteArray native = QFile::encodeName(drive);
    return [native] { return platform::openListedFolder(native.constData()); };
}

FolderListing::~FolderListing()
{
    stopBegun();
}

platform::FileDescriptor FolderListing::openFolder(const QString& folder) const
{
    if (m_open)
        return m_open();
    if (folder.isEmpty())
        return platform::FileDescriptor();
    return platform::openFolder(QFile::encodeName(withSeparator(folder)).constData());
}

QList<FileRecord> FolderListing::records(const QString& folder, const QStringList& names,
                                         const std::atomic<bool>& stop) const
{
    QList<FileRecord> built;
    const platform::FileDescriptor dir = openFolder(folder);
    if (!dir)
        return built;
    const QString base = withSeparator(folder);
    for (const QString& name : names) {
        if (stop.load())
            return QList<FileRecord>();
        const QByteArray native = QFile::encodeName(name);
        // A hidden entry gets its record all the same: only listings leave it out.
        EntryStatus seen;
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || platform::isPartialName(native.constData())
            || !readEntry(dir.get(), native.constData(), DT_UNKNOWN, true, seen))
            continue;
        built.append(FileRecord());
        fillRecord(
            built.last(), built.size() - 1, entryPath(base, name), name, seen, localDateText,
            [](const QString& of, const QString&) { return Function::GetFileTypeName(of); }, fileSizeText);
    }
    return built;
}

void FolderListing::beginRebuild(const QString& folder)
{
    stopBegun();
    std::lock_guard<std::mutex> lock(m_begunMutex);
    m_begunStop = false;
    m_begunFolder = folder;
    m_begunDone = false;
    m_begunRecords.clear();
    m_whenBegunEnds = nullptr;
    m_begunThread = std::thread([this, folder] {
        QList<FileRecord> records;
        const bool complete = rebuild(folder, m_begunStop, records);
        std::function<void()> ended;
        {
            std::lock_guard<std::mutex> lock(m_begunMutex);
            m_begunDone = complete;
            m_begunRecords = records;
            ended.swap(m_whenBegunEnds);
        }
        m_begunEnded.notify_all();
        if (ended && complete)
            ended();
    });
}

bool FolderListing::takeBegun(const QString& folder, int milliseconds, QList<FileRecord>& records)
{
    bool begun = false;
    {
        std::lock_guard<std::mutex> lock(m_begunMutex);
        begun = m_begunThread.joinable() && m_begunFolder == folder && !m_begunStop;
    }
    if (!begun)
        beginRebuild(folder);
    std::unique_lock<std::mutex> lock(m_begunMutex);
    if (!m_begunEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_begunDone; }))
        return false;
    records = m_begunRecords;
    m_begunRecords.clear();
    m_begunDone = false;
    m_whenBegunEnds = nullptr;
    return true;
}

void FolderListing::whenBegunEnds(std::function<void()> ended)
{
    {
        std::lock_guard<std::mutex> lock(m_begunMutex);
        if (!m_begunDone) {
            m_whenBegunEnds = std::move(ended);
            return;
        }
    }
    ended();
}

void FolderListing::stopBegun()
{
    std::thread begun;
    {
        std::lock_guard<std::mutex> lock(m_begunMutex);
        m_begunStop = true;
        m_whenBegunEnds = nullptr;
        begun.swap(m_begunThread);
    }
    if (begun.joinable())
        begun.join();
}

QStringList FolderListing::names(const QString& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QByteArray base = QFile::encodeName(withSeparator(folder));
    if (!(m_seenCurrent && toldUnchanged(folder, base))) {
        watchFromNow(folder, base);
        Look result;
        look(folder, result);
        m_seen.swap(result.seen);
        m_recordsCurrent = false; // entries without records now
        m_seenCurrent = true;
    }
    return seenNames();
}

QStringList FolderListing::seenNames() const
{
    QStringList names;
    names.reserve(m_seen.size());
    for (const Seen& seen : m_seen) {
        if (!seen.hidden && !seen.folder)
            names.append(seen.name);
    }
    for (const Seen& seen : m_seen) {
        if (!seen.hidden && seen.folder)
            names.append(seen.name);
    }
    return names;
}

bool FolderListing::toldUnchanged(const QString& folder, const QByteArray& base)
{
    if (folder.isEmpty() || folder != m_folder || !m_watch || !m_watch->unchanged(base.constData()))
        return false;
    const platform::FileDescriptor dir = openFolder(folder);
    if (!dir)
        return false;
    for (const Seen& seen : qAsConst(m_seen)) {
        if (!seen.silent || seen.hidden)
            continue;
        struct stat st;
        if (!platform::statEntryAt(dir.get(), QFile::encodeName(seen.name).constData(), st)
            || !sameStatus(seen.changed, seen.size, seen.device, seen.inode, st))
            return false;
    }
    return true;
}

void FolderListing::watchFromNow(const QString& folder, const QByteArray& base)
{
    if (!m_watching)
        return;
    if (!m_watch)
        m_watch.reset(new platform::FolderWatch);
    if (folder.isEmpty() || !m_watch->start(base.constData()))
        m_watch.reset();
}

bool FolderListing::answeredByWatch(const QString& folder)
{
    // What the watch cannot see (a write through another name of a file,
    // from outside the folder) shows at the latest with every tenth rebuild.
    return m_recordsCurrent && m_toldLooks < 9 && toldUnchanged(folder, QFile::encodeName(withSeparator(folder)));
}

std::shared_ptr<FolderListing::Reading> FolderListing::startRebuildLook(const QString& folder,
                                                                        const std::atomic<bool>* stop)
{
    // Watched from before the look: a change during it counts for the next.
    m_toldLooks = 0;
    m_recordsCurrent = false;
    m_seenCurrent = false;
    watchFromNow(folder, QFile::encodeName(withSeparator(folder)));
    return startReading(folder, stop, true);
}

bool FolderListing::takeLook(Look& result)
{
    const int total = result.files.size() + result.folders.size();
    const auto seenAt = [&](int position) -> Seen& {
        return result.seen[position < result.files.size() ? result.files.at(position)
                                                          : result.folders.at(position - result.files.size())];
    };
    bool same = total == m_last.size();
    for (int position = 0; same && position < total; ++position)
        same = seenAt(position).fresh < 0 && seenAt(position).record == position;
    if (same)
        return false;
    if (result.fresh.size() == total) {
        m_last = result.fresh;
        for (int position = 0; position < total; ++position)
            seenAt(position).record = position;
        return true;
    }
    QList<FileRecord> list;
    list.reserve(total);
    for (int position = 0; position < total; ++position) {
        Seen& seen = seenAt(position);
        list.append(seen.fresh >= 0 ? result.fresh.at(seen.fresh) : m_last.at(seen.record));
        list.last().index = position;
        seen.record = position;
    }
    m_last.swap(list);
    return true;
}

bool FolderListing::rebuild(const QString& folder, const std::atomic<bool>& stop, QList<FileRecord>& records)
{
    records.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stop.load())
        return false;
    if (answeredByWatch(folder)) {
        ++m_toldLooks;
        records = m_last;
        return true;
    }
    const std::shared_ptr<Reading> reading = startRebuildLook(folder, &stop);
    if (!reading)
        return false;
    Look result;
    if (!finishReading(*reading, &stop, result))
        return false;
    takeLook(result);
    m_seen.swap(result.seen);
    m_recordsCurrent = true;
    m_seenCurrent = true;
    records = m_last;
    return true;
}
