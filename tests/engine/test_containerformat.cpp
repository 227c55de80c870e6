/*
 * Tests the engine's container format. It checks the container's bytes at fixed offsets, round
 * trips through the file conversion, the signature table that sets a file's type, the recognition
 * of containers by their leading spaces, the password check digest, and the cipher-name and
 * comparison helpers. Expected values are built independently with libcrypto, using ECB under the
 * built-in keys and MD5, and compared with what makeContainer, runConversion and the engine
 * functions produce. Each file check works in its own TestFolder. The round trips go through
 * FaultyFiles, with a plan that only skips the fsyncs.
 */
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "tests/support/conversionrun.h"
#include "tests/support/faultyfiles.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"

#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <ctime>

namespace {

const QByteArray kPassword = "correct horse";
const QByteArray kPngSignature = QByteArray::fromHex("89504e470d0a1a0a");

// ECB through libcrypto under the built-in key of cipherId.
QByteArray referenceEcb(int cipherId, const QByteArray& blocks)
{
    // Any id other than SM4 is treated as AES-256 under its built-in key. Padding is off, so the
    // input must be whole blocks, as the space fill in containerLayout makes it.
    const bool sm4 = cipherId == CIPHER_ALGO_SM4;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(blocks.size(), '\0');
    int written = 0;
    EVP_EncryptInit_ex(ctx, sm4 ? EVP_sm4_ecb() : EVP_aes_256_ecb(), nullptr, sm4 ? containerSm4Key : containerAesKey,
                       nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(blocks.constData()), blocks.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

QByteArray md5Hex(const QByteArray& data)
{
    unsigned char digest[16];
    unsigned int size = 0;
    EVP_Digest(data.constData(), data.size(), digest, &size, EVP_md5(), nullptr);
    // Upper-case hex, the form the container and passwordCheckDigest produce.
    return QByteArray(reinterpret_cast<char*>(digest), 16).toHex().toUpper();
}

// Reads size bytes at offset as little-endian: the loop starts from the highest byte and shifts
// each lower one in, so bytes 01 00 00 00 give 1. A 4-byte value is sign-extended through qint32,
// so FF FF FF FF reads as -1.
qint64 le(const QByteArray& data, int offset, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[offset + i]);
    return size == 4 ? qint64(qint32(value)) : qint64(value);
}

// True for an empty range, when from equals to.
bool allZero(const QByteArray& data, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (data[i] != '\0')
            return false;
    }
    return true;
}

// A probe file: bytes at offset in an otherwise zero buffer of size.
QByteArray probe(const QByteArray& bytes, int offset, int size = 20)
{
    // The buffer first grows to hold the bytes whole and is then cut back to size. So
    // probe("GIF8", 18) keeps "GI" in bytes 18 and 19 and drops the rest.
    QByteArray data(qMax(size, offset + bytes.size()), '\0');
    data.replace(offset, bytes.size(), bytes);
    return data.left(size);
}

} // namespace

class TestContainerFormat : public QObject
{
    Q_OBJECT

private slots:
    void containerLayout_data()
    {
        QTest::addColumn<int>("cipherId");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("recognised");
        for (int cipherId : {CIPHER_ALGO_AES256, CIPHER_ALGO_SM4}) {
            // The last two span several of the engine's 256 KiB chunks.
            for (int size : {1, 15, 16, 17, 1024, 1025, 1039, 1040, 1050, 1060, 2000, 524288, 786449}) {
                for (bool recognised : {false, true}) {
                    // A recognised row needs the eight-byte signature to fit, so sizes below 8 get
                    // only the plain row.
                    if (recognised && size < 8)
                        continue;
                    QTest::addRow("%s %d %s", cipherId == CIPHER_ALGO_SM4 ? "SM4" : "AES", size,
                                  recognised ? "png" : "plain")
                        << cipherId << size << recognised;
                }
            }
        }
    }

    // The bytes of a container read against the format at explicit offsets,
    // and every stored block against libcrypto or the plain block.
    void containerLayout()
    {
        QFETCH(int, cipherId);
        QFETCH(int, size);
        QFETCH(bool, recognised);
        QByteArray plain = randomBytes(size, quint32(size * 31 + cipherId));
        if (recognised)
            plain.replace(0, kPngSignature.size(), kPngSignature);
        else
            plain[0] = 'x'; // no signature by chance
        // Reading the clock on both sides of the call lets the stored time be checked without
        // knowing it exactly.
        const qint64 before = std::time(nullptr);
        const QByteArray container = makeContainer(plain, cipherId, kPassword);
        const qint64 after = std::time(nullptr);

        // Blocks round up: size 17 gives 2 blocks, so the container is the header plus 32 bytes.
        const int blocks = (size + 15) / 16;
        QCOMPARE(container.size(), kContainerHeaderSize + 16 * blocks);
        // Eight spaces open every container, followed by eight zero bytes.
        QCOMPARE(container.left(8), QByteArray(8, ' '));
        QVERIFY(allZero(container, 8, 16));
        // Byte 16 holds 1 and byte 17 holds the cipher id.
        QCOMPARE(int(container[16]), 1);
        QCOMPARE(int(container[17]), cipherId);
        QVERIFY(allZero(container, 18, 20));
        // The recognised-type flag, a 32-bit little-endian value at offset 20: 1 for a recognised
        // type, 0 otherwise.
        QCOMPARE(le(container, 20, 4), recognised ? 1 : 0);
        QVERIFY(allZero(container, 24, 88));
        QCOMPARE(container.mid(88, 7), QByteArray("author\0", 7));
        QVERIFY(allZero(container, 95, 120));
        // The creation time, a 64-bit little-endian value at 120, must lie within the two clock
        // readings.
        QVERIFY(le(container, 120, 8) >= before && le(container, 120, 8) <= after);
        // The password check is the upper-case MD5 hex of the 32 built-in AES key bytes followed
        // by the upper-case MD5 hex of the password. The AES key is used even for SM4 containers,
        // and the 33 bytes at 128 include the terminator.
        const QByteArray digest =
            md5Hex(QByteArray(reinterpret_cast<const char*>(containerAesKey), 32) + md5Hex(kPassword));
        QCOMPARE(container.mid(128, 33), digest + '\0');
        QVERIFY(allZero(container, 161, 360));
        // The tail length is size modulo 16: size 17 stores 1, while size 16 stores 0 because a
        // full last block needs no fill.
        QCOMPARE(le(container, 360, 4), qint64(size % 16));
        QVERIFY(allZero(container, 364, 376));

        // A recognised file of more than 64 whole blocks has only every third block enciphered;
        // the others are stored plain. So 1040 bytes (65 blocks) stores only blocks 3, 6, 9 and so
        // on enciphered, while 1039 bytes (64 whole blocks) has every block enciphered.
        const bool thirdsOnly = recognised && size / 16 > 64;
        // Spaces fill the last block up to the 16-byte boundary.
        const QByteArray padded = plain + QByteArray(16 * blocks - size, ' ');
        const QByteArray enciphered = referenceEcb(cipherId, padded);
        for (int k = 1; k <= blocks; ++k) {
            // k counts blocks from 1, so k % 3 == 0 selects the third, sixth and later multiples
            // of three.
            const QByteArray& expected = !thirdsOnly || k % 3 == 0 ? enciphered : padded;
            const int at = 16 * (k - 1);
            // The block number is the failure message, which locates the first mismatch.
            QVERIFY2(container.mid(kContainerHeaderSize + at, 16) == expected.mid(at, 16),
                     qPrintable(QString::number(k)));
        }
        // The whole container must also open back to the exact plain bytes, fill removed.
        QCOMPARE(openContainer(container, kPassword), plain);
    }

    // Every size up to 1100 (across the 64-block limit), the cipher and the
    // recognised type alternating. Durability is another test's matter: no
    // fsyncs here.
    void roundTripEverySize()
    {
        TestFolder folder;
        FaultPlan plan;
        plan.noSync = true;
        // Nothing else in the plan is set, so every other operation reaches the real files.
        FaultyFiles files(plan);
        for (int size = 1; size <= 1100; ++size) {
            QByteArray plain = randomBytes(size, quint32(size));
            // Sizes 6, 9, 12 and so on get the first four PNG bytes, which the type table
            // recognises as png. Sizes above 1024 among them take the every-third-block path.
            if (size % 3 == 0 && size >= 4)
                plain.replace(0, 4, kPngSignature.left(4));
            // Odd sizes use AES-256 and even sizes SM4.
            const int cipherId = size % 2 ? CIPHER_ALGO_AES256 : CIPHER_ALGO_SM4;
            const QString name = QStringLiteral("f%1").arg(size);
            QVERIFY(folder.write(name, plain));
            JobOptions enc;
            enc.cipherId = cipherId;
            enc.fileOps = files.ops();
            QCOMPARE(runConversion(folder.nativePath(name), folder.nativePath(name + ".quorl"), enc).result, 0);
            JobOptions dec;
            dec.operation = QRLP_DECRYPT;
            dec.fileOps = files.ops();
            // Decrypting onto the original name replaces the plain file with the round-tripped
            // bytes.
            QCOMPARE(runConversion(folder.nativePath(name + ".quorl"), folder.nativePath(name), dec).result, 0);
            QVERIFY2(folder.read(name) == plain, qPrintable(name));
            // The container must be gone after a successful decryption.
            QVERIFY(!folder.exists(name + ".quorl"));
        }
    }

    void filesEndingInSpaces_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("one space") << QByteArray("abc ");
        QTest::newRow("fifteen spaces") << QByteArray("x") + QByteArray(15, ' ');
        QTest::newRow("sixteen spaces") << QByteArray(16, ' ').prepend('y');
        QTest::newRow("a block of spaces") << QByteArray("0123456789abcdef") + QByteArray(16, ' ');
        QTest::newRow("spaces only") << QByteArray(7, ' ').prepend('z');
        QTest::newRow("large png") << (kPngSignature + randomBytes(1100, 7) + QByteArray(21, ' '));
    }

    // The fill bytes are spaces too: only tailLength tells them apart.
    void filesEndingInSpaces()
    {
        QFETCH(QByteArray, plain);
        // Each plaintext is tried under both ciphers, since the fill and tail handling apply to
        // each.
        for (int cipherId : {CIPHER_ALGO_AES256, CIPHER_ALGO_SM4})
            QCOMPARE(openContainer(makeContainer(plain, cipherId, kPassword), kPassword), plain);
    }

    void fileTypeTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("typeId");
        QTest::addColumn<QString>("typeName");
        struct Row
        {
            int id;
            const char* name;
            QByteArray signature;
            // The count of start offsets at which the signature is still found, from 0 to offsets
            // - 1. With 4, a signature is found at 0 and at 3 but not at 4.
            int offsets;
        };
        const Row rows[] = {
            {1, "png", QByteArray::fromHex("89504E47"), 4},
            {2, "jpg", QByteArray::fromHex("FFD8FF"), 3},
            {3, "gif", "GIF8", 4},
            {4, "tif", "II*", 4},
            {6, "dwg", "AC10", 4},
            {7, "psd", "8BPS", 4},
            {8, "pst", "!BDN", 4},
            {9, "dbx", QByteArray::fromHex("CFAD12FEC5FD746F"), 8},
            {10, "office", QByteArray::fromHex("D0CF11E0"), 4},
            {11, "mdb", "Standard J", 10},
            {12, "wpd", QByteArray::fromHex("FF575043"), 4},
            {13, "pdf", "%PDF-1.", 7},
            {14, "zip", QByteArray::fromHex("504B0304"), 4},
            {15, "rar", "Rar!", 4},
            {16, "wav", "WAVE", 4},
            {17, "avi", "AVI ", 4},
            {18, "ram", QByteArray::fromHex("2E7261FD"), 4},
            {19, "rm", ".RMF", 4},
            {22, "mov", "moov", 1},
            {23, "asf", QByteArray::fromHex("3026B2758E66CF11"), 8},
            {23, "mid", "MThd", 4},
        };
        for (const Row& row : rows) {
            const QString name = QString::fromLatin1(row.name);
            QTest::addRow("%s at 0", row.name) << probe(row.signature, 0) << row.id << name;
            // The last accepted offset is tested only when it differs from 0.
            if (row.offsets > 1)
                QTest::addRow("%s at %d", row.name, row.offsets - 1)
                    << probe(row.signature, row.offsets - 1) << row.id << name;
            // At the first offset past the range, nothing is reported: type 0 and an empty name.
            QTest::addRow("%s at %d", row.name, row.offsets) << probe(row.signature, row.offsets) << 0 << QString();
            // A signature cut one byte short never matches, so the whole signature is needed.
            QTest::addRow("%s cut short", row.name) << row.signature.left(row.signature.size() - 1) << 0 << QString();
        }
        // These two four-byte starts are never reported as a type, whatever follows.
        QTest::newRow("mpg BA never") << QByteArray::fromHex("000001BA") + QByteArray(20, 'm') << 0 << QString();
        QTest::newRow("mpg B3 never") << QByteArray::fromHex("000001B3") + QByteArray(20, 'm') << 0 << QString();
        // The signature that row 16 looks for sits at 8 here, beyond its four searched offsets, so
        // this header is not recognised.
        QTest::newRow("WAVE at 8 of a RIFF file") << QByteArray("RIFF\x24\x08\0\0WAVEfmt ", 16) << 0 << QString();
        // A file shorter than the probes still matches when the signature is at its start.
        QTest::newRow("short file, zeros after") << QByteArray("GIF8") << 3 << QStringLiteral("gif");
        // The file starts with the mid signature, yet the earlier asf row wins through its match
        // at offset 4. So rows are tried in table order, each across its own offsets.
        QTest::newRow("earlier row wins over earlier offset")
            << QByteArray("MThd") + QByteArray::fromHex("3026B2758E66CF11") << 23 << QStringLiteral("asf");
        // At offset 17 the signature lies outside the offsets its row searches.
        QTest::newRow("beyond byte 20") << QByteArray(17, 'a') + "GIF8" << 0 << QString();
        QTest::newRow("nothing") << QByteArray("just some text here") << 0 << QString();
    }

    void fileTypeTable()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, typeId);
        QFETCH(QString, typeName);
        TestFolder folder;
        QVERIFY(folder.write(QStringLiteral("f"), content));
        QByteArray path = folder.nativePath(QStringLiteral("f"));
        CryptJob job;
        // sourcePath points into path, which must stay alive until detectFileType returns.
        job.sourcePath = path.data();
        CryptFiles files;
        // The call succeeds even when nothing matches; the no-type result is a typeId of 0 and an
        // empty name.
        QCOMPARE(detectFileType(&job, &files), 0);
        QCOMPARE(files.typeId, typeId);
        QCOMPARE(QString::fromLatin1(files.typeName), typeName);
    }

    void detectFileTypeFailures()
    {
        TestFolder folder;
        QVERIFY(folder.write(QStringLiteral("empty"), QByteArray()));
        QByteArray empty = folder.nativePath(QStringLiteral("empty"));
        QByteArray missing = folder.nativePath(QStringLiteral("missing"));
        CryptJob job;
        CryptFiles files;
        job.sourcePath = empty.data();
        // An empty file is a read error, not an unknown type.
        QCOMPARE(detectFileType(&job, &files), int(CRYPT_ERR_READ));
        job.sourcePath = missing.data();
        // A missing file fails at open instead.
        QCOMPARE(detectFileType(&job, &files), int(CRYPT_ERR_OPEN));
    }

    void isContainerFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("result");
        // Eight leading spaces make a container, whatever follows them.
        QTest::newRow("eight spaces") << QByteArray(8, ' ') << true << 0;
        QTest::newRow("eight spaces and more") << QByteArray(8, ' ') + "data" << true << 0;
        // Seven spaces, a tab among the first eight bytes, or an empty file are all rejected as
        // not a container.
        QTest::newRow("seven spaces") << QByteArray(7, ' ') << true << int(CRYPT_ERR_NOT_CONTAINER);
        QTest::newRow("a tab among them") << QByteArray("       \tx") << true << int(CRYPT_ERR_NOT_CONTAINER);
        QTest::newRow("empty") << QByteArray() << true << int(CRYPT_ERR_NOT_CONTAINER);
        QTest::newRow("missing") << QByteArray() << false << int(CRYPT_ERR_OPEN);
    }

    // Only regular files are opened: a FIFO would block the caller for ever.
    void specialFilesAreNotOpened()
    {
        TestFolder folder;
        const QByteArray fifo = folder.nativePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // A FIFO, a character device and the folder itself all give the open error without being
        // read.
        QCOMPARE(::isContainerFile(fifo.constData()), int(CRYPT_ERR_OPEN));
        QCOMPARE(::isContainerFile("/dev/zero"), int(CRYPT_ERR_OPEN));
        QCOMPARE(::isContainerFile(folder.nativePath(QString()).constData()), int(CRYPT_ERR_OPEN));
        const QByteArray target = folder.nativePath(QStringLiteral("target"));
        QVERIFY(folder.write(QStringLiteral("target"), QByteArray(8, ' ')));
        const QByteArray link = folder.nativePath(QStringLiteral("link"));
        QVERIFY(::symlink(target.constData(), link.constData()) == 0);
        QCOMPARE(::isContainerFile(link.constData()), int(CRYPT_OK)); // a dropped link names its file
    }

    void isContainerFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(int, result);
        TestFolder folder;
        if (create)
            QVERIFY(folder.write(QStringLiteral("f"), content));
        QCOMPARE(::isContainerFile(folder.nativePath(QStringLiteral("f")).constData()), result);
    }

    void passwordCheckDigest_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("ascii") << QByteArray("Passw0rd!");
        // The password is handed over as its UTF-8 bytes.
        QTest::newRow("utf-8") << QString::fromUtf8("密码abc").toUtf8();
    }

    void passwordCheckDigest()
    {
        QFETCH(QByteArray, password);
        char out[33];
        ::passwordCheckDigest(password.constData(), out);
        // The built-in AES key prefixes the digest input, the same value the container stores at
        // 128.
        const QByteArray key(reinterpret_cast<const char*>(containerAesKey), 32);
        QCOMPARE(QByteArray(out, 33), md5Hex(key + md5Hex(password)) + '\0');
    }

    void asciiCaseCompareN_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("sign");
        QTest::newRow("equal") << QByteArray("aes256") << QByteArray("aes256") << 6 << 0;
        QTest::newRow("case folded") << QByteArray("AES256-x") << QByteArray("aes256") << 6 << 0;
        QTest::newRow("prefix only") << QByteArray("sm4") << QByteArray("sm4 cipher") << 3 << 0;
        // Comparison stops at a terminator reached in both strings, even though n is larger.
        QTest::newRow("stops after zero of a") << QByteArray("sm") << QByteArray("sm") << 10 << 0;
        // a ends first within n, so it compares below b.
        QTest::newRow("shorter a") << QByteArray("sm") << QByteArray("sm4") << 3 << -1;
        QTest::newRow("differs") << QByteArray("aes128") << QByteArray("aes256") << 6 << -1;
        // An n of 0 compares nothing and reports equality.
        QTest::newRow("n zero") << QByteArray("x") << QByteArray("y") << 0 << 0;
        // Bytes above 127 are compared unfolded, so these two differ.
        QTest::newRow("no folding beyond ASCII") << QByteArray("\xC4") << QByteArray("\xE4") << 1 << -1;
    }

    void asciiCaseCompareN()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, n);
        QFETCH(int, sign);
        const int result = ::asciiCaseCompareN(a.constData(), b.constData(), n);
        QCOMPARE(result < 0 ? -1 : result > 0 ? 1 : 0, sign);
        // Any string equals itself for every n in the rows.
        QCOMPARE(::asciiCaseCompareN(a.constData(), a.constData(), n), 0);
    }

    void cipherIdForName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("cipherId");
        QTest::newRow("aes256") << QByteArray("aes256") << 9;
        QTest::newRow("AES256") << QByteArray("AES256") << 9;
        QTest::newRow("sm4") << QByteArray("sm4") << 10;
        QTest::newRow("SM4") << QByteArray("SM4") << 10;
        // A bare "aes" matches neither name and gives 0, as the empty name does.
        QTest::newRow("aes") << QByteArray("aes") << 0;
        QTest::newRow("empty") << QByteArray("") << 0;
    }

    void cipherIdForName()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, cipherId);
        QCOMPARE(::cipherIdForName(name.constData()), cipherId);
    }
};

// Runs the slots in declaration order without a GUI application object.
QTEST_GUILESS_MAIN(TestContainerFormat)
#include "test_containerformat.moc"
