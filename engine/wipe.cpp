#include "engine/wipe.h"

#include <cstring>

void wipeMemory(void* data, std::size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

void wipeString(std::string& s)
{
    wipeMemory(&s[0], s.size());
    s.clear();
    s.shrink_to_fit();
}

__attribute__((noinline)) void burnStack(int bytes)
{
    unsigned char buf[64];
    wipeMemory(buf, sizeof buf);
    bytes -= static_cast<int>(sizeof buf);
    if (bytes > 0)
        burnStack(bytes);
}
