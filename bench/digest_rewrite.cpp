// The password change on disk at scale: the digest rewrite over a folder of
// sparse 1 MiB containers against the least any rewrite must do to the same
// files in the same run (open, one 32-byte positioned write, close, and one
// syncfs for the batch). Both figures include their sync; the rewrite's
// also its look at each header on the device after the sync. Rounds
// alternate the digest so that every round rewrites every container.
//
// digest_rewrite [folder [count [rounds]]]   (default: $TMPDIR or /tmp, 10000, 3)
#include "engine/containerformat.h"
#include "engine/digestrewrite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr off_t kContainerSize = 1 << 20;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string digestOf(const char* password)
{
    char out[33];
    passwordCheckDigest(password, out);
    return std::string(out, 32);
}

bool makeContainer(const std::string& path, const std::string& digest)
{
    unsigned char header[kContainerHeaderSize] = {};
    ContainerHeader fields;
    fields.cipherId = 9;
    std::memcpy(fields.checkString, digest.data(), 32);
    encodeContainerHeader(fields, header);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Sparse: only the header's page takes room.
    const bool ok =
        ::write(fd, header, sizeof header) == ssize_t(sizeof header) && ::ftruncate(fd, kContainerSize) == 0;
    return ::close(fd) == 0 && ok;
}

// The reference: what any in-place rewrite of these files costs at least.
bool plainRewrite(const std::string& folder, const std::vector<std::string>& names, const std::string& digest)
{
    for (const std::string& name : names) {
        const int fd = ::open((folder + name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 || ::pwrite(fd, digest.data(), 32, kContainerCheckOffset) != 32) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = dir >= 0 && ::syncfs(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    return ok;
}

void removeAll(const std::string& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        ::unlink((folder + name).c_str());
    ::rmdir(folder.c_str());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::string folder = base + "/digest-rewrite-XXXXXX";
    if (!::mkdtemp(&folder[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    folder += '/';

    const std::string digests[2] = {digestOf("first password 1"), digestOf("second password 2")};
    std::vector<std::string> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "file%05d.bin.quorl", i);
        names.emplace_back(name);
        if (!makeContainer(folder + name, digests[0])) {
            std::perror("creating containers");
            removeAll(folder, names);
            return 1;
        }
    }
    std::printf("%d sparse containers of %lld bytes in %s\n", count, static_cast<long long>(kContainerSize),
                folder.c_str());

    std::vector<double> rewriteTimes;
    std::vector<double> plainTimes;
    int current = 0;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        // Reference first: it writes the digest the files already hold.
        double t0 = now();
        ok = plainRewrite(folder, names, digests[current]);
        plainTimes.push_back(now() - t0);

        const int next = 1 - current;
        t0 = now();
        const DigestRewriteReport report = rewriteContainerDigests(folder, digests[current], digests[next]);
        rewriteTimes.push_back(now() - t0);
        if (!report.complete() || report.rewritten != count) {
            std::fprintf(stderr, "round %d: %d rewritten, %d skipped, %d failed\n", round, report.rewritten,
                         report.skipped, report.failed);
            ok = false;
        }
        current = next;
    }
    removeAll(folder, names);
    if (!ok)
        return 1;

    const double perThousand = 1000.0 / count * 1000.0; // seconds -> ms per thousand
    const double rewrite = median(rewriteTimes) * perThousand;
    const double plain = median(plainTimes) * perThousand;
    std::printf("digest rewrite (list, check, write, read back, one syncfs, look on the device): %8.2f ms per 1000 "
                "containers\n",
                rewrite);
    std::printf("open + 32-byte pwrite + close, one syncfs (reference):                         %8.2f ms per 1000 "
                "containers\n",
                plain);
    std::printf("ratio rewrite / reference: %.2f   (median of %d rounds)\n", rewrite / plain, rounds);
    return 0;
}
