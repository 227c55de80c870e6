#pragma once
// AES (FIPS-197) with 128-, 192- and 256-bit keys. Blocks go through the
// processor's AES instructions where it has them and through lookup tables
// otherwise; both give the same bytes.
#include <cstddef>
#include <cstdint>

struct AesContext
{
    std::uint32_t rounds;
    std::uint32_t decryptReady; // decryption round keys derived
    alignas(16) unsigned char encKeys[15 * 16];
    alignas(16) unsigned char decKeys[15 * 16];
};

enum : int {
    kAesErrKeyLength = 44,
    kAesErrSelfTest = 50,
};

// The cipher table's slots. The mode is ignored: one context serves both
// directions. 0, kAesErrKeyLength, or kAesErrSelfTest once the known-answer
// test of the first call has failed.
int aesSetkey(void* context, const unsigned char* key, int keyLength, int mode);
void aesEncrypt(void* context, unsigned char out[16], const unsigned char in[16]);
void aesDecrypt(void* context, unsigned char out[16], const unsigned char in[16]);
// ECB over whole blocks; out may equal in.
void aesEncryptBlocks(void* context, unsigned char* out, const unsigned char* in, std::size_t blocks);
void aesDecryptBlocks(void* context, unsigned char* out, const unsigned char* in, std::size_t blocks);

// Runs the known-answer test with the code in use now: null when it passes,
// otherwise the message naming the first failing step. aesSetkey runs it once
// per process and keeps the outcome.
const char* aesSelfTest();
// How often the process has run the test on behalf of aesSetkey.
int aesSelfTestRuns();

enum class AesCode { Tables, Instructions };
bool aesInstructionsAvailable();
// The code used from now on (for tests and benchmarks); false when the
// processor lacks the instructions. The default is the fastest available.
bool aesSelectCode(AesCode code);
AesCode aesSelectedCode();
