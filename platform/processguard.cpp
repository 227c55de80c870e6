/*
 * Sets the core size limit to zero and clears the dumpable flag, trying both steps even when the
 * first fails; dumpableFlag reads that flag back.
 */
#include "platform/processguard.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

bool forbidCoreDumps(std::string* failure)
{
    bool ok = true;
    const struct rlimit none = {0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        ok = false;
        *failure = std::string("core size limit not set: ") + std::strerror(errno);
    }
    // failure must not be null; two messages are joined by a semicolon.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        if (!failure->empty())
            *failure += "; ";
        *failure += std::string("dumpable flag not cleared: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

int dumpableFlag()
{
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace platform
