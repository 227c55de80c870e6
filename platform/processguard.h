#pragma once
// The process holds the user's password for the whole session. Plain C++.
#include <string>

namespace platform {

// No core dump of this process (core size limit 0), and it is no longer
// dumpable, so that neither a crash nor another process of the same user
// can copy its memory. False when a step failed; failure then says which.
bool forbidCoreDumps(std::string* failure);

// The process's dumpable flag (0: not dumpable), -1 when it cannot be read.
int dumpableFlag();

} // namespace platform
