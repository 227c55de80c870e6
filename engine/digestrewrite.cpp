#include "engine/digestrewrite.h"

#include "engine/containerformat.h"
#include "engine/md5.h"
#include "platform/fdutil.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

using Observer = std::function<void(const std::string&, DigestRewriteOutcome)>;

// The table in use, its null in-place entries filled from the real one.
struct Ops
{
    void* context;
    int (*openRead)(void*, const char*);
    int (*close)(void*, int);
    int (*openReadWrite)(void*, const char*);
    ssize_t (*readAt)(void*, int, void*, size_t, off_t);
    ssize_t (*writeAt)(void*, int, const void*, size_t, off_t);
    int (*syncFileSystem)(void*, int);
    int (*dropCachedPages)(void*, int);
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
            pick(t->openRead, real->openRead),
            pick(t->close, real->close),
            pick(t->openReadWrite, real->openReadWrite),
            pick(t->readAt, real->readAt),
            pick(t->writeAt, real->writeAt),
            pick(t->syncFileSystem, real->syncFileSystem),
            pick(t->dropCachedPages, real->dropCachedPages)};
}

// The mark, the check string and its terminator.
constexpr size_t kProbeSize = kContainerCheckOffset + kContainerCheckLength + 1;

// Bytes read before the end of the file, -1 on an error.
ssize_t readFully(const Ops& f, int fd, unsigned char* buffer, size_t size, off_t offset)
{
    const size_t done = platform::readFullyAt(fd, buffer, size, offset, f.readAt, f.context);
    return done < size && errno != 0 ? -1 : ssize_t(done);
}

bool writeFully(const Ops& f, int fd, const unsigned char* buffer, size_t size, off_t offset)
{
    if (platform::writeFullyAt(fd, buffer, size, offset, f.writeAt, f.context) == size)
        return true;
    if (errno == 0)
        errno = EIO; // a write that took nothing
    return false;
}

enum class CheckString { NotContainer, OldDigest, OtherDigest, Unreadable };

// The old digest a container carries, when it carries one: its index in
// oldDigests.
CheckString readCheckString(const Ops& f, int fd, const std::vector<std::string>& oldDigests, size_t* which)
{
    unsigned char probe[kProbeSize];
    const ssize_t n = readFully(f, fd, probe, sizeof probe, 0);
    if (n < 0)
        return CheckString::Unreadable;
    if (!hasContainerMark(probe, n))
        return CheckString::NotContainer;
    // The check string is read up to its terminator: an old digest and then
    // a zero byte or the end of the file.
    const ssize_t end = kContainerCheckOffset + kContainerCheckLength;
    if (n < end || (n > end && probe[end] != 0))
        return CheckString::OtherDigest;
    for (size_t i = 0; i < oldDigests.size(); ++i) {
        if (sameDigest(reinterpret_cast<const char*>(probe) + kContainerCheckOffset, kContainerCheckLength,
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

enum class Treated { NotContainer, Rewritten, Skipped, Failed };

Treated outcomeOf(CheckString found)
{
    switch (found) {
    case CheckString::NotContainer:
        return Treated::NotContainer;
    case CheckString::OtherDigest:
        return Treated::Skipped;
    default:
        return Treated::Failed;
    }
}

// The check string's 32 characters as fd reads them; empty when they cannot
// be read.
std::string readDigestAt(const Ops& f, int fd)
{
    char digest[kContainerCheckLength];
    if (readFully(f, fd, reinterpret_cast<unsigned char*>(digest), sizeof digest, kContainerCheckOffset)
        != kContainerCheckLength)
        return {};
    return std::string(digest, sizeof digest);
}

bool writeDigest(const Ops& f, int fd, const std::string& oldDigest, const std::string& newDigest)
{
    const auto* fresh = reinterpret_cast<const unsigned char*>(newDigest.data());
    bool ok = writeFully(f, fd, fresh, kContainerCheckLength, kContainerCheckOffset);
    if (ok)
        ok = sameDigest(readDigestAt(f, fd), newDigest);
    if (!ok) {
        // Part of a digest would open with neither password.
        writeFully(f, fd, reinterpret_cast<const unsigned char*>(oldDigest.data()), kContainerCheckLength,
                   kContainerCheckOffset);
    }
    return ok;
}

// The file a digest went to: the look after the sync reads that file and no
// other that has taken its name since.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
};

bool identify(int fd, FileIdentity* identity)
{
    struct stat st;
    if (!platform::statOpenFile(fd, st))
        return false;
    *identity = {st.st_dev, st.st_ino};
    return true;
}

// Writes the new digest through fd, which the caller no longer owns.
Treated rewriteOpen(const Ops& f, int fd, const std::string& oldDigest, const std::string& newDigest, bool* wrote,
                    FileIdentity* identity)
{
    *wrote = true;
    if (!identify(fd, identity) || !writeDigest(f, fd, oldDigest, newDigest)) {
        f.close(f.context, fd);
        return Treated::Failed;
    }
    // A late write error may only show here.
    return f.close(f.context, fd) == 0 ? Treated::Rewritten : Treated::Failed;
}

Treated rewriteOne(const Ops& f, const std::string& path, const std::vector<std::string>& oldDigests,
                   const std::string& newDigest, bool* wrote, FileIdentity* identity)
{
    size_t which = 0;
    const int fd = f.openReadWrite(f.context, path.c_str());
    if (fd >= 0) {
        const CheckString found = readCheckString(f, fd, oldDigests, &which);
        if (found != CheckString::OldDigest) {
            f.close(f.context, fd);
            return outcomeOf(found);
        }
        return rewriteOpen(f, fd, oldDigests[which], newDigest, wrote, identity);
    }
    if (goneOrNotRegular(errno))
        return Treated::NotContainer;
    const bool refused = errno == EACCES;
    // Not writable here: a container under an old digest must still be told
    // apart from the rest, to be named.
    const int readFd = f.openRead(f.context, path.c_str());
    if (readFd < 0)
        return goneOrNotRegular(errno) ? Treated::NotContainer : Treated::Failed;
    const CheckString found = readCheckString(f, readFd, oldDigests, &which);
    Treated result = outcomeOf(found);
    if (found == CheckString::OldDigest && refused) {
        // A read-only container of the user's own gets the owner's write
        // bit for the write, and its mode back after.
        const platform::WriteBitLease lease(readFd);
        if (lease.leased()) {
            const int writeFd = f.openReadWrite(f.context, path.c_str());
            if (writeFd >= 0 && lease.sameFile(writeFd))
                result = rewriteOpen(f, writeFd, oldDigests[which], newDigest, wrote, identity);
            else if (writeFd >= 0)
                f.close(f.context, writeFd);
        }
    }
    f.close(f.context, readFd);
    return result;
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

// Only a regular file that holds at least the mark can be a container.
bool mayBeContainer(int folderFd, const std::string& name)
{
    struct stat st;
    return platform::statEntryAt(folderFd, name.c_str(), st) && S_ISREG(st.st_mode) && st.st_size >= kContainerMarkSize;
}

struct Rewritten
{
    std::string name;
    FileIdentity identity;
};

// Counts what a container came to and tells the observer; a file that is
// no container is not counted.
void record(DigestRewriteReport& report, std::vector<Rewritten>& rewritten, const std::string& name,
            const FileIdentity& identity, Treated treated, const Observer& observer)
{
    DigestRewriteOutcome outcome;
    switch (treated) {
    case Treated::NotContainer:
        return;
    case Treated::Rewritten:
        outcome = DigestRewriteOutcome::Rewritten;
        ++report.rewritten;
        rewritten.push_back({name, identity});
        break;
    case Treated::Skipped:
        outcome = DigestRewriteOutcome::Skipped;
        ++report.skipped;
        break;
    default:
        outcome = DigestRewriteOutcome::Failed;
        ++report.failed;
        report.failedNames.push_back(name);
        break;
    }
    if (observer)
        observer(name, outcome);
}

// What the device holds, once synced: a device may take a write and lose it
// (a fake-capacity stick, some FAT file systems through FUSE) while the page
// cache, which the read-back on the writing descriptor sees, keeps it. So
// each file's cached pages go and a fresh descriptor of the same file reads
// the check string again.
//
// A read from the device waits for it: the files are looked at in windows,
// all of a window's pages dropped (and their reads begun) before the first
// is read, so that the device serves them together.
constexpr size_t kLookWindow = 64;

// A fresh descriptor of the file written, its cached pages dropped; -1 when
// it cannot be had.
int freshLook(const Ops& f, const std::string& path, const FileIdentity& written)
{
    const int fd = f.openRead(f.context, path.c_str());
    if (fd < 0)
        return -1;
    FileIdentity found;
    if (identify(fd, &found) && found.device == written.device && found.inode == written.inode
        && f.dropCachedPages(f.context, fd) == 0)
        return fd;
    f.close(f.context, fd);
    return -1;
}

// One sync for the batch, then a look at each container on the device: a
// container counts as rewritten only once its new digest is there.
void confirmBatch(const Ops& f, int folderFd, const std::string& prefix, const std::vector<Rewritten>& rewritten,
                  const std::string& newDigest, DigestRewriteReport& report, const Observer& observer)
{
    const bool synced = f.syncFileSystem(f.context, folderFd) == 0;
    int fds[kLookWindow];
    for (size_t start = 0; start < rewritten.size(); start += kLookWindow) {
        const size_t end = std::min(rewritten.size(), start + kLookWindow);
        for (size_t i = start; i < end; ++i)
            fds[i - start] = synced ? freshLook(f, prefix + rewritten[i].name, rewritten[i].identity) : -1;
        for (size_t i = start; i < end; ++i) {
            const int fd = fds[i - start];
            const bool onDevice = fd >= 0 && sameDigest(readDigestAt(f, fd), newDigest);
            if (fd >= 0)
                f.close(f.context, fd);
            if (onDevice)
                continue;
            const std::string& name = rewritten[i].name;
            --report.rewritten;
            ++report.failed;
            report.failedNames.push_back(name);
            if (observer)
                observer(name, DigestRewriteOutcome::Failed);
        }
    }
}

} // namespace

bool isDigestText(const std::string& text)
{
    return text.size() == size_t(kContainerCheckLength) && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

DigestRewriteReport rewriteContainerDigests(const std::string& folder, const std::string& oldDigest,
                                            const std::string& newDigest, const CryptFileOps* ops,
                                            const Observer& observer)
{
    return rewriteContainerDigests(folder, std::vector<std::string> {oldDigest}, newDigest, ops, observer);
}

DigestRewriteReport rewriteContainerDigests(const std::string& folder, const std::vector<std::string>& oldDigests,
                                            const std::string& newDigest, const CryptFileOps* ops,
                                            const Observer& observer)
{
    DigestRewriteReport report;
    if (!isDigestText(newDigest) || !std::all_of(oldDigests.begin(), oldDigests.end(), isDigestText))
        return report;
    report.digestsValid = true;
    const std::vector<std::string> olds = digestsToReplace(oldDigests, newDigest);
    if (olds.empty())
        return report;

    platform::FolderLister lister(folder.c_str());
    if (!lister.isOpen()) {
        // No folder holds no container.
        if (errno != ENOENT)
            listingFailed(report, errno);
        return report;
    }
    const std::vector<std::string> names = sortedNames(lister, report);

    const Ops f = withRealDefaults(ops);
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    std::vector<Rewritten> rewritten;
    bool wrote = false;
    for (const std::string& name : names) {
        if (!mayBeContainer(lister.fd(), name))
            continue;
        FileIdentity identity;
        const Treated treated = rewriteOne(f, prefix + name, olds, newDigest, &wrote, &identity);
        record(report, rewritten, name, identity, treated, observer);
    }
    if (wrote)
        confirmBatch(f, lister.fd(), prefix, rewritten, newDigest, report, observer);
    return report;
}
