#include "engine/aesni.h"

#include "engine/wipe.h"

#include <immintrin.h>

// Per-function targets keep the build free of -maes; the caller checks the
// processor before it gets here.
#define AESNI_TARGET __attribute__((target("aes,sse4.1")))

bool aesniSupported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

namespace {

// Eight blocks in flight hide the latency of one AES round instruction.
constexpr std::size_t kLanes = 8;

AESNI_TARGET inline void loadKeys(__m128i* k, const unsigned char* keys, int rounds)
{
    for (int r = 0; r <= rounds; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 16 * r));
}

template <bool Encrypt>
AESNI_TARGET inline void crypt(const unsigned char* keys, int rounds, unsigned char* out, const unsigned char* in,
                               std::size_t blocks)
{
    __m128i k[15];
    loadKeys(k, keys, rounds);
    auto* src = reinterpret_cast<const __m128i*>(in);
    auto* dst = reinterpret_cast<__m128i*>(out);
    for (; blocks >= kLanes; blocks -= kLanes, src += kLanes, dst += kLanes) {
        // Fully unrolled lanes stay in registers.
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kLanes; ++i)
            b[i] = _mm_xor_si128(_mm_loadu_si128(src + i), k[0]);
        for (int r = 1; r < rounds; ++r) {
            const __m128i key = k[r];
#pragma GCC unroll 8
            for (std::size_t i = 0; i < kLanes; ++i)
                b[i] = Encrypt ? _mm_aesenc_si128(b[i], key) : _mm_aesdec_si128(b[i], key);
        }
#pragma GCC unroll 8
        for (std::size_t i = 0; i < kLanes; ++i)
            _mm_storeu_si128(dst + i,
                             Encrypt ? _mm_aesenclast_si128(b[i], k[rounds]) : _mm_aesdeclast_si128(b[i], k[rounds]));
    }
    for (; blocks; --blocks, ++src, ++dst) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(src), k[0]);
        for (int r = 1; r < rounds; ++r)
            b = Encrypt ? _mm_aesenc_si128(b, k[r]) : _mm_aesdec_si128(b, k[r]);
        _mm_storeu_si128(dst, Encrypt ? _mm_aesenclast_si128(b, k[rounds]) : _mm_aesdeclast_si128(b, k[rounds]));
    }
    // Fifteen round keys do not fit beside the lanes in the registers: they
    // live in this frame, which the caller's stack burn does not reach.
    wipeMemory(k, sizeof k);
}

} // namespace

AESNI_TARGET void aesniEncryptBlocks(const unsigned char* keys, int rounds, unsigned char* out, const unsigned char* in,
                                     std::size_t blocks)
{
    crypt<true>(keys, rounds, out, in, blocks);
}

AESNI_TARGET void aesniDecryptBlocks(const unsigned char* keys, int rounds, unsigned char* out, const unsigned char* in,
                                     std::size_t blocks)
{
    crypt<false>(keys, rounds, out, in, blocks);
}
