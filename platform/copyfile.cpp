/*
 * Copies a regular file's bytes to a descriptor in chunks, asking the progress routine before the
 * first chunk and after each one. ChunkCopier moves the bytes, trying copy_file_range first and
 * switching to read and write for good once the kernel refuses it. copyOpenFile drives the copier
 * chunk by chunk, and copyToPartial wraps it with a temporary file that is discarded on failure or
 * cancel.
 */
#include "platform/copyfile.h"

#include "platform/fileio.h"
#include "platform/partialfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// 1 MiB buffer, allocated only the first time the buffered path runs.
constexpr std::size_t kBufferSize = 1u << 20;

// The in-kernel copy is not offered between every pair of file systems nor
// for every kind of descriptor; read and write do the same job there.
bool kernelCopyUnsupported(int err)
{
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF;
}

class ChunkCopier
{
public:
    ChunkCopier(int in, int out)
        : m_in(in)
        , m_out(out)
    {
    }

    // Copies up to size bytes; returns the count (0 at the end) or -1.
    std::int64_t copy(std::uint64_t size)
    {
        std::uint64_t done = 0;
        while (done < size) {
            // Each call asks for at most 1 GiB, so a 3 GiB chunk takes at least three rounds.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
            const ssize_t n = m_kernelCopy ? kernelCopy(want) : bufferedCopy(want);
            if (n < 0)
                return -1;
            // End of file: the bytes done so far are returned, and a count below size tells the
            // caller the end was reached.
            if (n == 0)
                break;
            done += static_cast<std::uint64_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }

private:
    ssize_t kernelCopy(std::size_t want)
    {
        for (;;) {
            const ssize_t n = ::copy_file_range(m_in, nullptr, m_out, nullptr, want, 0);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (!kernelCopyUnsupported(errno))
                return -1;
            // The failing call moved nothing, so the same request is retried buffered; later
            // chunks skip the kernel copy entirely.
            m_kernelCopy = false;
            return bufferedCopy(want);
        }
    }

    ssize_t bufferedCopy(std::size_t want)
    {
        if (m_buffer.empty())
            m_buffer.resize(kBufferSize);
        const std::size_t size = std::min(want, m_buffer.size());
        ssize_t got;
        do {
            got = ::read(m_in, m_buffer.data(), size);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            return got;
        const std::size_t bytes = static_cast<std::size_t>(got);
        // A short write counts as failure, because the bytes already read would otherwise be lost.
        if (writeFully(m_out, m_buffer.data(), bytes) < bytes) {
            if (errno == 0)
                errno = EIO; // a write that took nothing
            return -1;
        }
        return got;
    }

    int m_in;
    int m_out;
    bool m_kernelCopy = true;
    std::vector<char> m_buffer;
};

bool cancelled(CopyProgressRoutine progress, void* context, std::uint64_t total, std::uint64_t copied,
               CopyProgressReason reason)
{
    if (progress && progress(total, copied, reason, context) == CopyCancel) {
        errno = ECANCELED;
        return true;
    }
    return false;
}

} // namespace

std::uint64_t copyChunkSize(std::uint64_t size, std::uint64_t minimum)
{
    // A 2 GiB file gives chunks of about 20.5 MiB, while a 100 MiB file gives 1 MiB, which is
    // raised to 8 MiB; a minimum of 0 becomes 1, so each round can move something.
    return std::max<std::uint64_t>(std::max<std::uint64_t>(minimum, 1), size / 100);
}

namespace {

// Copies the open regular file in to out.
int copyOpenFile(int in, const struct stat& st, int out, CopyProgressRoutine progress, void* context,
                 std::uint64_t minimumChunk)
{
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The size seen at open; if the file grows, copying goes on to the new end and copied can
    // exceed total.
    const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t chunk = copyChunkSize(total, minimumChunk);
    if (cancelled(progress, context, total, 0, CopyStarted))
        return -1;
    ChunkCopier copier(in, out);
    std::uint64_t copied = 0;
    for (;;) {
        const std::int64_t n = copier.copy(chunk);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        copied += static_cast<std::uint64_t>(n);
        if (cancelled(progress, context, total, copied, CopyChunkFinished))
            return -1;
        // When the file ends exactly on a chunk boundary, the next round returns 0 and stops
        // without another report.
        if (static_cast<std::uint64_t>(n) < chunk)
            break; // the end came inside this chunk
    }
    return 0;
}

// The source, opened as a regular file, and its status.
FileDescriptor openSource(const char* src, struct stat& st)
{
    return openRegularFile(src, FileAccess::Read, LinkRule::Follow, &st);
}

} // namespace

int copyToDescriptor(const char* src, int dstFd, CopyProgressRoutine progress, void* context,
                     std::uint64_t minimumChunk)
{
    struct stat st = {};
    const FileDescriptor in = openSource(src, st);
    if (!in)
        return -1;
    return copyOpenFile(in.get(), st, dstFd, progress, context, minimumChunk);
}

int copyToPartial(const char* src, const char* destPath, std::string& partialPath, CopyProgressRoutine progress,
                  void* context, std::uint64_t minimumChunk)
{
    struct stat st = {};
    FileDescriptor in = openSource(src, st);
    if (!in)
        return -1;
    std::string partial;
    // Only the rwx bits of the source are passed; setuid, setgid and sticky are dropped.
    const int out = createPartial(destPath, partial, st.st_mode & 0777);
    if (out < 0)
        return -1;
    const int rc = copyOpenFile(in.get(), st, out, progress, context, minimumChunk);
    // The source closes here; the temporary stays open and goes to the caller.
    in.reset();
    if (rc != 0) {
        discardPartial(out, partial.c_str());
        return -1;
    }
    // Set only on success, so a failure leaves the caller's string as it was.
    partialPath = partial;
    return out;
}

} // namespace platform
