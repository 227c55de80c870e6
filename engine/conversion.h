#pragma once
// Conversion of one plain file into a container and back, on the calling
// thread. The output is written under a temporary name, synced and moved into
// place without replacing anything; only then is the source deleted. On
// failure the source is kept and nothing of the output remains.
#include "engine/cipher.h"
#include "engine/cryptfileops.h"

#include <atomic>
#include <cstdint>
#include <string>

class QObject;

// The result codes and the two directions keep the design's names (upper
// case), like the cipher ids and the password results; the program's own
// constants are kCamelCase, but for CRYPT_ERR_CIPHER, which joins its family.
enum CryptResult : int {
    CRYPT_OK = 0,
    CRYPT_ERR_HEADER = 2,
    CRYPT_ERR_SIGNATURE = 10, // reserved
    CRYPT_ERR_PASSWORD = 11,
    CRYPT_ERR_READ = 21,
    CRYPT_ERR_WRITE = 22,
    CRYPT_ERR_OPEN = 24,
    CRYPT_ERR_NOT_CONTAINER = 51,
    CRYPT_ERR_MODE = 58,
    CRYPT_ERR_CANCELLED = 59,
    CRYPT_ERR_TARGET_EXISTS = 60,
    CRYPT_ERR_ANSWER = 61, // reserved
    CRYPT_ERR_ACCESS = 65,
    CRYPT_ERR_CIPHER = 66,
};

enum : int {
    QRLP_ENCRYPT = 1,
    QRLP_DECRYPT = 2,
};

// The caller's progress report: percent and the context it passed in.
using ProgressFunc = void (*)(int percent, QObject* context);
using JobProgressFunc = int (*)(int percent);

// One conversion request, filled by the caller, who also owns its strings
// (and wipes the password) before and after the call.
struct CryptJob
{
    char cipherName[12] = {}; // recorded for the caller only
    int cipherId = 0;         // encryption only; decryption reads the header
    int operation = 0;        // QRLP_ENCRYPT or QRLP_DECRYPT
    char* password = nullptr;
    char* sourcePath = nullptr;
    char* destPath = nullptr;
    std::atomic<bool> cancel {false}; // may be set from any thread
    unsigned char progressOn = 0;
    JobProgressFunc progressFn = nullptr;
    int lastPercent = 0;
    // Null: the real files.
    const CryptFileOps* fileOps = nullptr;
    // Not negative: the source, open for reading, which the conversion reads
    // in place of opening sourcePath. It stays the caller's, open, and is
    // never deleted (a file from outside the encrypted folder).
    int sourceFd = -1;
    // Set by the conversion: errno of the write, sync or move that failed
    // (CRYPT_ERR_HEADER, CRYPT_ERR_WRITE), 0 otherwise.
    int systemError = 0;
};

// The working state of one conversion.
struct CryptFiles
{
    const CryptFileOps* ops = nullptr;
    char* sourcePath = nullptr; // the conversion's own copies
    char* destPath = nullptr;
    int sourceFile = -1;
    int givenSource = -1; // the job's sourceFd
    std::int64_t sourceSize = 0;
    unsigned sourceMode = 0600; // permission bits, which the output takes
    int targetFile = -1;
    std::string partialPath; // where the output is written until it is complete
    int writeError = 0;      // errno of the output's step that failed
    std::int32_t typeId = 0;
    const char* typeName = nullptr;
    CipherHandle* cipher = nullptr;
};

// Reads the first eight bytes of the source, then encrypts (a container gives
// CRYPT_OK at once) or decrypts (a plain file gives CRYPT_ERR_NOT_CONTAINER).
// sourceLength and destLength are the byte lengths of the two paths: the
// conversion uses its copies of exactly those bytes for every step. A source
// that is a symbolic link or not a regular file gives CRYPT_ERR_OPEN. The
// source goes after a success only while its path still names the file that
// was converted; otherwise both stay and the result is still CRYPT_OK. A
// source given as a descriptor always stays.
int processContainerJob(CryptJob* job, int sourceLength, int destLength, ProgressFunc progress, QObject* context);

int encryptContainer(CryptJob* job, CryptFiles* files, int sourceLength, int destLength, ProgressFunc progress,
                     QObject* context);
int decryptContainer(CryptJob* job, CryptFiles* files, int sourceLength, int destLength, ProgressFunc progress,
                     QObject* context);

// Opens the source for reading and measures it, then creates the temporary
// output beside the destination: CRYPT_OK, CRYPT_ERR_OPEN, CRYPT_ERR_ACCESS or
// CRYPT_ERR_TARGET_EXISTS (the destination exists and is left alone).
int openSourceAndTarget(CryptJob* job, CryptFiles* files);

// Fills the typeId and typeName of files from the first 20 bytes of the
// source: CRYPT_OK (also when no row matched), CRYPT_ERR_READ for an empty
// file, CRYPT_ERR_OPEN.
int detectFileType(CryptJob* job, CryptFiles* files);

// 0 when the file's first eight bytes are spaces, CRYPT_ERR_NOT_CONTAINER when
// it is shorter or they differ, CRYPT_ERR_OPEN when it cannot be opened or is
// not a regular file. Symbolic links are followed: the intake tests what the
// task will read.
int isContainerFile(const char* path);

// The progressFn both callers install: returns percent.
int jobProgressNoop(int percent);

// Compares at most n characters with A-Z folded to lower case, stopping after
// the first zero of a: 0 when equal, else the difference of the first
// differing folded characters.
int asciiCaseCompareN(const char* a, const char* b, int n);

// CIPHER_ALGO_AES256 for a name beginning "aes256", CIPHER_ALGO_SM4 for one
// beginning "sm4" (letter case ignored), else 0.
int cipherIdForName(const char* name);
