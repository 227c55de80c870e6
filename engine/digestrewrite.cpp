#include "engine/digestrewrite.h"

#include "engine/containerformat.h"
#include "engine/md5.h"
#include "platform/fdutil.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// The table in use, its null in-place entries filled from the real one.
struct Ops
{
    void* context;
    int (*openReadAt)(void*, int, const char*, struct stat*);
    int (*openReadWriteAt)(void*, int, const char*, struct stat*);
    int (*close)(void*, int);
    ssize_t (*readAt)(void*, int, void*, size_t, off_t);
    ssize_t (*writeAt)(void*, int, const void*, size_t, off_t);
    int (*syncFileSystem)(void*, int);
    int (*readAhead)(void*, int, off_t, off_t);
    int (*dropCachedPages)(void*, int, off_t, off_t);
};

template <typename F>
F pick(F chosen, F real)
{
    return chosen ? chosen : real;
}

Ops withRealDefaults(const CryptFileOps* ops)
{
    const CryptFileOps* real = realCryptFileOps();
    const CryptFileOps* t = ops ? ops : real;
    return {t->context,
            pick(t->openReadAt, real->openReadAt),
            pick(t->openReadWriteAt, real->openReadWriteAt),
            pick(t->close, real->close),
            pick(t->readAt, real->readAt),
            pick(t->writeAt, real->writeAt),
            pick(t->syncFileSystem, real->syncFileSystem),
            pick(t->readAhead, real->readAhead),
            pick(t->dropCachedPages, real->dropCachedPages)};
}

constexpr off_t kEnd = kDigestRewriteEndBytes;

// The bytes of a file of size that a rewrite keeps and compares: the whole
// file when small, else its first and last kEnd, in that order.
size_t headLength(off_t size)
{
    return size_t(size <= 2 * kEnd ? size : kEnd);
}

bool hasTail(off_t size)
{
    return size > 2 * kEnd;
}

bool readAll(const Ops& f, int fd, unsigned char* buffer, size_t size, off_t offset)
{
    if (platform::readFullyAt(fd, buffer, size, offset, f.readAt, f.context) == size)
        return true;
    if (errno == 0)
        errno = ESTALE; // shorter than when it was opened
    return false;
}

bool writeAll(const Ops& f, int fd, const unsigned char* buffer, size_t size, off_t offset)
{
    if (platform::writeFullyAt(fd, buffer, size, offset, f.writeAt, f.context) == size)
        return true;
    if (errno == 0)
        errno = EIO; // a write that took nothing
    return false;
}

// How many bytes of a file of size are kept.
size_t keptLength(off_t size)
{
    return headLength(size) + (hasTail(size) ? size_t(kEnd) : 0);
}

// The kept bytes of a file of size, read through fd into bytes
// (keptLength). False with errno.
bool readKept(const Ops& f, int fd, off_t size, unsigned char* bytes)
{
    const size_t head = headLength(size);
    return readAll(f, fd, bytes, head, 0)
        && (!hasTail(size) || readAll(f, fd, bytes + head, size_t(kEnd), size - kEnd));
}

// Writes kept bytes back where they were read.
bool writeKept(const Ops& f, int fd, off_t size, const unsigned char* bytes)
{
    const size_t head = headLength(size);
    return writeAll(f, fd, bytes, head, 0)
        && (!hasTail(size) || writeAll(f, fd, bytes + head, size_t(kEnd), size - kEnd));
}

constexpr size_t kCheckFrom = kContainerCheckOffset;
constexpr size_t kCheckTo = kContainerCheckOffset + kContainerCheckLength;

// True when the n kept bytes a and b differ outside the check string.
bool differOutsideCheckString(const unsigned char* a, const unsigned char* b, size_t n)
{
    const size_t from = std::min(n, kCheckFrom);
    const size_t to = std::min(n, kCheckTo);
    return std::memcmp(a, b, from) != 0 || std::memcmp(a + to, b + to, n - to) != 0;
}

enum class CheckString { NotContainer, OldDigest, OtherDigest };

// What the first n bytes of a file say; for an old digest its index in
// oldDigests.
CheckString checkStringOf(const unsigned char* head, size_t n, const std::vector<std::string>& oldDigests,
                          size_t* which)
{
    if (!hasContainerMark(head, std::int64_t(n)))
        return CheckString::NotContainer;
    // The check string is read up to its terminator: an old digest and then
    // a zero byte or the end of the file.
    const size_t end = kContainerCheckOffset + kContainerCheckLength;
    if (n < end || (n > end && head[end] != 0))
        return CheckString::OtherDigest;
    for (size_t i = 0; i < oldDigests.size(); ++i) {
        if (sameDigest(reinterpret_cast<const char*>(head) + kContainerCheckOffset, kContainerCheckLength,
                       oldDigests[i].data(), oldDigests[i].size())) {
            *which = i;
            return CheckString::OldDigest;
        }
    }
    return CheckString::OtherDigest;
}

// Gone, or no longer a regular file, since the folder was listed.
bool goneOrNotRegular(int error)
{
    return error == ENOENT || error == ELOOP || error == EISDIR || error == EINVAL;
}

// A descriptor of name for writing it, opened for one write alone (some
// drivers put a write made after a read on the same descriptor elsewhere in
// a small file), of the file open as readFd and no other. A read-only
// container of the user's own gets the owner's write bit through lease. -1
// when it cannot be had.
int openForOneWrite(const Ops& f, int folderFd, const std::string& name, int readFd, const struct stat& read,
                    std::optional<platform::WriteBitLease>& lease)
{
    struct stat st = {};
    int fd = f.openReadWriteAt(f.context, folderFd, name.c_str(), &st);
    if (fd < 0 && errno == EACCES) {
        lease.emplace(readFd);
        if (lease->leased())
            fd = f.openReadWriteAt(f.context, folderFd, name.c_str(), &st);
    }
    if (fd >= 0 && !platform::sameInode(st, read)) {
        f.close(f.context, fd); // another file has taken the name
        return -1;
    }
    return fd;
}

// Writes the new digest; a write that fails part way puts the old one back
// where it can (part of a digest would open with neither password).
bool writeDigest(const Ops& f, int folderFd, const std::string& name, int readFd, const struct stat& st,
                 const std::string& oldDigest, const std::string& newDigest)
{
    std::optional<platform::WriteBitLease> lease;
    const int fd = openForOneWrite(f, folderFd, name, readFd, st, lease);
    if (fd < 0)
        return false;
    bool ok = writeAll(f, fd, reinterpret_cast<const unsigned char*>(newDigest.data()), kContainerCheckLength,
                       kContainerCheckOffset);
    if (!ok) {
        writeAll(f, fd, reinterpret_cast<const unsigned char*>(oldDigest.data()), kContainerCheckLength,
                 kContainerCheckOffset);
    }
    // A late write error may only show here.
    return f.close(f.context, fd) == 0 && ok;
}

// The old digests a container may still carry: each once, and not the new
// one (a container already under it is done).
std::vector<std::string> digestsToReplace(const std::vector<std::string>& oldDigests, const std::string& newDigest)
{
    std::vector<std::string> olds;
    for (const std::string& digest : oldDigests) {
        if (digest != newDigest && std::find(olds.begin(), olds.end(), digest) == olds.end())
            olds.push_back(digest);
    }
    return olds;
}

void listingFailed(DigestRewriteReport& report, int error)
{
    report.folderListed = false;
    report.folderError = error;
}

// The folder's entries in name order; a listing cut short is reported.
std::vector<std::string> sortedNames(platform::FolderLister& lister, DigestRewriteReport& report)
{
    std::vector<std::string> names;
    const char* entryName = nullptr;
    unsigned char type = 0;
    ino_t inode = 0;
    while (lister.next(entryName, type, inode))
        names.push_back(entryName);
    if (errno != 0)
        listingFailed(report, errno);
    std::sort(names.begin(), names.end());
    return names;
}

// A container written in the running batch; the bytes it held are at
// offset in the batch's store.
struct Written
{
    std::string name;
    struct stat st;
    size_t offset;
};

// A read from the device waits for it: the looks go in windows, all of a
// window's fresh descriptors opened and their pages dropped (their reads
// begun) before the first is read, so that the device serves them
// together. The program's other descriptors must fit beside them.
constexpr size_t kMostPerWindow = 1024;
constexpr size_t kFewestPerWindow = 16;

size_t windowSize()
{
    return std::clamp(platform::descriptorLimit() / 4, kFewestPerWindow, kMostPerWindow);
}

// The containers go in batches of two windows: each batch is written,
// synced once (a sync is of the whole file system: as few as can be), then
// looked at. Each container of a batch keeps at most twice kEnd bytes.
constexpr size_t kWindowsPerBatch = 2;

// A file of the folder opened for its first read.
struct Opened
{
    const std::string* name;
    int fd;
    struct stat st;
};

class Rewrite
{
public:
    Rewrite(const Ops& f, int folderFd, const std::vector<std::string>& olds, const std::string& newDigest,
            DigestRewriteReport& report, const DigestRewriteObserver& observer)
        : m_f(f)
        , m_folderFd(folderFd)
        , m_olds(olds)
        , m_newDigest(newDigest)
        , m_report(report)
        , m_observer(observer)
        , m_window(windowSize())
        , m_perBatch(kWindowsPerBatch * m_window)
        // Uninitialised: only the pages used are ever touched, and they are
        // used again by each batch.
        , m_kept(new unsigned char[m_perBatch * 2 * size_t(kEnd)])
        , m_found(new unsigned char[2 * size_t(kEnd)])
    {
    }

    // The names go in windows: each window's files are opened and their
    // kept bytes asked for before the first is read.
    void run(const std::vector<std::string>& names)
    {
        std::vector<Opened> window;
        for (size_t start = 0; start < names.size(); start += m_window) {
            const size_t end = std::min(names.size(), start + m_window);
            window.clear();
            for (size_t i = start; i < end; ++i) {
                Opened opened {&names[i], -1, {}};
                opened.fd = m_f.openReadAt(m_f.context, m_folderFd, names[i].c_str(), &opened.st);
                if (opened.fd < 0 && !goneOrNotRegular(errno))
                    record(names[i], DigestRewriteOutcome::Failed);
                if (opened.fd < 0)
                    continue;
                // Only a file that holds at least the mark can be a container.
                if (opened.st.st_size < kContainerMarkSize) {
                    m_f.close(m_f.context, opened.fd);
                    continue;
                }
                m_f.readAhead(m_f.context, opened.fd, opened.st.st_size, kEnd);
                window.push_back(opened);
            }
            for (const Opened& opened : window) {
                if (m_batch.size() == m_perBatch)
                    confirmBatch();
                treat(*opened.name, opened.fd, opened.st);
            }
        }
        if (!m_batch.empty())
            confirmBatch();
    }

private:
    void record(const std::string& name, DigestRewriteOutcome outcome)
    {
        if (outcome == DigestRewriteOutcome::Rewritten) {
            ++m_report.rewritten;
        } else if (outcome == DigestRewriteOutcome::Skipped) {
            ++m_report.skipped;
        } else {
            ++m_report.failed;
            m_report.failedNames.push_back(name);
        }
        if (m_observer)
            m_observer(name, outcome);
    }

    // Reads the container open as fd (which goes), and writes it unless the
    // rewrite has stopped; a container written joins the batch.
    void treat(const std::string& name, int fd, const struct stat& st)
    {
        const auto decided = [&](std::optional<DigestRewriteOutcome> outcome) {
            m_f.close(m_f.context, fd);
            if (outcome)
                record(name, *outcome);
        };
        unsigned char* before = m_kept.get() + m_keptUsed;
        if (!readKept(m_f, fd, st.st_size, before))
            return decided(DigestRewriteOutcome::Failed);
        size_t which = 0;
        switch (checkStringOf(before, headLength(st.st_size), m_olds, &which)) {
        case CheckString::NotContainer:
            return decided(std::nullopt);
        case CheckString::OtherDigest:
            return decided(DigestRewriteOutcome::Skipped);
        case CheckString::OldDigest:
            break;
        }
        if (m_report.stopped)
            return decided(DigestRewriteOutcome::NotTried);
        if (!writeDigest(m_f, m_folderFd, name, fd, st, m_olds[which], m_newDigest))
            return decided(DigestRewriteOutcome::Failed);
        decided(std::nullopt);
        m_batch.push_back({name, st, m_keptUsed});
        m_keptUsed += keptLength(st.st_size);
    }

    // A fresh descriptor of the file written, its cached pages dropped and
    // its kept bytes asked for; -1 when it cannot be had. Some drivers serve
    // a second read on one descriptor of a small file wrongly: a look never
    // reuses one.
    int freshLook(const Written& w)
    {
        struct stat st = {};
        const int fd = m_f.openReadAt(m_f.context, m_folderFd, w.name.c_str(), &st);
        if (fd < 0)
            return -1;
        if (platform::sameInode(st, w.st) && st.st_size == w.st.st_size
            && m_f.dropCachedPages(m_f.context, fd, st.st_size, kEnd) == 0)
            return fd;
        m_f.close(m_f.context, fd);
        return -1;
    }

    // Puts back the bytes a container held before its write, through a
    // descriptor opened for that alone; true once the drive holds them.
    bool putBack(const Written& w, int lookFd)
    {
        std::optional<platform::WriteBitLease> lease;
        const int fd = openForOneWrite(m_f, m_folderFd, w.name, lookFd, w.st, lease);
        if (fd < 0)
            return false;
        const unsigned char* before = m_kept.get() + w.offset;
        const bool written = writeKept(m_f, fd, w.st.st_size, before) && m_f.syncFileSystem(m_f.context, fd) == 0;
        if (m_f.close(m_f.context, fd) != 0 || !written)
            return false;
        const int again = freshLook(w);
        const size_t n = keptLength(w.st.st_size);
        const bool asBefore = again >= 0 && readKept(m_f, again, w.st.st_size, m_found.get())
            && std::memcmp(m_found.get(), before, n) == 0;
        if (again >= 0)
            m_f.close(m_f.context, again);
        return asBefore;
    }

    // What the drive holds of a written container, once synced: a device may
    // take a write and lose it (a fake-capacity stick) while the page cache,
    // which any read before the sync sees, keeps it; a driver may put it
    // elsewhere in the file.
    DigestRewriteOutcome look(const Written& w, int fd)
    {
        unsigned char* found = m_found.get();
        if (fd < 0 || !readKept(m_f, fd, w.st.st_size, found))
            return DigestRewriteOutcome::NotOnDrive;
        const unsigned char* before = m_kept.get() + w.offset;
        const size_t n = keptLength(w.st.st_size);
        const bool misplaced = differOutsideCheckString(found, before, n);
        if (!misplaced && std::memcmp(found + kCheckFrom, m_newDigest.data(), kContainerCheckLength) == 0)
            return DigestRewriteOutcome::Rewritten;
        if (misplaced)
            m_report.stopped = true;
        if (std::memcmp(found, before, n) != 0 && !putBack(w, fd))
            return DigestRewriteOutcome::NotPutBack;
        return misplaced ? DigestRewriteOutcome::Misplaced : DigestRewriteOutcome::NotOnDrive;
    }

    // One sync for the batch, then a look at each container on the drive: a
    // container counts as rewritten only once its new digest is there and
    // nothing else has changed.
    void confirmBatch()
    {
        const bool synced = m_f.syncFileSystem(m_f.context, m_folderFd) == 0;
        if (!synced)
            m_report.stopped = true;
        std::vector<int> fds(m_window, -1);
        for (size_t start = 0; start < m_batch.size(); start += m_window) {
            const size_t end = std::min(m_batch.size(), start + m_window);
            for (size_t i = start; synced && i < end; ++i)
                fds[i - start] = freshLook(m_batch[i]);
            for (size_t i = start; i < end; ++i) {
                const int fd = fds[i - start];
                const DigestRewriteOutcome outcome = synced ? look(m_batch[i], fd) : DigestRewriteOutcome::NotSynced;
                if (fd >= 0)
                    m_f.close(m_f.context, fd);
                fds[i - start] = -1;
                record(m_batch[i].name, outcome);
            }
        }
        m_batch.clear();
        m_keptUsed = 0;
    }

    const Ops& m_f;
    int m_folderFd;
    const std::vector<std::string>& m_olds;
    const std::string& m_newDigest;
    DigestRewriteReport& m_report;
    const DigestRewriteObserver& m_observer;
    const size_t m_window;
    const size_t m_perBatch;
    std::unique_ptr<unsigned char[]> m_kept; // what each container of the batch held
    size_t m_keptUsed = 0;
    std::unique_ptr<unsigned char[]> m_found; // what the drive holds of one
    std::vector<Written> m_batch;
};

// The digests checked; the old ones that may still stand in a container.
bool checkDigests(const std::vector<std::string>& oldDigests, const std::string& newDigest, DigestRewriteReport& report,
                  std::vector<std::string>& olds)
{
    if (!isDigestText(newDigest) || !std::all_of(oldDigests.begin(), oldDigests.end(), isDigestText))
        return false;
    report.digestsValid = true;
    olds = digestsToReplace(oldDigests, newDigest);
    return true;
}

} // namespace

bool isDigestText(const std::string& text)
{
    return text.size() == size_t(kContainerCheckLength) && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

DigestRewriteReport rewriteContainerDigestsAt(int folderFd, const std::vector<std::string>& oldDigests,
                                              const std::string& newDigest, const CryptFileOps* ops,
                                              const DigestRewriteObserver& observer)
{
    DigestRewriteReport report;
    std::vector<std::string> olds;
    if (!checkDigests(oldDigests, newDigest, report, olds) || olds.empty())
        return report;
    // Listed through a descriptor of its own, reached from the folder's:
    // no path is resolved again.
    platform::FolderLister lister(platform::openFolderAgain(folderFd));
    if (!lister.isOpen()) {
        listingFailed(report, errno ? errno : EBADF);
        return report;
    }
    const std::vector<std::string> names = sortedNames(lister, report);
    const Ops f = withRealDefaults(ops);
    Rewrite(f, lister.fd(), olds, newDigest, report, observer).run(names);
    return report;
}

DigestRewriteReport rewriteContainerDigests(const std::string& folder, const std::vector<std::string>& oldDigests,
                                            const std::string& newDigest, const CryptFileOps* ops,
                                            const DigestRewriteObserver& observer)
{
    DigestRewriteReport report;
    std::vector<std::string> olds;
    if (!checkDigests(oldDigests, newDigest, report, olds) || olds.empty())
        return report;
    const platform::FileDescriptor fd = platform::openFolder(folder.c_str());
    if (!fd) {
        // No folder holds no container.
        if (errno != ENOENT)
            listingFailed(report, errno);
        return report;
    }
    return rewriteContainerDigestsAt(fd.get(), oldDigests, newDigest, ops, observer);
}

DigestRewriteReport rewriteContainerDigests(const std::string& folder, const std::string& oldDigest,
                                            const std::string& newDigest, const CryptFileOps* ops,
                                            const DigestRewriteObserver& observer)
{
    return rewriteContainerDigests(folder, std::vector<std::string> {oldDigest}, newDigest, ops, observer);
}
