#pragma once
// A password change on disk: the check string of every container of one
// folder that carries the old digest is overwritten with the new one, in
// place. Nothing is re-enciphered: the block keys do not depend on the
// password. Plain C++.
#include "engine/cryptfileops.h"

#include <functional>
#include <string>
#include <vector>

enum class DigestRewriteOutcome {
    Rewritten,  // carries the new digest on the drive
    Skipped,    // a container under another check string, left alone
    Failed,     // could not be written: still on an old digest
    NotOnDrive, // written, then not found on the drive (put back where partly there)
    Misplaced,  // written, then found elsewhere in the file on the drive: put back as it was
    NotPutBack, // as Misplaced, but putting it back failed too
    NotSynced,  // written, then the drive could not be synced
    NotTried,   // under an old digest, not written: the rewrite had stopped
};

// Every outcome but Rewritten and Skipped counts as failed and is named.
inline bool isDigestRewriteFailure(DigestRewriteOutcome outcome)
{
    return outcome != DigestRewriteOutcome::Rewritten && outcome != DigestRewriteOutcome::Skipped;
}

struct DigestRewriteReport
{
    // False: a digest was not 32 upper-case hexadecimal characters and
    // nothing was looked at. Old digests equal to the new one count as done.
    bool digestsValid = false;
    // False: the folder exists but could not be listed (errno in folderError).
    bool folderListed = true;
    int folderError = 0;
    // True: the drive changed bytes outside a check string (or could not
    // be synced), so nothing was written after that batch.
    bool stopped = false;
    int rewritten = 0;
    int skipped = 0;
    int failed = 0;
    // File names (not paths), in the order they were decided.
    std::vector<std::string> failedNames;

    bool complete() const { return digestsValid && folderListed && failed == 0; }
};

// True for exactly 32 characters from 0-9 and A-F.
bool isDigestText(const std::string& text);

using DigestRewriteObserver = std::function<void(const std::string& name, DigestRewriteOutcome)>;

// Bytes kept from each end of a container before its write and compared
// after it (all of a file of up to twice as many).
constexpr int kDigestRewriteEndBytes = 4096;

// Treats the regular files directly in the folder open as folderFd (not
// taken over; dot-names included, the program's temporaries and anything
// reached through a link excluded) that carry the container mark. One whose
// check string is exactly one of oldDigests gets newDigest at bytes
// 128..159 and nothing else changes (a read-only one of the user's own gets
// the owner's write bit for the write, then its mode back).
//
// Each is read (the whole file when small, else its first and last 4 KiB)
// and written through a descriptor opened for that write alone. The
// containers go in batches (bounded by the descriptor limit): one sync of
// the file system follows a batch, then each one is opened afresh, its
// cached pages dropped and the same bytes read again from the drive. One
// that does not read as before with the new digest counts as failed and is
// put back as it was read; when bytes outside its check string changed, or
// the sync failed, no later batch is written (the rest are only looked at).
// ops null: the real files; a table whose in-place entries are null gets
// the real ones. observer, when set, hears each container once, when it is
// decided.
DigestRewriteReport rewriteContainerDigestsAt(int folderFd, const std::vector<std::string>& oldDigests,
                                              const std::string& newDigest, const CryptFileOps* ops = nullptr,
                                              const DigestRewriteObserver& observer = {});
// The same for the folder at path; no folder there holds no container.
DigestRewriteReport rewriteContainerDigests(const std::string& folder, const std::vector<std::string>& oldDigests,
                                            const std::string& newDigest, const CryptFileOps* ops = nullptr,
                                            const DigestRewriteObserver& observer = {});
// The same for one old digest.
DigestRewriteReport rewriteContainerDigests(const std::string& folder, const std::string& oldDigest,
                                            const std::string& newDigest, const CryptFileOps* ops = nullptr,
                                            const DigestRewriteObserver& observer = {});
