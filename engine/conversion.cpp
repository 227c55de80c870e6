#include "engine/conversion.h"

#include "engine/containerformat.h"
#include "engine/md5.h"
#include "engine/wipe.h"
#include "platform/fdutil.h"
#include "platform/fileio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <sys/stat.h>

namespace {

// Blocks are read, transformed and written a chunk at a time; progress and
// cancellation still follow the blocks one by one.
constexpr std::int64_t kChunkBlocks = 16384; // 256 KiB

bool isAccessDenied(int err)
{
    return err == EACCES || err == EPERM;
}

const CryptFileOps* opsOf(const CryptJob* job)
{
    return job->fileOps ? job->fileOps : realCryptFileOps();
}

using OpenFunc = int (*)(void* context, const char* path);

// The intake's test looks at what a dropped link names.
int openFollowingLinks(void*, const char* path)
{
    return platform::openRegularFile(path, platform::FileAccess::Read, platform::LinkRule::Follow).release();
}

// Access denied gets a second attempt after the read-only, hidden and system
// attributes have been cleared. open: null for the table's own.
int openForReading(const CryptFileOps* ops, const char* path, OpenFunc open = nullptr)
{
    if (!path)
        return -1;
    if (!open)
        open = ops->openRead;
    int fd = open(ops->context, path);
    if (fd < 0 && isAccessDenied(errno)) {
        ops->clearAttributes(ops->context, path);
        fd = open(ops->context, path);
    }
    return fd;
}

// The source the caller gave as a descriptor, read anew from its start, or
// the one its path names.
int openSourceOf(const CryptFiles* files, const char* path)
{
    const CryptFileOps* ops = files->ops;
    if (files->givenSource < 0)
        return openForReading(ops, path);
    if (ops->reopenRead)
        return ops->reopenRead(ops->context, files->givenSource);
    return realCryptFileOps()->reopenRead(nullptr, files->givenSource);
}

// The source goes only while its path names the file that was read: one
// saved or moved there meanwhile is the user's, and stays.
void removeSourceIfStillNamed(const CryptFileOps* ops, const char* path, int sourceFd)
{
    if (!platform::pathNamesOpenFile(path, sourceFd))
        return;
    if (ops->remove(ops->context, path) == 0 || !isAccessDenied(errno))
        return;
    ops->clearAttributes(ops->context, path);
    if (platform::pathNamesOpenFile(path, sourceFd))
        ops->remove(ops->context, path);
}

// Through the table's own steps: size bytes, or fewer at the end of the
// file or an error.
std::size_t readFully(const CryptFileOps* ops, int fd, unsigned char* buffer, std::size_t size)
{
    return platform::readFully(fd, buffer, size, ops->read, ops->context);
}

std::size_t writeFully(const CryptFileOps* ops, int fd, const unsigned char* buffer, std::size_t size)
{
    return platform::writeFully(fd, buffer, size, ops->write, ops->context);
}

char* copyPath(const char* path, int length)
{
    if (!path || length < 0)
        return nullptr;
    const std::size_t size = strnlen(path, static_cast<std::size_t>(length));
    auto* copy = static_cast<char*>(std::malloc(size + 1));
    if (copy) {
        std::memcpy(copy, path, size);
        copy[size] = '\0';
    }
    return copy;
}

// The first eight bytes of the file open as fd, which goes: CRYPT_OK when
// they are the mark, CRYPT_ERR_NOT_CONTAINER when not, CRYPT_ERR_OPEN.
int readMarkOf(const CryptFileOps* ops, int fd)
{
    if (fd < 0)
        return CRYPT_ERR_OPEN;
    const bool marked = readContainerMark(fd, ops->read, ops->context);
    ops->close(ops->context, fd);
    return marked ? CRYPT_OK : CRYPT_ERR_NOT_CONTAINER;
}

int readMark(const CryptFileOps* ops, const char* path, OpenFunc open = nullptr)
{
    return readMarkOf(ops, openForReading(ops, path, open));
}

// The conversion's own copies of the two paths, of exactly the given lengths;
// kept when already taken. The source's descriptor likewise.
void takePaths(const CryptJob* job, CryptFiles* files, int sourceLength, int destLength)
{
    if (files->givenSource < 0)
        files->givenSource = job->sourceFd;
    if (!files->sourcePath)
        files->sourcePath = copyPath(job->sourcePath, sourceLength);
    if (!files->destPath)
        files->destPath = copyPath(job->destPath, destLength);
}

int openSource(CryptFiles* files)
{
    files->sourceFile = openSourceOf(files, files->sourcePath);
    if (files->sourceFile < 0)
        return CRYPT_ERR_OPEN;
    struct stat st;
    if (!platform::statOpenFile(files->sourceFile, st))
        return CRYPT_ERR_OPEN;
    files->sourceSize = st.st_size;
    files->sourceMode = st.st_mode & 0777;
    return CRYPT_OK;
}

// What stands under the output's name is never replaced, not even a
// dangling link.
int openTarget(CryptFiles* files)
{
    if (platform::entryExists(files->destPath))
        return CRYPT_ERR_TARGET_EXISTS;
    files->targetFile =
        files->ops->createOutput(files->ops->context, files->destPath, files->sourceMode, files->partialPath);
    if (files->targetFile < 0)
        return isAccessDenied(errno) ? CRYPT_ERR_ACCESS : CRYPT_ERR_OPEN;
    return CRYPT_OK;
}

int openCipher(CryptFiles* files, int cipherId, int mode)
{
    files->cipher = cipher_open(cipherId);
    if (!files->cipher)
        return CRYPT_ERR_CIPHER;
    const bool sm4 = cipherId == CIPHER_ALGO_SM4;
    const unsigned char* key = sm4 ? containerSm4Key : containerAesKey;
    const int keyLength = sm4 ? static_cast<int>(sizeof containerSm4Key) : static_cast<int>(sizeof containerAesKey);
    if (files->cipher->setkey(cipherContext(files->cipher), key, keyLength, mode) != 0)
        return CRYPT_ERR_CIPHER;
    return CRYPT_OK;
}

// Reports percent = k * scale / total (64-bit) for each block k whose percent
// differs from the last one reported. The next block where the percent
// changes is computed ahead, so most blocks cost one comparison.
class BlockProgress
{
public:
    BlockProgress(CryptJob* job, std::int64_t total, int scale, ProgressFunc progress, QObject* context)
        : m_job(job)
        , m_total(total)
        , m_scale(scale)
        , m_progress(progress)
        , m_context(context)
    {
        m_next = job->progressOn ? firstBlockOfPercent(1) : kNever;
    }

    // Blocks first..last are written. Returns true when the job is cancelled
    // after one of them. The flag is read after the first block and after
    // each report: between those points only another thread can set it, and
    // for that thread a stop a few blocks later is the same as a later set.
    bool written(std::int64_t first, std::int64_t last)
    {
        for (std::int64_t k = first; k <= last;) {
            if (k == m_next)
                report(k);
            if (m_job->cancel.load(std::memory_order_relaxed))
                return true;
            k = m_next > k && m_next <= last ? m_next : last + 1;
        }
        return false;
    }

private:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    std::int64_t firstBlockOfPercent(std::int64_t percent) const
    {
        return percent > m_scale ? kNever : (percent * m_total + m_scale - 1) / m_scale;
    }

    void report(std::int64_t k)
    {
        const int percent = static_cast<int>(k * m_scale / m_total);
        m_job->lastPercent = percent;
        if (m_job->progressFn)
            m_job->progressFn(percent);
        if (m_progress)
            m_progress(percent, m_context);
        m_next = firstBlockOfPercent(percent + 1);
    }

    CryptJob* m_job;
    std::int64_t m_total;
    int m_scale;
    ProgressFunc m_progress;
    QObject* m_context;
    std::int64_t m_next;
};

// The block size, and the same where a length in bytes is meant.
constexpr int kBlock = kContainerBlockSize;
constexpr std::size_t kBlockBytes = kContainerBlockSize;

struct BlockPass
{
    std::int64_t blocks;     // stored blocks
    std::int64_t fullBlocks; // of the plain file
    std::int32_t typeId;
    std::size_t lastIn;  // bytes the last block takes from the source
    std::size_t lastOut; // bytes the last block gives to the output
    int percentScale;
    CipherBlocksFunc transform;
    const unsigned char* header; // written ahead of the blocks, or null
    std::size_t headerBytes;
    // The last block must end in the spaces that filled it when it was
    // written: a container cut on a block boundary is caught where its new
    // last block does not.
    bool checkFill;
};

bool endsInFill(const unsigned char* block, std::size_t dataBytes)
{
    for (std::size_t i = dataBytes; i < kBlock; ++i) {
        if (block[i] != ' ')
            return false;
    }
    return true;
}

// How many blocks the first written bytes of the output hold completely.
std::int64_t blocksIn(const BlockPass& pass, std::uint64_t written)
{
    if (pass.blocks == 0 || written < pass.headerBytes)
        return 0;
    const std::uint64_t body = written - pass.headerBytes;
    if (body >= static_cast<std::uint64_t>(kBlock * (pass.blocks - 1)) + pass.lastOut)
        return pass.blocks;
    return static_cast<std::int64_t>(body / kBlock);
}

void transformChunk(const BlockPass& pass, CipherHandle* cipher, std::int64_t firstIndex, std::int64_t count,
                    unsigned char* chunk, unsigned char* scratch)
{
    void* ctx = cipherContext(cipher);
    // Block 1 is enciphered exactly when every block is.
    if (blockIsEnciphered(1, pass.fullBlocks, pass.typeId)) {
        if (count > 0)
            pass.transform(ctx, chunk, chunk, static_cast<std::size_t>(count));
        return;
    }
    // Every third block: gathered so that they still go through in one call.
    const std::int64_t start = (3 - (firstIndex + 1) % 3) % 3;
    std::size_t gathered = 0;
    for (std::int64_t i = start; i < count; i += 3)
        std::memcpy(scratch + kBlock * gathered++, chunk + kBlock * i, kBlock);
    if (!gathered)
        return;
    pass.transform(ctx, scratch, scratch, gathered);
    gathered = 0;
    for (std::int64_t i = start; i < count; i += 3)
        std::memcpy(chunk + kBlock * i, scratch + kBlock * gathered++, kBlock);
}

// Reads, transforms and writes the blocks a chunk at a time. Writes end on
// page boundaries of the output (the header would shift them otherwise); the
// bytes beyond wait for the next chunk. A block counts as written, for the
// progress and the cancel check, once all its bytes are in the file.
int runBlocks(CryptJob* job, CryptFiles* files, const BlockPass& pass, ProgressFunc progress, QObject* context)
{
    constexpr std::size_t kPage = 4096;
    const CryptFileOps* ops = files->ops;
    // Small files get a buffer of their own size.
    const std::int64_t chunkBlocks = pass.blocks < kChunkBlocks ? (pass.blocks > 0 ? pass.blocks : 1) : kChunkBlocks;
    const std::size_t chunkBytes = static_cast<std::size_t>(chunkBlocks) * kBlock;
    const std::size_t carryBytes = kPage + pass.headerBytes;
    const std::size_t bufferBytes = carryBytes + chunkBytes + static_cast<std::size_t>(chunkBlocks / 3 + 1) * kBlock;
    auto* buffer = static_cast<unsigned char*>(std::malloc(bufferBytes));
    if (!buffer)
        return CRYPT_ERR_READ;
    unsigned char* scratch = buffer + carryBytes + chunkBytes;
    std::size_t carry = pass.headerBytes;
    if (carry)
        std::memcpy(buffer, pass.header, carry);
    std::uint64_t written = 0;
    std::int64_t reported = 0;
    BlockProgress progressOf(job, pass.blocks, pass.percentScale, progress, context);
    int rc = CRYPT_OK;
    for (std::int64_t done = 0; done < pass.blocks || carry;) {
        const std::int64_t count = pass.blocks - done < chunkBlocks ? pass.blocks - done : chunkBlocks;
        const bool hasLast = done + count == pass.blocks;
        unsigned char* data = buffer + carry;
        const std::size_t inBytes =
            static_cast<std::size_t>(count) * kBlock - (hasLast && count ? kBlock - pass.lastIn : 0);
        std::int64_t ready = count;
        const std::size_t got = readFully(ops, files->sourceFile, data, inBytes);
        if (got < inBytes) {
            ready = static_cast<std::int64_t>(got / kBlock);
            rc = CRYPT_ERR_READ;
        } else if (hasLast && count && pass.lastIn < kBlock) {
            std::memset(data + inBytes, ' ', kBlock - pass.lastIn);
        }
        transformChunk(pass, files->cipher, done, ready, data, scratch);
        if (rc == CRYPT_OK && hasLast && count && pass.checkFill
            && !endsInFill(data + kBlock * (count - 1), pass.lastOut)) {
            rc = CRYPT_ERR_READ;
            ready = count - 1;
        }
        const bool writesLast = hasLast && count && rc == CRYPT_OK;
        const std::size_t pending =
            carry + static_cast<std::size_t>(ready) * kBlock - (writesLast ? kBlock - pass.lastOut : 0);
        const std::size_t toWrite = hasLast || rc != CRYPT_OK
            ? pending
            : static_cast<std::size_t>((written + pending) / kPage * kPage - written);
        const std::size_t wrote = writeFully(ops, files->targetFile, buffer, toWrite);
        written += wrote;
        if (wrote < toWrite) {
            files->writeError = errno;
            rc = written < pass.headerBytes ? CRYPT_ERR_HEADER : CRYPT_ERR_WRITE;
        } else {
            carry = pending - toWrite;
            std::memmove(buffer, buffer + toWrite, carry);
        }
        const std::int64_t complete = blocksIn(pass, written);
        if (complete > reported && progressOf.written(reported + 1, complete)) {
            rc = CRYPT_ERR_CANCELLED;
            break;
        }
        reported = complete;
        if (rc != CRYPT_OK)
            break;
        done += count;
    }
    // A source that grew after it was measured would lose its end.
    unsigned char extra;
    if (rc == CRYPT_OK && readFully(ops, files->sourceFile, &extra, 1) != 0)
        rc = CRYPT_ERR_READ;
    wipeMemory(buffer, bufferBytes);
    std::free(buffer);
    return rc;
}

// Closes everything; on success moves the output into place and deletes the
// source, otherwise removes what was written. Returns the final result.
int finishConversion(CryptFiles* files, int rc)
{
    const CryptFileOps* ops = files->ops;
    bool inPlace = false;
    if (files->targetFile >= 0) {
        const int fd = files->targetFile;
        files->targetFile = -1;
        if (rc == CRYPT_OK) {
            inPlace = ops->commitOutput(ops->context, fd, files->partialPath, files->destPath) == 0;
            if (!inPlace) {
                files->writeError = errno;
                rc = errno == EEXIST ? CRYPT_ERR_TARGET_EXISTS : CRYPT_ERR_WRITE;
                ops->remove(ops->context, files->partialPath.c_str());
            }
        } else {
            ops->close(ops->context, fd);
            ops->remove(ops->context, files->partialPath.c_str());
        }
    }
    // The source goes only once its replacement is durable under its name;
    // it is still open, so that what its path names can be compared with it.
    if (rc == CRYPT_OK && inPlace && files->givenSource < 0)
        removeSourceIfStillNamed(ops, files->sourcePath, files->sourceFile);
    if (files->sourceFile >= 0) {
        ops->close(ops->context, files->sourceFile);
        files->sourceFile = -1;
    }
    cipher_close(files->cipher);
    files->cipher = nullptr;
    wipeString(files->partialPath);
    freeWiped(files->sourcePath);
    freeWiped(files->destPath);
    return rc;
}

int encryptBody(CryptJob* job, CryptFiles* files, ProgressFunc progress, QObject* context)
{
    if (!files->sourcePath || !files->destPath)
        return CRYPT_ERR_OPEN;
    int rc = openCipher(files, job->cipherId, CIPHER_MODE_ENCRYPT);
    if (rc == CRYPT_OK)
        rc = openSourceAndTarget(job, files);
    if (rc != CRYPT_OK)
        return rc;
    const std::int64_t fullBlocks = files->sourceSize / kBlock;
    const int tail = static_cast<int>(files->sourceSize % kBlock);

    ContainerHeader header;
    header.cipherId = static_cast<std::uint8_t>(job->cipherId);
    header.typeId = files->typeId;
    header.createdAt = static_cast<std::int64_t>(std::time(nullptr));
    passwordCheckDigest(job->password, header.checkString);
    header.tailLength = tail;
    unsigned char bytes[kContainerHeaderSize];
    encodeContainerHeader(header, bytes);
    wipeMemory(header.checkString, sizeof header.checkString);

    const BlockPass pass = {fullBlocks + (tail ? 1 : 0),
                            fullBlocks,
                            files->typeId,
                            tail ? std::size_t(tail) : kBlockBytes,
                            kBlockBytes,
                            100,
                            files->cipher->encryptBlocks,
                            bytes,
                            sizeof bytes,
                            false};
    rc = runBlocks(job, files, pass, progress, context);
    wipeMemory(bytes, sizeof bytes);
    return rc;
}

int decryptBody(CryptJob* job, CryptFiles* files, ProgressFunc progress, QObject* context)
{
    if (!files->sourcePath || !files->destPath)
        return CRYPT_ERR_OPEN;
    int rc = openSource(files);
    if (rc != CRYPT_OK)
        return rc;
    if (files->sourceSize < kContainerHeaderSize)
        return CRYPT_ERR_HEADER;
    unsigned char bytes[kContainerHeaderSize];
    const bool complete = readFully(files->ops, files->sourceFile, bytes, sizeof bytes) == sizeof bytes;
    ContainerHeader header;
    decodeContainerHeader(bytes, &header);
    wipeMemory(bytes, sizeof bytes);
    if (!complete)
        return CRYPT_ERR_HEADER;
    char expected[33];
    passwordCheckDigest(job->password, expected);
    const bool passwordMatches = sameDigest(expected, kContainerCheckLength, header.checkString, kContainerCheckLength);
    wipeMemory(expected, sizeof expected);
    wipeMemory(header.checkString, sizeof header.checkString);
    if (!passwordMatches)
        return CRYPT_ERR_PASSWORD;
    if (header.tailLength < 0 || header.tailLength > 15
        || (header.cipherId != CIPHER_ALGO_AES256 && header.cipherId != CIPHER_ALGO_SM4))
        return CRYPT_ERR_HEADER;
    const std::int64_t body = files->sourceSize - kContainerHeaderSize;
    const std::int64_t stored = body / kBlock;
    if (body % kBlock != 0 || (header.tailLength != 0 && stored == 0))
        return CRYPT_ERR_READ;
    rc = openCipher(files, header.cipherId, CIPHER_MODE_DECRYPT);
    if (rc == CRYPT_OK)
        rc = openTarget(files);
    if (rc != CRYPT_OK)
        return rc;

    const std::size_t tail = static_cast<std::size_t>(header.tailLength);
    const BlockPass pass = {stored, tail ? stored - 1 : stored,   header.typeId, kBlockBytes, tail ? tail : kBlockBytes,
                            99,     files->cipher->decryptBlocks, nullptr,       0,           tail != 0};
    return runBlocks(job, files, pass, progress, context);
}

} // namespace

int openSourceAndTarget(CryptJob* /*job*/, CryptFiles* files)
{
    const int rc = openSource(files);
    return rc != CRYPT_OK ? rc : openTarget(files);
}

int detectFileType(CryptJob* job, CryptFiles* files)
{
    if (!files->ops)
        files->ops = opsOf(job);
    if (files->givenSource < 0)
        files->givenSource = job->sourceFd;
    const CryptFileOps* ops = files->ops;
    const int fd = openSourceOf(files, files->sourcePath ? files->sourcePath : job->sourcePath);
    if (fd < 0)
        return CRYPT_ERR_OPEN;
    unsigned char probe[kFileTypeProbeSize] = {};
    const std::size_t got = readFully(ops, fd, probe, sizeof probe);
    ops->close(ops->context, fd);
    if (got == 0)
        return CRYPT_ERR_READ;
    const FileTypeRow* row = matchFileType(probe);
    files->typeId = row ? row->id : 0;
    files->typeName = row ? row->name : nullptr;
    return CRYPT_OK;
}

int encryptContainer(CryptJob* job, CryptFiles* files, int sourceLength, int destLength, ProgressFunc progress,
                     QObject* context)
{
    takePaths(job, files, sourceLength, destLength);
    const int rc = finishConversion(files, encryptBody(job, files, progress, context));
    job->systemError = rc == CRYPT_ERR_HEADER || rc == CRYPT_ERR_WRITE ? files->writeError : 0;
    return rc;
}

int decryptContainer(CryptJob* job, CryptFiles* files, int sourceLength, int destLength, ProgressFunc progress,
                     QObject* context)
{
    takePaths(job, files, sourceLength, destLength);
    const int rc = finishConversion(files, decryptBody(job, files, progress, context));
    job->systemError = rc == CRYPT_ERR_HEADER || rc == CRYPT_ERR_WRITE ? files->writeError : 0;
    if (rc == CRYPT_OK) {
        job->lastPercent = 100;
        if (progress)
            progress(100, context);
    }
    return rc;
}

int processContainerJob(CryptJob* job, int sourceLength, int destLength, ProgressFunc progress, QObject* context)
{
    if (!job)
        return CRYPT_ERR_MODE;
    CryptFiles files;
    files.ops = opsOf(job);
    // One path throughout: the mark, the type and the conversion all see the
    // bytes the caller's lengths give.
    takePaths(job, &files, sourceLength, destLength);
    const int mark = readMarkOf(files.ops, openSourceOf(&files, files.sourcePath));
    int rc = CRYPT_ERR_MODE;
    if (mark == CRYPT_ERR_OPEN) {
        rc = CRYPT_ERR_OPEN;
    } else if (job->operation == QRLP_ENCRYPT) {
        rc = mark == CRYPT_OK ? CRYPT_OK : detectFileType(job, &files);
        if (mark != CRYPT_OK && rc == CRYPT_OK)
            rc = encryptContainer(job, &files, sourceLength, destLength, progress, context);
    } else if (job->operation == QRLP_DECRYPT) {
        rc = mark == CRYPT_OK ? decryptContainer(job, &files, sourceLength, destLength, progress, context)
                              : CRYPT_ERR_NOT_CONTAINER;
    }
    freeWiped(files.sourcePath);
    freeWiped(files.destPath);
    return rc;
}

int isContainerFile(const char* path)
{
    return readMark(realCryptFileOps(), path, openFollowingLinks);
}

int jobProgressNoop(int percent)
{
    return percent;
}

int asciiCaseCompareN(const char* a, const char* b, int n)
{
    if (a == b || n <= 0)
        return 0;
    for (int i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            break;
    }
    return 0;
}

int cipherIdForName(const char* name)
{
    if (!name)
        return 0;
    if (asciiCaseCompareN(name, "aes256", 6) == 0)
        return CIPHER_ALGO_AES256;
    if (asciiCaseCompareN(name, "sm4", 3) == 0)
        return CIPHER_ALGO_SM4;
    return 0;
}
