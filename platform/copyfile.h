#pragma once
// Copy of one file with a progress routine. The routine hears of the start and
// of every chunk written and may cancel. Sources are opened only through the
// regular-file opener, so a FIFO or a device never blocks the copy. Nothing is synced: the original stays
// where it was, so a lost copy costs only the time to make it again.
// Plain C++; failures return -1 with errno set (ECANCELED: the routine said so).
#include <cstdint>
#include <string>

namespace platform {

enum CopyProgressReason {
    CopyStarted = 0,      // before the first byte; copied is 0
    CopyChunkFinished = 1 // after each chunk
};

enum CopyProgressAnswer { CopyContinue = 0, CopyCancel = 1 };

// Called on the copying thread with the size measured at the start and the
// bytes copied so far.
using CopyProgressRoutine = CopyProgressAnswer (*)(std::uint64_t totalSize, std::uint64_t copied,
                                                   CopyProgressReason reason, void* context);

constexpr std::uint64_t kMinimumCopyChunk = 8u << 20;

// max(minimum, size / 100): about a hundred reports for a large file, one per
// 8 MiB for a smaller one, so that the pause after each report (see the copy
// thread) costs a small file little.
std::uint64_t copyChunkSize(std::uint64_t size, std::uint64_t minimum = kMinimumCopyChunk);

// Appends the bytes of the regular file src (links followed) to the open
// descriptor dstFd (from its current position), reporting through progress
// (may be null). dstFd stays open; on failure what was written is the
// caller's to discard.
int copyToDescriptor(const char* src, int dstFd, CopyProgressRoutine progress, void* context,
                     std::uint64_t minimumChunk = kMinimumCopyChunk);

// Copies the regular file src (links followed) into a new temporary beside
// destPath (see partialfile.h), created exclusively with the permission bits
// of src, never wider, minus the umask. The source is opened first: a FIFO,
// socket or device fails at once (EINVAL) and nothing is created. Returns the
// temporary's descriptor, still locked, with its path in partialPath; on
// failure or cancel (ECANCELED) nothing of the copy is left. destPath itself
// is not looked at.
int copyToPartial(const char* src, const char* destPath, std::string& partialPath, CopyProgressRoutine progress,
                  void* context, std::uint64_t minimumChunk = kMinimumCopyChunk);

} // namespace platform
