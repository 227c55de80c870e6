// Throughput of the engine against OpenSSL's libcrypto measured in the same
// run: the block ciphers on a buffer in memory, and whole containers of a
// large file in the page cache against a read -> OpenSSL ECB -> write pipeline
// with the same chunk size that enciphers the same blocks (every block, or
// every third for a typed file). Prints the figures and their ratios.
//
// engine_bench [folder [MiB]]   (default: $TMPDIR or /tmp, 256 MiB)
#include "engine/aes.h"
#include "engine/cipher.h"
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "engine/cryptfileops.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kChunk = 256 * 1024; // the engine's chunk

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const EVP_CIPHER* openssl(int cipherId)
{
    return cipherId == CIPHER_ALGO_SM4 ? EVP_sm4_ecb() : EVP_aes_256_ecb();
}

const unsigned char* keyOf(int cipherId)
{
    return cipherId == CIPHER_ALGO_SM4 ? containerSm4Key : containerAesKey;
}

const char* nameOf(int cipherId)
{
    return cipherId == CIPHER_ALGO_SM4 ? "SM4" : "AES-256";
}

// Best of three passes over buf, in MB/s.
template <typename Fn>
double throughput(std::vector<unsigned char>& buf, Fn&& pass)
{
    double best = 1e100;
    for (int i = 0; i < 3; ++i) {
        const double t = now();
        pass(buf.data(), buf.size());
        best = std::min(best, now() - t);
    }
    return buf.size() / best / 1e6;
}

double oursMBs(int cipherId, std::vector<unsigned char>& buf)
{
    CipherHandle* h = cipher_open(cipherId);
    h->setkey(cipherContext(h), keyOf(cipherId), cipherId == CIPHER_ALGO_SM4 ? 16 : 32, CIPHER_MODE_ENCRYPT);
    const double mbs =
        throughput(buf, [h](unsigned char* p, std::size_t n) { h->encryptBlocks(cipherContext(h), p, p, n / 16); });
    cipher_close(h);
    return mbs;
}

double opensslMBs(int cipherId, std::vector<unsigned char>& buf)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, openssl(cipherId), nullptr, keyOf(cipherId), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    const double mbs = throughput(buf, [ctx](unsigned char* p, std::size_t n) {
        int out = 0;
        EVP_EncryptUpdate(ctx, p, &out, p, static_cast<int>(n));
    });
    EVP_CIPHER_CTX_free(ctx);
    return mbs;
}

// The final fsync and the deletion of the source depend on the file system
// alone: both are timed apart from the work.
struct Timing
{
    double work = 0;
    double sync = 0;
    double remove = 0;
};

double g_syncSeconds = 0;
double g_removeSeconds = 0;

// fsync of the file, the move and the fsync of its folder.
int timedCommit(void*, int fd, const std::string& partialPath, const char* destPath)
{
    const double t = now();
    const int rc = realCryptFileOps()->commitOutput(nullptr, fd, partialPath, destPath);
    g_syncSeconds = now() - t;
    return rc;
}

bool g_removed = false;

int timedRemove(void*, const char* path)
{
    const double t = now();
    const int rc = ::unlink(path);
    g_removeSeconds = now() - t;
    g_removed = rc == 0;
    return rc;
}

// The source is still open when it is deleted (its path is compared with it
// first), so the file system frees it at this close: part of the deletion.
int timedClose(void*, int fd)
{
    const double t = now();
    const int rc = ::close(fd);
    if (g_removed) {
        g_removeSeconds += now() - t;
        g_removed = false;
    }
    return rc;
}

CryptFileOps timedOps()
{
    CryptFileOps ops = *realCryptFileOps();
    ops.commitOutput = timedCommit;
    ops.remove = timedRemove;
    ops.close = timedClose;
    return ops;
}

Timing convert(int operation, int cipherId, const std::string& from, const std::string& to)
{
    static const CryptFileOps ops = timedOps();
    std::string password = "benchmark", src = from, dst = to;
    CryptJob job;
    job.operation = operation;
    job.cipherId = cipherId;
    job.password = &password[0];
    job.sourcePath = &src[0];
    job.destPath = &dst[0];
    job.progressOn = 1;
    job.progressFn = jobProgressNoop;
    job.fileOps = &ops;
    g_syncSeconds = g_removeSeconds = 0;
    g_removed = false;
    const double t = now();
    const int rc = processContainerJob(&job, int(src.size()), int(dst.size()), nullptr, nullptr);
    const double total = now() - t;
    if (rc != 0) {
        std::fprintf(stderr, "conversion failed with %d\n", rc);
        std::exit(1);
    }
    return {total - g_syncSeconds - g_removeSeconds, g_syncSeconds, g_removeSeconds};
}

// Blocks 3, 6, 9, ... (counted from 1 over the whole file) of a chunk whose
// first block has index first (from 0), gathered so that they go through in
// one call, as the engine does.
void everyThirdBlock(EVP_CIPHER_CTX* ctx, unsigned char* chunk, std::size_t blocks, std::size_t first,
                     std::vector<unsigned char>& scratch)
{
    const std::size_t start = (3 - (first + 1) % 3) % 3;
    std::size_t gathered = 0;
    for (std::size_t i = start; i < blocks; i += 3)
        std::memcpy(scratch.data() + 16 * gathered++, chunk + 16 * i, 16);
    int done = 0;
    EVP_CipherUpdate(ctx, scratch.data(), &done, scratch.data(), int(16 * gathered));
    gathered = 0;
    for (std::size_t i = start; i < blocks; i += 3)
        std::memcpy(chunk + 16 * i, scratch.data() + 16 * gathered++, 16);
}

// read -> EVP ECB over the blocks the block rule enciphers -> write, chunk by
// chunk, then fsync and the deletion of the source, as a conversion does.
Timing pipeline(bool encrypt, int cipherId, bool thirds, const std::string& from, const std::string& to)
{
    const double t = now();
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, openssl(cipherId), nullptr, keyOf(cipherId), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<unsigned char> buf(kChunk);
    std::vector<unsigned char> scratch(kChunk / 3 + 16);
    std::size_t blocksDone = 0;
    ssize_t n;
    while ((n = ::read(in, buf.data(), buf.size())) > 0) {
        const std::size_t blocks = std::size_t(n) / 16;
        if (thirds) {
            everyThirdBlock(ctx, buf.data(), blocks, blocksDone, scratch);
        } else {
            int done = 0;
            EVP_CipherUpdate(ctx, buf.data(), &done, buf.data(), int(16 * blocks));
        }
        blocksDone += blocks;
        if (::write(out, buf.data(), std::size_t(n)) != n)
            std::exit(1);
    }
    EVP_CIPHER_CTX_free(ctx);
    const double work = now() - t;
    const double s = now();
    ::fsync(out);
    ::close(out);
    ::close(in);
    const double sync = now() - s;
    const double r = now();
    ::unlink(from.c_str());
    return {work, sync, now() - r};
}

void writeInput(const std::string& path, std::size_t size, bool png)
{
    std::vector<unsigned char> buf(kChunk);
    unsigned x = 12345;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t done = 0; done < size; done += buf.size()) {
        for (auto& b : buf)
            b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
        if (done == 0)
            std::memcpy(buf.data(), png ? "\x89PNG" : "data", 4);
        if (::write(fd, buf.data(), std::min(buf.size(), size - done)) < 0)
            std::exit(1);
    }
    ::fsync(fd);
    ::close(fd);
}

// Lets earlier writes reach the disk so that they do not slow the next run.
void settle(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::syncfs(fd);
    ::close(fd);
}

Timing best(Timing a, Timing b)
{
    return a.work <= b.work ? a : b;
}

void row(const char* what, std::size_t size, Timing ours, Timing ref, const char* target)
{
    std::printf("  %-32s ours %5.0f MB/s (+ fsync %.2f s, delete %.2f s)  pipeline %5.0f MB/s (+ fsync %.2f s, "
                "delete %.2f s)  ratio %.2f%s\n",
                what, size / ours.work / 1e6, ours.sync, ours.remove, size / ref.work / 1e6, ref.sync, ref.remove,
                ref.work / ours.work, target);
}

} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    const std::size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256) << 20;

    std::printf("AES instructions: %s\n", aesInstructionsAvailable() ? "yes" : "no");
    std::printf("block ciphers, 64 MiB in memory, best of 3:\n");
    std::vector<unsigned char> buf(64 << 20, 0x5a);
    const double aesRef = opensslMBs(CIPHER_ALGO_AES256, buf);
    const double aesOurs = oursMBs(CIPHER_ALGO_AES256, buf);
    aesSelectCode(AesCode::Tables);
    const double aesTables = oursMBs(CIPHER_ALGO_AES256, buf);
    aesSelectCode(aesInstructionsAvailable() ? AesCode::Instructions : AesCode::Tables);
    const double sm4Ref = opensslMBs(CIPHER_ALGO_SM4, buf);
    const double sm4Ours = oursMBs(CIPHER_ALGO_SM4, buf);
    std::printf("  AES-256 ECB  ours %6.0f MB/s (tables %.0f MB/s)  OpenSSL %6.0f MB/s  ratio %.2f (target >= 0.5)\n",
                aesOurs, aesTables, aesRef, aesOurs / aesRef);
    std::printf("  SM4 ECB      ours %6.0f MB/s  OpenSSL %6.0f MB/s  ratio %.2f (target >= 2)\n", sm4Ours, sm4Ref,
                sm4Ours / sm4Ref);

    std::printf("whole containers of %zu MiB in the page cache, best of 2; the final fsync and the deletion of the "
                "source apart:\n",
                size >> 20);
    const std::string plain = folder + "/engine_bench.plain";
    const std::string container = plain + ".quorl";
    const std::string reference = folder + "/engine_bench.reference";
    const std::string back = folder + "/engine_bench.back";
    for (int cipherId : {CIPHER_ALGO_AES256, CIPHER_ALGO_SM4}) {
        for (bool png : {false, true}) {
            Timing enc, dec, refEnc, refDec;
            for (int pass = 0; pass < 2; ++pass) {
                writeInput(plain, size, png);
                settle(folder);
                const Timing e = convert(QRLP_ENCRYPT, cipherId, plain, container);
                settle(folder);
                const Timing d = convert(QRLP_DECRYPT, cipherId, container, plain);
                settle(folder);
                const Timing re = pipeline(true, cipherId, png, plain, reference);
                settle(folder);
                const Timing rd = pipeline(false, cipherId, png, reference, back);
                ::unlink(back.c_str());
                enc = pass ? best(enc, e) : e;
                dec = pass ? best(dec, d) : d;
                refEnc = pass ? best(refEnc, re) : re;
                refDec = pass ? best(refDec, rd) : rd;
            }
            const bool targeted = cipherId == CIPHER_ALGO_AES256;
            char what[64];
            std::snprintf(what, sizeof what, "encrypt %s, %s", nameOf(cipherId),
                          png ? "PNG (every 3rd)" : "every block");
            row(what, size, enc, refEnc, targeted ? " (target >= 0.8)" : "");
            std::snprintf(what, sizeof what, "decrypt %s, %s", nameOf(cipherId),
                          png ? "PNG (every 3rd)" : "every block");
            row(what, size, dec, refDec, targeted ? " (target >= 0.8)" : "");
        }
    }
    ::unlink(plain.c_str());
    ::unlink(container.c_str());
    return 0;
}
