/*
 * Opens a regular file for reading and hands its bare descriptor to the caller.
 */
#include "platform/regularfile.h"

namespace platform {

int openRegularFile(const char* path, bool followLinks)
{
    return openRegularFile(path, FileAccess::Read, followLinks ? LinkRule::Follow : LinkRule::NoFollow).release();
}

} // namespace platform
