// The password change on disk at scale: the digest rewrite over a folder of
// 1 MiB containers (sparse but for their first and last 4 KiB) against two
// references measured on the same files in the same run: the least any
// rewrite must do (open, one 32-byte positioned write, close, and one
// syncfs for the batch), and the least any checked rewrite must do (the
// same, then each header's page dropped and read again from the device,
// in windows of 1024). Every figure includes its sync. Rounds alternate the
// digest so that every round rewrites every container.
//
// digest_rewrite [folder [count [rounds [size]]]]   (default: $TMPDIR or /tmp, 10000, 3, 1048576); a
// size of 8 KiB or less makes containers filled to their size, read whole.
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

off_t g_containerSize = 1 << 20;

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
    // Sparse but for the header's page and the last one, as the rewrite
    // reads both ends of a large container.
    unsigned char tail[8192];
    std::memset(tail, 'q', sizeof tail);
    const off_t tailSize = std::min<off_t>(4096, g_containerSize - off_t(sizeof header));
    const bool ok = ::write(fd, header, sizeof header) == ssize_t(sizeof header)
        && ::pwrite(fd, tail, size_t(tailSize), g_containerSize - tailSize) == ssize_t(tailSize);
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

// The floor of a checked rewrite: the plain rewrite, then one read of each
// header from the device, the reads of a window queued together.
bool checkedRewrite(const std::string& folder, const std::vector<std::string>& names, const std::string& digest)
{
    if (!plainRewrite(folder, names, digest))
        return false;
    constexpr size_t kWindow = 1024;
    int fds[kWindow];
    bool ok = true;
    for (size_t start = 0; start < names.size(); start += kWindow) {
        const size_t end = std::min(names.size(), start + kWindow);
        for (size_t i = start; i < end; ++i) {
            const int fd = ::open((folder + names[i]).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::posix_fadvise(fd, 0, kContainerHeaderSize, POSIX_FADV_WILLNEED);
            }
            fds[i - start] = fd;
        }
        for (size_t i = start; i < end; ++i) {
            char check[32];
            const int fd = fds[i - start];
            ok = ok && fd >= 0 && ::pread(fd, check, sizeof check, kContainerCheckOffset) == ssize_t(sizeof check)
                && std::memcmp(check, digest.data(), sizeof check) == 0;
            if (fd >= 0)
                ::close(fd);
        }
    }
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
    if (argc > 4)
        g_containerSize = std::max<off_t>(kContainerHeaderSize, std::atoll(argv[4]));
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
    std::printf("%d sparse containers of %lld bytes in %s\n", count, static_cast<long long>(g_containerSize),
                folder.c_str());

    std::vector<double> rewriteTimes;
    std::vector<double> plainTimes;
    std::vector<double> checkedTimes;
    int current = 0;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        // Reference first: it writes the digest the files already hold.
        double t0 = now();
        ok = plainRewrite(folder, names, digests[current]);
        plainTimes.push_back(now() - t0);
        t0 = now();
        ok = ok && checkedRewrite(folder, names, digests[current]);
        checkedTimes.push_back(now() - t0);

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
    const double checked = median(checkedTimes) * perThousand;
    std::printf("digest rewrite (list, check, write, sync, look at both ends on the device): %8.2f ms per 1000 "
                "containers\n",
                rewrite);
    std::printf("open + 32-byte pwrite + close, one syncfs (reference):                       %8.2f ms per 1000 "
                "containers\n",
                plain);
    std::printf("the same, then each header read from the device (checked reference):        %8.2f ms per 1000 "
                "containers\n",
                checked);
    std::printf("ratio rewrite / reference: %.2f   rewrite / checked reference: %.2f   (median of %d rounds)\n",
                rewrite / plain, rewrite / checked, rounds);
    return 0;
}
