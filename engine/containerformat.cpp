#include "engine/containerformat.h"

#include "engine/md5.h"
#include "engine/wipe.h"

#include <cstring>

namespace {

constexpr int kFormatOffset = 16;
constexpr int kCipherOffset = 17;
constexpr int kTypeOffset = 20;
constexpr int kAuthorOffset = 88;
constexpr int kTimeOffset = 120;
constexpr int kTailOffset = 360;

void putLe(unsigned char* p, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t getLe(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// The check string hashes the key as a zero-terminated text.
constexpr bool hasNoZeroByte(const unsigned char* key, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (key[i] == 0)
            return false;
    }
    return true;
}
static_assert(hasNoZeroByte(containerAesKey, sizeof containerAesKey), "containerAesKey holds a zero byte");
static_assert(hasNoZeroByte(containerSm4Key, sizeof containerSm4Key), "containerSm4Key holds a zero byte");

} // namespace

void encodeContainerHeader(const ContainerHeader& header, unsigned char out[kContainerHeaderSize])
{
    std::memset(out, 0, kContainerHeaderSize);
    std::memset(out, ' ', kContainerMarkSize);
    out[kFormatOffset] = header.format;
    out[kCipherOffset] = header.cipherId;
    putLe(out + kTypeOffset, static_cast<std::uint32_t>(header.typeId), 4);
    std::memcpy(out + kAuthorOffset, "author", 6);
    putLe(out + kTimeOffset, static_cast<std::uint64_t>(header.createdAt), 8);
    std::memcpy(out + kContainerCheckOffset, header.checkString, kContainerCheckLength);
    putLe(out + kTailOffset, static_cast<std::uint32_t>(header.tailLength), 4);
}

void decodeContainerHeader(const unsigned char in[kContainerHeaderSize], ContainerHeader* header)
{
    header->format = in[kFormatOffset];
    header->cipherId = in[kCipherOffset];
    header->typeId = static_cast<std::int32_t>(getLe(in + kTypeOffset, 4));
    header->createdAt = static_cast<std::int64_t>(getLe(in + kTimeOffset, 8));
    std::memcpy(header->checkString, in + kContainerCheckOffset, kContainerCheckLength);
    header->checkString[kContainerCheckLength] = '\0';
    header->tailLength = static_cast<std::int32_t>(getLe(in + kTailOffset, 4));
}

bool hasContainerMark(const unsigned char* bytes, std::int64_t length)
{
    if (length < kContainerMarkSize)
        return false;
    for (int i = 0; i < kContainerMarkSize; ++i) {
        if (bytes[i] != ' ')
            return false;
    }
    return true;
}

bool readContainerMark(int fd, platform::ReadFunction read, void* context)
{
    unsigned char mark[kContainerMarkSize];
    const size_t got = platform::readFully(fd, mark, sizeof mark, read, context);
    return hasContainerMark(mark, static_cast<std::int64_t>(got));
}

// Rows 20 and 21 begin with a zero byte and so never match; id 5 does not
// exist and id 23 stands twice. Kept as the format has always had them.
const FileTypeRow fileTypeTable[kFileTypeRows] = {
    {1, "png", {0x89, 0x50, 0x4E, 0x47}, 4},     {2, "jpg", {0xFF, 0xD8, 0xFF}, 3},
    {3, "gif", {'G', 'I', 'F', '8'}, 4},         {4, "tif", {'I', 'I', '*'}, 4},
    {6, "dwg", {'A', 'C', '1', '0'}, 4},         {7, "psd", {'8', 'B', 'P', 'S'}, 4},
    {8, "pst", {'!', 'B', 'D', 'N'}, 4},         {9, "dbx", {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F}, 8},
    {10, "office", {0xD0, 0xCF, 0x11, 0xE0}, 4}, {11, "mdb", {'S', 't', 'a', 'n', 'd', 'a', 'r', 'd', ' ', 'J'}, 10},
    {12, "wpd", {0xFF, 0x57, 0x50, 0x43}, 4},    {13, "pdf", {'%', 'P', 'D', 'F', '-', '1', '.'}, 7},
    {14, "zip", {0x50, 0x4B, 0x03, 0x04}, 4},    {15, "rar", {'R', 'a', 'r', '!'}, 4},
    {16, "wav", {'W', 'A', 'V', 'E'}, 4},        {17, "avi", {'A', 'V', 'I', ' '}, 4},
    {18, "ram", {0x2E, 0x72, 0x61, 0xFD}, 4},    {19, "rm", {'.', 'R', 'M', 'F'}, 4},
    {20, "mpg", {0x00, 0x00, 0x01, 0xBA}, 4},    {21, "mpg", {0x00, 0x00, 0x01, 0xB3}, 4},
    {22, "mov", {'m', 'o', 'o', 'v'}, 1},        {23, "asf", {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}, 8},
    {23, "mid", {'M', 'T', 'h', 'd'}, 4},
};

const FileTypeRow* matchFileType(const unsigned char probe[kFileTypeProbeSize])
{
    for (const FileTypeRow& row : fileTypeTable) {
        const auto* end = static_cast<const unsigned char*>(std::memchr(row.signature, 0, sizeof row.signature));
        const int length = end ? static_cast<int>(end - row.signature) : static_cast<int>(sizeof row.signature);
        if (length == 0)
            continue;
        for (int offset = 0; offset < row.offsetCount && offset + length <= kFileTypeProbeSize; ++offset) {
            if (std::memcmp(probe + offset, row.signature, static_cast<size_t>(length)) == 0)
                return &row;
        }
    }
    return nullptr;
}

void passwordCheckDigest(const char* password, char out[33])
{
    char message[sizeof containerAesKey + 33];
    std::memcpy(message, containerAesKey, sizeof containerAesKey);
    md5HexOfString(message + sizeof containerAesKey, password ? password : "");
    md5HexOfString(out, message);
    wipeMemory(message, sizeof message);
}
