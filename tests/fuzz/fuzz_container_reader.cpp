// libFuzzer target over the container reader: any bytes offered as a
// container either decrypt, or fail leaving the container as it was and no
// output of any kind behind.
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "engine/cryptfileops.h"
#include "platform/partialfile.h"

#include <cstdint>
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

// The password of the seed corpus.
const char kPassword[] = "fuzz";

std::string g_folder;

// Registered with atexit: unlinks each entry one level deep, skipping "." and "..", then removes
// the folder itself.
void removeFolder()
{
    if (g_folder.empty())
        return;
    if (DIR* dir = ::opendir(g_folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlink((g_folder + "/" + entry->d_name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(g_folder.c_str());
}

// Creates the folder on first call, under $TMPDIR, or under /tmp when that is unset or empty.
// mkdtemp fills the XXXXXX in place, hence the writable buffer. A failure aborts, since no later
// check could mean anything without the folder.
const std::string& folder()
{
    if (g_folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorl-fuzz-XXXXXX";
        if (!::mkdtemp(&pattern[0]))
            std::abort();
        g_folder = pattern;
        std::atexit(removeFolder);
    }
    return g_folder;
}

// The names left in the folder, in readdir order; empty when the folder cannot be opened.
std::vector<std::string> entries()
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder().c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// Reads the file in 64 KiB chunks; a file that cannot be opened gives an empty vector, the same as
// an empty file.
std::vector<unsigned char> readAll(const std::string& path)
{
    std::vector<unsigned char> data;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return data;
    unsigned char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        data.insert(data.end(), buf, buf + n);
    ::close(fd);
    return data;
}

// Aborting makes libFuzzer keep the input that broke the rule.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

// Durability is not what is fuzzed here: commit without the fsyncs.
int commitWithoutSync(void*, int fd, const std::string& partialPath, const char* destPath)
{
    ::close(fd);
    return platform::renameNoReplace(partialPath.c_str(), destPath);
}

} // namespace

// Writes each input over c.quorl, runs a decrypt job into c, then checks the folder. Success must
// leave only c, of the size the input implies. Failure must leave only c.quorl, byte for byte, and
// report CRYPT_ERR_NOT_CONTAINER exactly when isContainerFile rejected the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string source = folder() + "/c.quorl";
    std::string dest = folder() + "/c";
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An empty input writes nothing but still leaves an empty c.quorl, truncated from the previous
    // run.
    check(fd >= 0 && (size == 0 || ::write(fd, data, size) == ssize_t(size)), "writing the input");
    ::close(fd);

    // The header is decoded only when the input is at least that long, and the result is
    // discarded, so this drives the decoder alone.
    if (size >= kContainerHeaderSize) {
        ContainerHeader header;
        decodeContainerHeader(data, &header);
    }
    // Zero-padded so matchFileType always gets a full probe, even from a shorter input.
    unsigned char probe[kFileTypeProbeSize] = {};
    std::memcpy(probe, data, size < sizeof probe ? size : sizeof probe);
    matchFileType(probe);
    const bool marked = isContainerFile(source.c_str()) == CRYPT_OK;

    // Built once per process: the real operations, with only commitOutput swapped.
    static const CryptFileOps ops = [] {
        CryptFileOps o = *realCryptFileOps();
        o.commitOutput = commitWithoutSync;
        return o;
    }();
    std::string password = kPassword;
    CryptJob job;
    job.operation = QRLP_DECRYPT;
    job.password = &password[0];
    job.sourcePath = &source[0];
    job.destPath = &dest[0];
    job.progressOn = 1;
    job.progressFn = jobProgressNoop;
    job.fileOps = &ops;
    const int rc = processContainerJob(&job, int(source.size()), int(dest.size()), nullptr, nullptr);

    const std::vector<std::string> names = entries();
    if (rc == CRYPT_OK) {
        check(marked, "a file without the mark decrypted");
        check(names.size() == 1 && names[0] == "c", "success leaves exactly the plain file");
        // Worked example: with 48 bytes past the header, stored is 3. A byte of 5 at data[360]
        // expects 16*2+5 = 37 plain bytes; a zero byte expects 48.
        const std::int64_t stored = (std::int64_t(size) - kContainerHeaderSize) / 16;
        const std::int64_t tail = static_cast<std::int64_t>(data[360]);
        const std::int64_t expected = tail ? 16 * (stored - 1) + tail : 16 * stored;
        struct stat st;
        check(::stat(dest.c_str(), &st) == 0 && st.st_size == expected, "plain size follows from the container");
        ::unlink(dest.c_str());
    } else {
        check(names.size() == 1 && names[0] == "c.quorl", "failure leaves only the container");
        const std::vector<unsigned char> kept = readAll(source);
        check(kept.size() == size && (size == 0 || std::memcmp(kept.data(), data, size) == 0),
              "failure leaves the container as it was");
        // The mark check and the job must agree: an unmarked file fails only as not a container,
        // and a marked one never does.
        check(!marked ? rc == CRYPT_ERR_NOT_CONTAINER : rc != CRYPT_ERR_NOT_CONTAINER, "the mark decides");
    }
    return 0;
}
