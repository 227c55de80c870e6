/*
 * Enciphers and deciphers 16-byte blocks with SM4, using 32 round keys that sm4Setkey derives from
 * a 16-byte key and stores in the caller's Sm4Context, reversed for mode 2. The round function is
 * folded into four 256-entry tables built at compile time. sm4Blocks pushes four blocks at once
 * through the same round code that sm4Block runs on one. A key must be set before any block call.
 * Each entry point clears the stack it leaves behind with burnStack, and the key schedule wipes
 * its working words.
 */
#include "engine/sm4.h"

#include "engine/wipe.h"

namespace {

constexpr std::uint8_t kSbox[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05, 0x2B, 0x67, 0x9A,
    0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99, 0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF,
    0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62, 0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80,
    0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6, 0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19,
    0xE6, 0x85, 0x4F, 0xA8, 0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D,
    0x35, 0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87, 0xD4, 0x00,
    0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E, 0xEA, 0xBF, 0x8A, 0xD2, 0x40,
    0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1, 0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55,
    0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3, 0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23,
    0xAB, 0x0D, 0x53, 0x4E, 0x6F, 0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C,
    0x5B, 0x51, 0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8, 0x0A,
    0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0, 0x89, 0x69, 0x97, 0x4A,
    0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84, 0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D,
    0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48,
};

// Four words XORed into the big-endian key words before the schedule starts.
constexpr std::uint32_t kFK[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

constexpr std::uint32_t rotl(std::uint32_t x, int n)
{
    // Every call here passes n in 1..31; n of 0 would shift by 32, which is undefined for a 32-bit
    // value.
    return (x << n) | (x >> (32 - n));
}

// The round transform T = L(tau(x)) split into four byte lookups; L commutes
// with rotation, so the four tables are rotations of one.
struct RoundTables
{
    std::uint32_t t[4][256];
};

constexpr RoundTables makeRoundTables()
{
    RoundTables r {};
    for (int x = 0; x < 256; ++x) {
        // The S-box output sits in the top byte, so table 0 serves the top input byte, and L's
        // rotations then give the full word.
        const std::uint32_t b = std::uint32_t(kSbox[x]) << 24;
        const std::uint32_t l = b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
        // Tables 1..3 are table 0 rotated right by 8, 16 and 24 bits, matching the lower input
        // bytes. i of 0 is kept apart because it would need a rotation by 32.
        for (int i = 0; i < 4; ++i)
            r.t[i][x] = i ? rotl(l, 32 - 8 * i) : l;
    }
    return r;
}

constexpr RoundTables kRoundTables = makeRoundTables();

inline std::uint32_t roundT(std::uint32_t x)
{
    // Each byte of x picks its entry from its own table, and XORing the four gives L of the
    // S-boxed word, since L is linear over XOR.
    return kRoundTables.t[0][x >> 24] ^ kRoundTables.t[1][(x >> 16) & 255] ^ kRoundTables.t[2][(x >> 8) & 255]
        ^ kRoundTables.t[3][x & 255];
}

// Big-endian: bytes 01 02 03 04 give 0x01020304.
inline std::uint32_t load32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void store32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Lanes blocks side by side: one block's rounds form a serial chain, several
// independent chains keep the processor's units busy.
template <int Lanes>
inline void cryptLanes(const std::uint32_t* rk, unsigned char* out, const unsigned char* in)
{
    // Every lane's input is loaded before anything is stored, which is why out may equal in.
    std::uint32_t x[Lanes][4];
    for (int l = 0; l < Lanes; ++l) {
        for (int i = 0; i < 4; ++i)
            x[l][i] = load32(in + 16 * l + 4 * i);
    }
    // Unrolled so that the lanes' words stay in registers.
    for (int r = 0; r < 32; r += 4) {
#pragma GCC unroll 4
        // Round r+j overwrites word j, so the four words take turns without being moved: X(i+4) =
        // X(i) ^ T(X(i+1) ^ X(i+2) ^ X(i+3) ^ rk(i)).
        for (int j = 0; j < 4; ++j) {
#pragma GCC unroll 8
            for (int l = 0; l < Lanes; ++l)
                x[l][j] ^= roundT(x[l][(j + 1) & 3] ^ x[l][(j + 2) & 3] ^ x[l][(j + 3) & 3] ^ rk[r + j]);
        }
    }
    // The output is the last four words in reverse order, the cipher's final reversal.
    for (int l = 0; l < Lanes; ++l) {
        for (int i = 0; i < 4; ++i)
            store32(out + 16 * l + 4 * i, x[l][3 - i]);
    }
}

} // namespace

void sm4KeySchedule(std::uint32_t roundKeys[32], const unsigned char key[16])
{
    std::uint32_t k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = load32(key + 4 * i) ^ kFK[i];
    for (int i = 0; i < 32; ++i) {
        std::uint32_t ck = 0;
        // Byte j of CK(i) is (4i+j)*7 mod 256: for i=0 that gives 0x00070E15, and for i=1 it gives
        // 0x1C232A31.
        for (int j = 0; j < 4; ++j)
            ck = (ck << 8) | ((4 * i + j) * 7 & 255);
        const std::uint32_t t = k[(i + 1) & 3] ^ k[(i + 2) & 3] ^ k[(i + 3) & 3] ^ ck;
        const std::uint32_t b = std::uint32_t(kSbox[t >> 24]) << 24 | std::uint32_t(kSbox[(t >> 16) & 255]) << 16
            | std::uint32_t(kSbox[(t >> 8) & 255]) << 8 | kSbox[t & 255];
        // The schedule's linear step uses rotations 13 and 23. k is updated in place the way the
        // rounds update their words, so the word just replaced is round key i.
        k[i & 3] ^= b ^ rotl(b, 13) ^ rotl(b, 23);
        roundKeys[i] = k[i & 3];
    }
    wipeMemory(k, sizeof k);
}

int sm4Setkey(void* context, const unsigned char* key, int keyLength, int mode)
{
    // On refusal the context is not touched.
    if ((mode != 1 && mode != 2) || keyLength < 16)
        return kSm4ErrSetkey;
    auto* ctx = static_cast<Sm4Context*>(context);
    sm4KeySchedule(ctx->roundKeys, key);
    // Deciphering runs the same rounds with the keys in reverse order. Swapping i with 31-i for i
    // below 16 reverses all 32.
    if (mode == 2) {
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t t = ctx->roundKeys[i];
            ctx->roundKeys[i] = ctx->roundKeys[31 - i];
            ctx->roundKeys[31 - i] = t;
        }
    }
    // mode only records that a key is set; the direction lies in the key order.
    ctx->mode = 1;
    burnStack(100);
    return 0;
}

void sm4Block(void* context, unsigned char out[16], const unsigned char in[16])
{
    cryptLanes<1>(static_cast<Sm4Context*>(context)->roundKeys, out, in);
    burnStack(64);
}

void sm4Blocks(void* context, unsigned char* out, const unsigned char* in, std::size_t blocks)
{
    const std::uint32_t* rk = static_cast<Sm4Context*>(context)->roundKeys;
    // Whole groups of four take the four-lane path and the remainder goes one block at a time: 10
    // blocks make two groups and 2 single blocks.
    constexpr int kLanes = 4;
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes)
        cryptLanes<kLanes>(rk, out, in);
    for (; blocks; --blocks, in += 16, out += 16)
        cryptLanes<1>(rk, out, in);
    burnStack(64);
}
