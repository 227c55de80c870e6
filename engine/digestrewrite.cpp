#include "engine/digestrewrite.h"

#include "engine/containerformat.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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
            pick(t->syncFileSystem, real->syncFileSystem)};
}

// The mark, the check string and its terminator.
constexpr size_t kProbeSize = CONTAINER_CHECK_OFFSET + CONTAINER_CHECK_LENGTH + 1;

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
    const ssize_t end = CONTAINER_CHECK_OFFSET + CONTAINER_CHECK_LENGTH;
    if (n < end || (n > end && probe[end] != 0))
        return CheckString::OtherDigest;
    for (size_t i = 0; i < oldDigests.size(); ++i) {
        if (std::memcmp(probe + CONTAINER_CHECK_OFFSET, oldDigests[i].data(), CONTAINER_CHECK_LENGTH) == 0) {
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

bool writeDigest(const Ops& f, int fd, const std::string& oldDigest, const std::string& newDigest)
{
    const auto* fresh = reinterpret_cast<const unsigned char*>(newDigest.data());
    bool ok = writeFully(f, fd, fresh, CONTAINER_CHECK_LENGTH, CONTAINER_CHECK_OFFSET);
    if (ok) {
        unsigned char back[CONTAINER_CHECK_LENGTH];
        ok = readFully(f, fd, back, sizeof back, CONTAINER_CHECK_OFFSET) == CONTAINER_CHECK_LENGTH
            && std::memcmp(back, fresh, sizeof back) == 0;
    }
    if (!ok) {
        // Part of a digest would open with neither password.
        writeFully(f, fd, reinterpret_cast<const unsigned char*>(oldDigest.data()), CONTAINER_CHECK_LENGTH,
                   CONTAINER_CHECK_OFFSET);
    }
    return ok;
}

// Writes the new digest through fd, which the caller no longer owns.
Treated rewriteOpen(const Ops& f, int fd, const std::string& oldDigest, const std::string& newDigest, bool* wrote)
{
    *wrote = true;
    if (!writeDigest(f, fd, oldDigest, newDigest)) {
        f.close(f.context, fd);
        return Treated::Failed;
    }
    // A late write error may only show here.
    return f.close(f.context, fd) == 0 ? Treated::Rewritten : Treated::Failed;
}

Treated rewriteOne(const Ops& f, const std::string& path, const std::vector<std::string>& oldDigests,
                   const std::string& newDigest, bool* wrote)
{
    size_t which = 0;
    const int fd = f.openReadWrite(f.context, path.c_str());
    if (fd >= 0) {
        const CheckString found = readCheckString(f, fd, oldDigests, &which);
        if (found != CheckString::OldDigest) {
            f.close(f.context, fd);
            return outcomeOf(found);
        }
        return rewriteOpen(f, fd, oldDigests[which], newDigest, wrote);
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
                result = rewriteOpen(f, writeFd, oldDigests[which], newDigest, wrote);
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
    return platform::statEntryAt(folderFd, name.c_str(), st) && S_ISREG(st.st_mode)
        && st.st_size >= CONTAINER_MARK_SIZE;
}

// Counts what a container came to and tells the observer; a file that is
// no container is not counted.
void record(DigestRewriteReport& report, std::vector<std::string>& rewrittenNames, const std::string& name,
            Treated treated, const Observer& observer)
{
    DigestRewriteOutcome outcome;
    switch (treated) {
    case Treated::NotContainer:
        return;
    case Treated::Rewritten:
        outcome = DigestRewriteOutcome::Rewritten;
        ++report.rewritten;
        rewrittenNames.push_back(name);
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

// One sync for the batch: a container counts as rewritten only once its
// new digest is on the drive.
void syncBatch(const Ops& f, int folderFd, const std::vector<std::string>& rewrittenNames, DigestRewriteReport& report,
               const Observer& observer)
{
    if (f.syncFileSystem(f.context, folderFd) == 0)
        return;
    for (const std::string& name : rewrittenNames) {
        report.failedNames.push_back(name);
        if (observer)
            observer(name, DigestRewriteOutcome::Failed);
    }
    report.failed += report.rewritten;
    report.rewritten = 0;
}

} // namespace

bool isDigestText(const std::string& text)
{
    return text.size() == size_t(CONTAINER_CHECK_LENGTH) && std::all_of(text.begin(), text.end(), [](char c) {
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
    std::vector<std::string> rewrittenNames;
    bool wrote = false;
    for (const std::string& name : names) {
        if (mayBeContainer(lister.fd(), name))
            record(report, rewrittenNames, name, rewriteOne(f, prefix + name, olds, newDigest, &wrote), observer);
    }
    if (wrote)
        syncBatch(f, lister.fd(), rewrittenNames, report, observer);
    return report;
}
