#pragma once
// MD5 (RFC 1321) of byte ranges and of zero-terminated texts.
#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Context
{
    std::uint64_t bitCount;
    std::uint32_t state[4];
    unsigned char buffer[64];
};

void md5Init(Md5Context* ctx);
void md5Update(Md5Context* ctx, const void* data, std::size_t length);
// One 64-byte block into the four state words.
void md5Transform(std::uint32_t state[4], const unsigned char block[64]);
// Pads, writes the 16-byte digest and wipes the context.
void md5Final(unsigned char digest[16], Md5Context* ctx);

// The MD5 of text's bytes (without the terminator) as 32 upper-case hex
// characters and a zero byte.
void md5HexOfString(char out[33], const char* text);

// Equal digest texts (of equal length, byte for byte), looked at to the end
// whatever differs first: how long a refusal takes tells nothing of the
// digest it was compared with. Lengths are not secret.
bool sameDigest(const char* a, std::size_t aLength, const char* b, std::size_t bLength);
inline bool sameDigest(const std::string& a, const std::string& b)
{
    return sameDigest(a.data(), a.size(), b.data(), b.size());
}
