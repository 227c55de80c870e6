#pragma once
// The ".quorl" container: a 376-byte header (little-endian fields at fixed
// offsets) followed by the plain file in 16-byte blocks, some or all of them
// enciphered (ECB) with AES-256 or SM4 under one key built into the program.
// The password only yields the check string in the header.
#include "engine/containerkeys.h" // containerAesKey, containerSm4Key
#include "platform/fileio.h"

#include <cstdint>

constexpr int kContainerHeaderSize = 376;
constexpr int kContainerBlockSize = 16;
constexpr int kContainerMarkSize = 8;
// Where the 32 characters of the password check string stand.
constexpr int kContainerCheckOffset = 128;
constexpr int kContainerCheckLength = 32;
// Files with more full blocks than this and a recognised type have only every
// third block enciphered.
constexpr std::int64_t kContainerAllBlocksLimit = 64;

struct ContainerHeader
{
    std::uint8_t format = 1;
    std::uint8_t cipherId = 0;
    std::int32_t typeId = 0;
    std::int64_t createdAt = 0;  // seconds since 1970-01-01 UTC
    char checkString[33] = {};   // 32 upper-case hex characters and a zero byte
    std::int32_t tailLength = 0; // plain size modulo 16
};

// The 376 bytes of header, mark included.
void encodeContainerHeader(const ContainerHeader& header, unsigned char out[kContainerHeaderSize]);
// Reads the fields back; the mark and the ignored fields are not checked.
void decodeContainerHeader(const unsigned char in[kContainerHeaderSize], ContainerHeader* header);
// True when the first eight bytes are spaces.
bool hasContainerMark(const unsigned char* bytes, std::int64_t length);
// The one container test of an open file: reads its first eight bytes from
// the start (through read, a file table's, when given; EINTR retried) and
// tells whether they are the mark. A short or failed read is no mark.
bool readContainerMark(int fd, platform::ReadFunction read = nullptr, void* context = nullptr);

struct FileTypeRow
{
    std::int32_t id;
    const char* name;
    unsigned char signature[10]; // up to its first zero byte
    int offsetCount;             // the signature may start at 0 .. offsetCount - 1
};

constexpr int kFileTypeProbeSize = 20;
constexpr int kFileTypeRows = 23;
extern const FileTypeRow fileTypeTable[kFileTypeRows];

// The first row that matches the first 20 bytes of a file (missing bytes
// zero), or null.
const FileTypeRow* matchFileType(const unsigned char probe[kFileTypeProbeSize]);

// Whether stored block k (from 1) is enciphered, given the plain file's count
// of full blocks and its type id.
inline bool blockIsEnciphered(std::int64_t k, std::int64_t fullBlockCount, std::int32_t typeId)
{
    return fullBlockCount <= kContainerAllBlocksLimit || typeId == 0 || k % 3 == 0;
}

// The header's check string for a password: the MD5 hex of containerAesKey
// followed by the MD5 hex of the password's bytes.
void passwordCheckDigest(const char* password, char out[33]);
