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
    Rewritten, // carries the new digest, durably
    Skipped,   // a container under another check string, left alone
    Failed,    // may still carry the old digest: named to the user
};

struct DigestRewriteReport
{
    // False: a digest was not 32 upper-case hexadecimal characters and
    // nothing was looked at. Old digests equal to the new one count as done.
    bool digestsValid = false;
    // False: the folder exists but could not be listed (errno in folderError).
    bool folderListed = true;
    int folderError = 0;
    int rewritten = 0;
    int skipped = 0;
    int failed = 0;
    // File names (not paths), in the order they were treated.
    std::vector<std::string> failedNames;

    bool complete() const { return digestsValid && folderListed && failed == 0; }
};

// True for exactly 32 characters from 0-9 and A-F.
bool isDigestText(const std::string& text);

// Treats the regular files directly in folder (dot-names included, the
// program's temporaries and anything reached through a link excluded) that
// carry the container mark. One whose check string is exactly one of
// oldDigests gets newDigest at bytes 128..159 and nothing else changes (a
// read-only one of the user's own gets the owner's write bit for the write,
// then its mode back); the write is read
// back, and one sync of the file system follows the loop (when it fails,
// every container of the batch counts as failed). After the sync each
// rewritten container's cached pages are dropped and its check string read
// again through a fresh descriptor: one that does not hold the new digest
// counts as failed. A write that fails part way puts the old digest back
// where it can. ops null: the real files; a
// table whose in-place entries are null gets the real ones. observer, when
// set, hears each container as it is decided (a failed sync or a look after
// it that misses the new digest is told again for each container concerned).
DigestRewriteReport
rewriteContainerDigests(const std::string& folder, const std::vector<std::string>& oldDigests,
                        const std::string& newDigest, const CryptFileOps* ops = nullptr,
                        const std::function<void(const std::string& name, DigestRewriteOutcome)>& observer = {});
// The same for one old digest.
DigestRewriteReport
rewriteContainerDigests(const std::string& folder, const std::string& oldDigest, const std::string& newDigest,
                        const CryptFileOps* ops = nullptr,
                        const std::function<void(const std::string& name, DigestRewriteOutcome)>& observer = {});
