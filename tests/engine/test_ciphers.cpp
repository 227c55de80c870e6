/*
 * Tests the engine's block ciphers and digest. AES is checked on each available code path and SM4
 * is checked as well, both against published answers and against libcrypto's ECB output for random
 * keys and blocks. MD5 is checked against a fixed suite, and against libcrypto for every split of
 * its input. Keyed opens a cipher through the registry and drives either its one-block slots or
 * its multi-block entries, so both paths are compared with the same expected bytes. init picks the
 * preferred AES code before each slot. The first slot counts self-test runs from process start, so
 * slot order matters.
 */
#include "engine/aes.h"
#include "engine/cipher.h"
#include "engine/md5.h"
#include "engine/sm4.h"
#include "tests/support/captures.h"
#include "tests/support/seeds.h"

#include <QtTest>

#include <openssl/evp.h>

#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// The same ECB transformation through libcrypto, the reference.
QByteArray referenceEcb(const EVP_CIPHER* cipher, const QByteArray& key, const QByteArray& in, bool encrypt)
{
    // The output is sized like the input because padding is off below. A length that is not a
    // whole number of blocks makes the update write fewer bytes, and the function then returns a
    // null array.
    QByteArray out(in.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    // The chain stops at the first failing call. The null result that follows never equals the
    // engine's output, so a failed reference cannot make a comparison pass.
    const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, bytes(key), nullptr, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
        && EVP_CipherUpdate(ctx, bytes(out), &written, bytes(in), in.size()) == 1 && written == in.size();
    // Freed whether or not a step failed.
    EVP_CIPHER_CTX_free(ctx);
    return ok ? out : QByteArray();
}

const EVP_CIPHER* referenceAes(int keyLength)
{
    // Any length other than 16 or 24 falls through to AES-256. Callers pass only 16, 24 or 32.
    return keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// A cipher of the registry, keyed: the handle and its typed slots.
struct Keyed
{
    // Stays null when the registry has no such algorithm or setkey refuses the key. oneByOne and
    // many dereference it without checking.
    CipherHandle* handle = nullptr;
    Keyed(int algorithm, const QByteArray& key, int mode)
    {
        // If the key is refused, the handle is closed here and forgotten, so the destructor is
        // handed null instead of a half-keyed cipher.
        handle = cipher_open(algorithm);
        if (handle && handle->setkey(cipherContext(handle), bytes(key), key.size(), mode) != 0) {
            cipher_close(handle);
            handle = nullptr;
        }
    }
    ~Keyed() { cipher_close(handle); }
    QByteArray oneByOne(const QByteArray& in, bool encrypt) const
    {
        // Works in place on a copy, one 16-byte block at a time, so the input must be whole
        // blocks; every caller passes 16 bytes or a multiple of 16.
        QByteArray out = in;
        for (int i = 0; i < out.size(); i += 16) {
            auto fn = encrypt ? handle->encrypt : handle->decrypt;
            fn(cipherContext(handle), bytes(out) + i, bytes(out) + i); // in place
        }
        return out;
    }
    QByteArray many(const QByteArray& in, bool encrypt) const
    {
        // Unlike oneByOne, this writes into a separate buffer, so the multi-block entries are
        // exercised out of place. in.size() / 16 drops any partial block.
        QByteArray out(in.size(), '\0');
        auto fn = encrypt ? handle->encryptBlocks : handle->decryptBlocks;
        fn(cipherContext(handle), bytes(out), bytes(in), static_cast<size_t>(in.size() / 16));
        return out;
    }
};

void addCodePaths()
{
    // The table path is always a row. The instruction path is a row only when the processor has
    // it, and otherwise a warning marks the skipped path in the log.
    QTest::addColumn<int>("code");
    QTest::newRow("tables") << int(AesCode::Tables);
    if (aesInstructionsAvailable())
        QTest::newRow("instructions") << int(AesCode::Instructions);
    else
        qWarning("no AES instructions on this processor: only the tables are tested");
}

} // namespace

class TestCiphers : public QObject
{
    Q_OBJECT

private slots:
    // Must stay first: it needs the process's very first key set-up.
    void selfTestRunsOnceUnderConcurrentFirstCalls()
    {
        // Must still be zero here, because any earlier AES key set-up in this process would
        // already have run the self-test.
        QCOMPARE(aesSelfTestRuns(), 0);
        constexpr int kThreads = 8;
        std::atomic<int> waiting {kThreads};
        std::atomic<int> results[kThreads];
        std::vector<std::thread> threads;
        const QByteArray key(32, '\x5a');
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                AesContext ctx;
                // Each thread decrements and then spins until the count reaches zero. This
                // releases all eight into aesSetkey almost together, so they race on the
                // first-call self-test.
                waiting.fetch_sub(1);
                while (waiting.load() > 0) { }
                results[t] = aesSetkey(&ctx, bytes(key), key.size(), CIPHER_MODE_ENCRYPT);
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (const auto& result : results)
            QCOMPARE(result.load(), 0);
        // Eight concurrent first calls must give exactly one self-test run.
        QCOMPARE(aesSelfTestRuns(), 1);
    }

    // Runs before every slot. It restores the preferred code path, because aesKnownAnswers and
    // aesMatchesLibcrypto switch it for each row.
    void init() { aesSelectCode(aesInstructionsAvailable() ? AesCode::Instructions : AesCode::Tables); }

    void aesKnownAnswers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("ciphertext");
        // One 32-byte key; each vector takes its first 16, 24 or 32 bytes through key.left.
        const QByteArray key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        const struct
        {
            const char* name;
            int keyLength;
            const char* ciphertext;
        } vectors[] = {
            {"C.1 AES-128", 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
            {"C.2 AES-192", 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
            {"C.3 AES-256", 32, "8ea2b7ca516745bfeafc49904b496089"},
        };
        // One row per vector and per code path. The instruction rows exist only when the processor
        // supports them.
        for (AesCode code : {AesCode::Tables, AesCode::Instructions}) {
            if (code == AesCode::Instructions && !aesInstructionsAvailable())
                continue;
            for (const auto& v : vectors) {
                QTest::addRow("%s %s", code == AesCode::Tables ? "tables" : "instructions", v.name)
                    << int(code) << key.left(v.keyLength) << hex(v.ciphertext);
            }
        }
    }

    // FIPS-197 Appendix C, both ways, through the one-block slots and the
    // multi-block entry, on each code path.
    void aesKnownAnswers()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, ciphertext);
        QVERIFY(aesSelectCode(AesCode(code)));
        // The single plaintext block shared by all three vectors.
        const QByteArray plain = hex("00112233445566778899aabbccddeeff");
        AesContext ctx;
        QCOMPARE(aesSetkey(&ctx, bytes(key), key.size(), CIPHER_MODE_ENCRYPT), 0);
        QByteArray block = plain;
        aesEncrypt(&ctx, bytes(block), bytes(block));
        QCOMPARE(block.toHex(), ciphertext.toHex());
        aesDecrypt(&ctx, bytes(block), bytes(block));
        QCOMPARE(block.toHex(), plain.toHex());

        // Under ECB, eleven identical blocks encrypt to eleven copies of the known answer. Eleven
        // is one eight-block lane plus a remainder of three.
        const QByteArray plains = plain.repeated(11);
        QByteArray many = plains;
        aesEncryptBlocks(&ctx, bytes(many), bytes(many), 11);
        QCOMPARE(many, ciphertext.repeated(11));
        aesDecryptBlocks(&ctx, bytes(many), bytes(many), 11);
        QCOMPARE(many, plains);
        // The self-test must report no message on the code path this row selected.
        QCOMPARE(aesSelfTest(), static_cast<const char*>(nullptr));
    }

    void aesRefusesOtherKeyLengths()
    {
        AesContext ctx;
        // The buffer holds 33 bytes, so every tried length reads only owned memory. The lengths
        // sit on both sides of the accepted 16, 24 and 32.
        const QByteArray key(33, '\x11');
        for (int length : {0, 15, 17, 20, 31, 33})
            QCOMPARE(aesSetkey(&ctx, bytes(key), length, CIPHER_MODE_ENCRYPT), int(kAesErrKeyLength));
    }

    void aesMatchesLibcrypto_data() { addCodePaths(); }

    // Random keys of each size and random blocks, one by one in place and in
    // runs of up to 37 blocks (the eight-block lanes and their remainders).
    void aesMatchesLibcrypto()
    {
        QFETCH(int, code);
        QVERIFY(aesSelectCode(AesCode(code)));
        // A fixed seed gives the same keys and blocks on every run, so a failure can be
        // reproduced.
        QRandomGenerator rng(0xae5);
        const int pairs = scaledCount(3000, 600);
        for (int i = 0; i < pairs; ++i) {
            // i = 0, 1, 2 give 16, 24 and 32 bytes, so each key size is tried in turn.
            const int keyLength = 16 + 8 * (i % 3);
            const QByteArray key = randomBytes(keyLength, rng.generate());
            // bounded(37) yields 0 to 36, so runs have 1 to 37 blocks.
            const QByteArray plain = randomBytes(16 * (1 + int(rng.bounded(37))), rng.generate());
            const QByteArray expected = referenceEcb(referenceAes(keyLength), key, plain, true);
            AesContext ctx;
            QCOMPARE(aesSetkey(&ctx, bytes(key), keyLength, CIPHER_MODE_ENCRYPT), 0);
            QByteArray one = plain;
            for (int b = 0; b < one.size(); b += 16)
                aesEncrypt(&ctx, bytes(one) + b, bytes(one) + b);
            QCOMPARE(one, expected);
            QByteArray many(plain.size(), '\0');
            // Encrypts out of place, then decrypts the result back in place below.
            aesEncryptBlocks(&ctx, bytes(many), bytes(plain), plain.size() / 16);
            QCOMPARE(many, expected);
            aesDecryptBlocks(&ctx, bytes(many), bytes(many), many.size() / 16);
            QCOMPARE(many, plain);
            QByteArray back = expected;
            for (int b = 0; b < back.size(); b += 16)
                aesDecrypt(&ctx, bytes(back) + b, bytes(back) + b);
            QCOMPARE(back, plain);
        }
    }

    void sm4StandardExample()
    {
        const QByteArray key = hex("0123456789abcdeffedcba9876543210");
        Keyed enc(CIPHER_ALGO_SM4, key, CIPHER_MODE_ENCRYPT);
        Keyed dec(CIPHER_ALGO_SM4, key, CIPHER_MODE_DECRYPT);
        QVERIFY(enc.handle && dec.handle);
        // The example uses the key itself as the one plaintext block.
        const QByteArray cipher = enc.oneByOne(key, true);
        QCOMPARE(cipher.toHex(), QByteArray("681edf34d206965e86b3e94f536e4246"));
        QCOMPARE(dec.oneByOne(cipher, false), key);

        QByteArray block = key;
        // One million chained encryptions, each fed the previous result. Unlike the random loops,
        // this count is not scaled down under the sanitizers.
        for (int i = 0; i < 1000000; ++i)
            enc.handle->encrypt(cipherContext(enc.handle), bytes(block), bytes(block));
        QCOMPARE(block.toHex(), QByteArray("595298c7c6fd271f0402f804c33d3f66"));
    }

    void sm4MatchesLibcrypto()
    {
        QRandomGenerator rng(0x5a4);
        const int pairs = scaledCount(3000, 600);
        for (int i = 0; i < pairs; ++i) {
            const QByteArray key = randomBytes(16, rng.generate());
            const QByteArray plain = randomBytes(16 * (1 + int(rng.bounded(37))), rng.generate());
            const QByteArray expected = referenceEcb(EVP_sm4_ecb(), key, plain, true);
            Keyed enc(CIPHER_ALGO_SM4, key, CIPHER_MODE_ENCRYPT);
            Keyed dec(CIPHER_ALGO_SM4, key, CIPHER_MODE_DECRYPT);
            QCOMPARE(enc.oneByOne(plain, true), expected);
            QCOMPARE(enc.many(plain, true), expected);
            QCOMPARE(dec.oneByOne(expected, false), plain);
            QCOMPARE(dec.many(expected, false), plain);
        }
    }

    void sm4SetkeyModes()
    {
        Sm4Context ctx {};
        const QByteArray key(16, '\x42');
        // Modes 0 and 3 are refused, and the mode field of the value-initialised context stays 0
        // after both refusals.
        QCOMPARE(sm4Setkey(&ctx, bytes(key), 16, 0), int(kSm4ErrSetkey));
        QCOMPARE(sm4Setkey(&ctx, bytes(key), 16, 3), int(kSm4ErrSetkey));
        QCOMPARE(ctx.mode, 0u);
        // A 15-byte key is refused even with a valid mode.
        QCOMPARE(sm4Setkey(&ctx, bytes(key), 15, CIPHER_MODE_ENCRYPT), int(kSm4ErrSetkey));
        QCOMPARE(sm4Setkey(&ctx, bytes(key), 16, CIPHER_MODE_ENCRYPT), 0);
        // An accepted encrypt set-up leaves ctx.mode at 1.
        QCOMPARE(ctx.mode, 1u);
    }

    void cipherOpen_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<bool>("available");
        // 9 and 10 are the registry numbers that cipherIdForName also returns for these names. 0
        // and 11 lie just outside them.
        QTest::newRow("AES-256") << 9 << true;
        QTest::newRow("SM4") << 10 << true;
        QTest::newRow("0") << 0 << false;
        QTest::newRow("11") << 11 << false;
    }

    void cipherOpen()
    {
        QFETCH(int, algorithm);
        QFETCH(bool, available);
        // The capture covers only cipher_open, so the printed text is that call's message or
        // nothing.
        OutputCapture out(STDOUT_FILENO);
        CipherHandle* handle = cipher_open(algorithm);
        const QByteArray printed = out.text();
        QCOMPARE(handle != nullptr, available);
        QCOMPARE(printed,
                 available
                     ? QByteArray()
                     : QByteArray("cipher_open: algorithm ") + QByteArray::number(algorithm) + " not available\n");
        // Reached for both outcomes, including a null handle.
        cipher_close(handle);
    }

    void md5Rfc1321Suite_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray("") << QByteArray("D41D8CD98F00B204E9800998ECF8427E");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0CC175B9C0F1B6A831C399E269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983CD24FB0D6963F7D28E17F72");
        QTest::newRow("message digest") << QByteArray("message digest")
                                        << QByteArray("F96B697D7CB7938D525A2F31AAF161D0");
        QTest::newRow("a-z") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                             << QByteArray("C3FCD3D76192E4007DFB496CCA67E13B");
        QTest::newRow("A-Za-z0-9") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                   << QByteArray("D174AB98D277D9F5A5611C2C9F419D9F");
        QTest::newRow("8 x 1234567890") << QByteArray("1234567890").repeated(8)
                                        << QByteArray("57EDF4A22BE3C955AC49DA2E2107B67A");
    }

    void md5Rfc1321Suite()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, digest);
        // The buffer is prefilled with 'x', so comparing all 33 bytes proves the call writes 32
        // upper-case hex digits and the terminating zero.
        char out[33];
        std::memset(out, 'x', sizeof out);
        md5HexOfString(out, text.constData());
        QCOMPARE(QByteArray(out, 33), digest + '\0');
    }

    // The buffer logic of md5Update: every split of a message, across the
    // 64-byte boundaries and the padding cases, gives the one-piece digest.
    void md5UpdateInPieces()
    {
        const QByteArray message = randomBytes(200, 0x3d5);
        // Lengths 55 and 56 fall on either side of the point where the padding and length field
        // still fit in the last block. 63, 64 and 65 bracket one block end, 119 and 120 the same
        // padding point a block later, and 200 spans several blocks.
        for (int length : {55, 56, 63, 64, 65, 119, 120, 200}) {
            const QByteArray part = message.left(length);
            unsigned char whole[16];
            unsigned int size = 0;
            QVERIFY(EVP_Digest(part.constData(), part.size(), whole, &size, EVP_md5(), nullptr) == 1);
            // Splits run from 0 to length, so an empty first or second piece is tried too.
            for (int split = 0; split <= length; ++split) {
                Md5Context ctx;
                md5Init(&ctx);
                md5Update(&ctx, part.constData(), split);
                md5Update(&ctx, part.constData() + split, length - split);
                unsigned char digest[16];
                md5Final(digest, &ctx);
                QCOMPARE(QByteArray(reinterpret_cast<char*>(digest), 16).toHex(),
                         QByteArray(reinterpret_cast<char*>(whole), 16).toHex());
            }
        }
    }
};

// Runs the slots in declaration order without a GUI application object.
QTEST_GUILESS_MAIN(TestCiphers)
#include "test_ciphers.moc"
