#pragma once
// SM4 (GB/T 32907-2016). One block function serves both directions: the
// order of the round keys in the context decides which.
#include <cstddef>
#include <cstdint>

struct Sm4Context
{
    std::uint32_t mode; // 1 once a key has been set up
    std::uint32_t roundKeys[32];
};

enum : int { kSm4ErrSetkey = 44 };

// The 32 round keys of the 16-byte key, in schedule order.
void sm4KeySchedule(std::uint32_t roundKeys[32], const unsigned char key[16]);

// Mode 1 stores the round keys in schedule order, mode 2 reversed. Returns 0,
// or kSm4ErrSetkey (context left unset) for another mode or a key shorter
// than 16 bytes; bytes beyond the 16th are ignored.
int sm4Setkey(void* context, const unsigned char* key, int keyLength, int mode);
void sm4Block(void* context, unsigned char out[16], const unsigned char in[16]);
// ECB over whole blocks; out may equal in.
void sm4Blocks(void* context, unsigned char* out, const unsigned char* in, std::size_t blocks);
