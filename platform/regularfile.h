#pragma once
// Opening a file only when it is a regular one: a FIFO would block the caller
// for ever, and a device or socket is nobody's document. Every read of a
// user's file goes through the opener of platform/fileio.h; this is its form
// for callers that keep a bare descriptor. Plain C++.
#include "platform/fileio.h"

namespace platform {

// A descriptor for reading path, or -1 with errno set (EISDIR: a folder;
// EINVAL: another file that is not regular; ELOOP: a symbolic link when links
// are not followed). The open never blocks.
int openRegularFile(const char* path, bool followLinks);

} // namespace platform
