#pragma once
// The cipher registry: block ciphers chosen by a numeric algorithm id.
#include <cstddef>

// Ids and modes keep the design's names.
enum : int {
    CIPHER_ALGO_AES256 = 9,
    CIPHER_ALGO_SM4 = 10,
};

enum : int {
    CIPHER_MODE_ENCRYPT = 1,
    CIPHER_MODE_DECRYPT = 2,
};

using CipherSetkeyFunc = int (*)(void* context, const unsigned char* key, int keyLength, int mode);
using CipherBlockFunc = void (*)(void* context, unsigned char out[16], const unsigned char in[16]);
// ECB over whole blocks; out may equal in.
using CipherBlocksFunc = void (*)(void* context, unsigned char* out, const unsigned char* in, std::size_t blocks);

struct CipherTableEntry
{
    const char* name; // empty ends the table
    int algorithm;
    std::size_t contextSize;
    int keyBits; // informational
    CipherSetkeyFunc setkey;
    CipherBlockFunc encrypt;
    CipherBlockFunc decrypt;
    CipherBlocksFunc encryptBlocks;
    CipherBlocksFunc decryptBlocks;
};

constexpr int kCipherTableSize = 14;
extern const CipherTableEntry cipherTable[kCipherTableSize];

// One block from malloc: the entry's functions, the size of the block, then
// the cipher's context (not initialised: call setkey next).
struct alignas(16) CipherHandle
{
    CipherSetkeyFunc setkey;
    CipherBlockFunc encrypt;
    CipherBlockFunc decrypt;
    CipherBlocksFunc encryptBlocks;
    CipherBlocksFunc decryptBlocks;
    std::size_t allocatedSize;
};

inline void* cipherContext(CipherHandle* handle)
{
    return reinterpret_cast<unsigned char*>(handle) + sizeof(CipherHandle);
}

// A handle for algorithm, or null after the line "cipher_open: algorithm %d
// not available" on the standard output stream.
CipherHandle* cipher_open(int algorithm);
// Wipes the context (key material) and frees the handle; null is allowed.
void cipher_close(CipherHandle* handle);
