#include "engine/aes.h"

#include "engine/aesni.h"
#include "engine/wipe.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// The tables are derived from the field arithmetic of FIPS-197 at compile time
// rather than typed in.
constexpr std::uint8_t xtime(std::uint8_t x)
{
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t r = 0;
    for (; b; b >>= 1, a = xtime(a)) {
        if (b & 1)
            r ^= a;
    }
    return r;
}

constexpr std::uint8_t rotl8(std::uint8_t x, int n)
{
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr std::uint32_t rotr32(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

constexpr std::uint32_t word(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | d;
}

struct Tables
{
    std::uint8_t sbox[256];
    std::uint8_t inv[256];
    std::uint32_t te[4][256];
    std::uint32_t td[4][256];
};

constexpr Tables makeTables()
{
    Tables t {};
    std::uint8_t exp[256] = {};
    std::uint8_t log[256] = {};
    std::uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = p;
        log[p] = static_cast<std::uint8_t>(i);
        p = gmul(p, 3);
    }
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t inverse = x ? exp[(255 - log[x]) % 255] : 0;
        const std::uint8_t s = static_cast<std::uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2)
                                                         ^ rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
        t.sbox[x] = s;
        t.inv[s] = static_cast<std::uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = t.sbox[x];
        const std::uint8_t i = t.inv[x];
        const std::uint32_t e = word(gmul(s, 2), s, s, gmul(s, 3));
        const std::uint32_t d = word(gmul(i, 14), gmul(i, 9), gmul(i, 13), gmul(i, 11));
        for (int r = 0; r < 4; ++r) {
            t.te[r][x] = r ? rotr32(e, 8 * r) : e;
            t.td[r][x] = r ? rotr32(d, 8 * r) : d;
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed && kTables.inv[0x63] == 0x00, "S-box");

inline std::uint32_t load32(const unsigned char* p)
{
    return word(p[0], p[1], p[2], p[3]);
}

inline void store32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline std::uint32_t subWord(std::uint32_t w)
{
    return word(kTables.sbox[w >> 24], kTables.sbox[(w >> 16) & 255], kTables.sbox[(w >> 8) & 255],
                kTables.sbox[w & 255]);
}

inline std::uint32_t invMixColumn(std::uint32_t w)
{
    return kTables.td[0][kTables.sbox[w >> 24]] ^ kTables.td[1][kTables.sbox[(w >> 16) & 255]]
        ^ kTables.td[2][kTables.sbox[(w >> 8) & 255]] ^ kTables.td[3][kTables.sbox[w & 255]];
}

int expandKey(AesContext* ctx, const unsigned char* key, int keyLength)
{
    if (keyLength != 16 && keyLength != 24 && keyLength != 32)
        return kAesErrKeyLength;
    const int nk = keyLength / 4;
    const int rounds = nk + 6;
    std::uint32_t w[60];
    for (int i = 0; i < nk; ++i)
        w[i] = load32(key + 4 * i);
    std::uint8_t rcon = 1;
    for (int i = nk; i < 4 * (rounds + 1); ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            temp = subWord((temp << 8) | (temp >> 24)) ^ (std::uint32_t(rcon) << 24);
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = subWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    ctx->rounds = static_cast<std::uint32_t>(rounds);
    ctx->decryptReady = 0;
    for (int i = 0; i < 4 * (rounds + 1); ++i)
        store32(ctx->encKeys + 4 * i, w[i]);
    wipeMemory(w, sizeof w);
    return 0;
}

// The equivalent inverse cipher's keys, which the instructions use as well.
void prepareDecryption(AesContext* ctx)
{
    if (ctx->decryptReady)
        return;
    const int rounds = static_cast<int>(ctx->rounds);
    for (int r = 0; r <= rounds; ++r) {
        const unsigned char* src = ctx->encKeys + 16 * (rounds - r);
        unsigned char* dst = ctx->decKeys + 16 * r;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t w = load32(src + 4 * c);
            store32(dst + 4 * c, (r == 0 || r == rounds) ? w : invMixColumn(w));
        }
    }
    ctx->decryptReady = 1;
}

// One direction of the table code. Decryption takes the columns in the
// inverse ShiftRows order: three columns on per row instead of one.
template <bool Decrypt>
void tableCrypt(const unsigned char* rk, std::uint32_t rounds, unsigned char out[16], const unsigned char in[16])
{
    constexpr int kStep = Decrypt ? 3 : 1;
    const auto& tab = Decrypt ? kTables.td : kTables.te;
    const std::uint8_t* box = Decrypt ? kTables.inv : kTables.sbox;
    std::uint32_t s[4], t[4];
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c)
        s[c] = load32(in + 4 * c) ^ load32(rk + 4 * c);
    for (std::uint32_t r = 1; r < rounds; ++r) {
        rk += 16;
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            t[c] = tab[0][s[c] >> 24] ^ tab[1][(s[(c + kStep) & 3] >> 16) & 255]
                ^ tab[2][(s[(c + 2 * kStep) & 3] >> 8) & 255] ^ tab[3][s[(c + 3 * kStep) & 3] & 255]
                ^ load32(rk + 4 * c);
        }
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            s[c] = t[c];
    }
    rk += 16;
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        store32(out + 4 * c,
                word(box[s[c] >> 24], box[(s[(c + kStep) & 3] >> 16) & 255], box[(s[(c + 2 * kStep) & 3] >> 8) & 255],
                     box[s[(c + 3 * kStep) & 3] & 255])
                    ^ load32(rk + 4 * c));
    }
}

bool hasInstructions()
{
    static const bool has = aesniSupported();
    return has;
}

// -1 until a test or benchmark chooses: then the processor decides.
std::atomic<int> g_choice {-1};

bool useInstructions()
{
    const int choice = g_choice.load(std::memory_order_relaxed);
    return choice < 0 ? hasInstructions() : choice != 0;
}

void encryptBlocks(AesContext* ctx, unsigned char* out, const unsigned char* in, std::size_t blocks)
{
    if (useInstructions()) {
        aesniEncryptBlocks(ctx->encKeys, static_cast<int>(ctx->rounds), out, in, blocks);
        return;
    }
    for (std::size_t i = 0; i < blocks; ++i)
        tableCrypt<false>(ctx->encKeys, ctx->rounds, out + 16 * i, in + 16 * i);
}

void decryptBlocks(AesContext* ctx, unsigned char* out, const unsigned char* in, std::size_t blocks)
{
    prepareDecryption(ctx);
    if (useInstructions()) {
        aesniDecryptBlocks(ctx->decKeys, static_cast<int>(ctx->rounds), out, in, blocks);
        return;
    }
    for (std::size_t i = 0; i < blocks; ++i)
        tableCrypt<true>(ctx->decKeys, ctx->rounds, out + 16 * i, in + 16 * i);
}

struct KnownAnswer
{
    int keyLength;
    unsigned char ciphertext[16];
    const char* encryptFailed;
    const char* decryptFailed;
};

// FIPS-197 Appendix C: key bytes 00 01 02 ..., plaintext 00 11 22 ... ff.
const KnownAnswer kKnownAnswers[3] = {
    {16,
     {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a},
     "Rijndael-128 test encryption failed.",
     "Rijndael-128 test decryption failed."},
    {24,
     {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0, 0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71, 0x91},
     "Rijndael-192 test encryption failed.",
     "Rijndael-192 test decryption failed."},
    {32,
     {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89},
     "Rijndael-256 test encryption failed.",
     "Rijndael-256 test decryption failed."},
};

std::once_flag g_selfTestOnce;
const char* g_selfTestMessage = nullptr;
std::atomic<int> g_selfTestRuns {0};

const char* selfTestOutcome()
{
    std::call_once(g_selfTestOnce, [] {
        g_selfTestRuns.fetch_add(1, std::memory_order_relaxed);
        g_selfTestMessage = aesSelfTest();
        if (g_selfTestMessage)
            std::fprintf(stderr, "%s\n", g_selfTestMessage);
    });
    return g_selfTestMessage;
}

} // namespace

const char* aesSelfTest()
{
    unsigned char key[32], plain[16], block[16];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 16; ++i)
        plain[i] = static_cast<unsigned char>(0x11 * i);
    const char* message = nullptr;
    AesContext ctx;
    for (const KnownAnswer& kat : kKnownAnswers) {
        expandKey(&ctx, key, kat.keyLength);
        encryptBlocks(&ctx, block, plain, 1);
        if (std::memcmp(block, kat.ciphertext, 16) != 0) {
            message = kat.encryptFailed;
            break;
        }
        decryptBlocks(&ctx, block, block, 1);
        if (std::memcmp(block, plain, 16) != 0) {
            message = kat.decryptFailed;
            break;
        }
    }
    wipeMemory(&ctx, sizeof ctx);
    return message;
}

int aesSelfTestRuns()
{
    return g_selfTestRuns.load(std::memory_order_relaxed);
}

int aesSetkey(void* context, const unsigned char* key, int keyLength, int /*mode*/)
{
    if (selfTestOutcome())
        return kAesErrSelfTest;
    const int rc = expandKey(static_cast<AesContext*>(context), key, keyLength);
    burnStack(100);
    return rc;
}

void aesEncrypt(void* context, unsigned char out[16], const unsigned char in[16])
{
    encryptBlocks(static_cast<AesContext*>(context), out, in, 1);
    burnStack(64);
}

void aesDecrypt(void* context, unsigned char out[16], const unsigned char in[16])
{
    decryptBlocks(static_cast<AesContext*>(context), out, in, 1);
    burnStack(64);
}

void aesEncryptBlocks(void* context, unsigned char* out, const unsigned char* in, std::size_t blocks)
{
    encryptBlocks(static_cast<AesContext*>(context), out, in, blocks);
    burnStack(64);
}

void aesDecryptBlocks(void* context, unsigned char* out, const unsigned char* in, std::size_t blocks)
{
    decryptBlocks(static_cast<AesContext*>(context), out, in, blocks);
    burnStack(64);
}

bool aesInstructionsAvailable()
{
    return hasInstructions();
}

bool aesSelectCode(AesCode code)
{
    if (code == AesCode::Instructions && !hasInstructions())
        return false;
    g_choice.store(code == AesCode::Instructions ? 1 : 0, std::memory_order_relaxed);
    return true;
}

AesCode aesSelectedCode()
{
    return useInstructions() ? AesCode::Instructions : AesCode::Tables;
}
