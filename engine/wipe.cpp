/*
 * Clears memory through explicit_bzero, which the compiler may not drop, and clears stack depth by
 * recursing in 64-byte frames.
 */
#include "engine/wipe.h"

#include <cstdlib>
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

void freeWiped(char*& text)
{
    if (!text)
        return;
    wipeMemory(text, std::strlen(text));
    std::free(text);
    text = nullptr;
}

__attribute__((noinline)) void burnStack(int bytes)
{
    unsigned char buf[64];
    wipeMemory(buf, sizeof buf);
    bytes -= static_cast<int>(sizeof buf);
    // A request for 100 bytes takes two calls.
    if (bytes > 0)
        burnStack(bytes);
}
