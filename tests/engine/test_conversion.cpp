/*
 * Drives the file conversion engine through a folder of real files and checks what each run
 * returns and what the folder holds afterwards, byte for byte. Each test writes its inputs into a
 * TestFolder, fills a JobOptions and calls runConversion, which returns the result code and the
 * percents that were reported. Faults come from a FaultPlan fed to FaultyFiles, whose ops replace
 * the engine's file calls. Progress callbacks change the folder partway through a run to simulate
 * other writers. The shared containers made in initTestCase stay read-only for every later test.
 */
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "platform/partialfile.h"
#include "tests/support/conversionrun.h"
#include "tests/support/faultyfiles.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Files = QMap<QString, QByteArray>;
// The Files alias lets this macro take a map type without a comma in its argument, so QFETCH can
// pass whole folders between data rows and tests.
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(FaultPlan)

namespace {

const QByteArray kPassword = "correct horse";

// The expected state of the folder after a run; outcomes() turns each value into the map of files
// it compares against.
enum class Outcome {
    Unchanged,           // byte for byte what was there before
    Encrypted,           // source replaced by a container that opens to it
    EncryptedSourceKept, // container written, the source could not be deleted
    Decrypted,           // source replaced by the plain file
    Intruder,            // as before, plus the file that took the output's name
};

// Selects an onProgress callback that writes kIntruder to the destination once progress reaches 50
// percent, if that name is still free.
enum class Hook { None, CreateDestinationMidway };

const QByteArray kIntruder = "a file that appeared meanwhile";

// The data is taken by value, so the caller's array stays untouched; bytes.size() bytes starting
// at offset are overwritten, and the length is unchanged.
QByteArray patched(QByteArray data, int offset, const QByteArray& bytes)
{
    return data.replace(offset, bytes.size(), bytes);
}

// lstat does not follow a symbolic link, so a link reports its own mode. The mask keeps the
// permission, setuid, setgid and sticky bits, and -1 means the path could not be examined.
int modeOf(const QByteArray& path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Byte i holds bits 8i to 8i+7, low byte first. For example 16 gives 10 00 00 00, and -1 gives
// four ff bytes through the unsigned cast.
QByteArray le32(qint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(quint32(value) >> (8 * i));
    return out;
}

} // namespace

class TestConversion : public QObject
{
    Q_OBJECT

    QByteArray m_plain;
    // Containers of m_plain under kPassword, built once, one for each cipher, and shared by every
    // row of every test.
    QByteArray m_aes;
    QByteArray m_sm4;

private slots:
    void initTestCase()
    {
        m_plain = randomBytes(3000, 1);
        m_aes = makeContainer(m_plain, CIPHER_ALGO_AES256, kPassword);
        m_sm4 = makeContainer(m_plain, CIPHER_ALGO_SM4, kPassword);
        // 3000 plain bytes fill 187 blocks of 16 with 8 bytes left over, so the body takes 188
        // blocks, or 3008 bytes, after the header.
        QCOMPARE(m_aes.size(), kContainerHeaderSize + 3008);
        QVERIFY(!m_sm4.isEmpty());
    }

    void outcomes_data()
    {
        QTest::addColumn<Files>("before");
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("cipherId");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<FaultPlan>("faults");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("hook");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("plainAfter");
        // Each row supplies the starting folder, the job settings, an optional fault plan, a
        // cancel flag and a hook. It then gives the result code, the Outcome and, for decryption,
        // the expected plain bytes.
        QTest::addColumn<int>("attributeClears"); // -1: not counted

        const QString a = QStringLiteral("a.txt");
        const QString c = QStringLiteral("a.txt.quorl");
        const Files plain {{a, m_plain}};
        const Files container {{c, m_aes}};
        const FaultPlan none;
        // Every encrypt row converts a.txt into a.txt.quorl with kPassword, no cancel and no hook.
        // Its expected plain bytes stay empty because Encrypted is checked by opening the
        // container instead.
        auto enc = [&](const char* name, const Files& before, int result, Outcome outcome, FaultPlan faults = {},
                       int cipherId = CIPHER_ALGO_AES256, int clears = -1) {
            QTest::newRow(name) << before << int(QRLP_ENCRYPT) << cipherId << kPassword << a << c << faults << false
                                << int(Hook::None) << result << int(outcome) << QByteArray() << clears;
        };
        // Decrypt rows run the other way, from a.txt.quorl to a.txt. Cipher 0 is passed because
        // the container names its own cipher, and m_plain is the expected output for a successful
        // decryption.
        auto dec = [&](const char* name, const Files& before, int result, Outcome outcome, FaultPlan faults = {},
                       QByteArray password = kPassword) {
            QTest::newRow(name) << before << int(QRLP_DECRYPT) << 0 << password << c << a << faults << false
                                << int(Hook::None) << result << int(outcome) << m_plain << -1;
        };
        // Builds a FaultPlan from a lambda that sets only the fields a row needs and leaves the
        // rest at their defaults.
        auto fault = [](auto set) {
            FaultPlan plan;
            set(plan);
            return plan;
        };

        enc("encrypt AES-256", plain, 0, Outcome::Encrypted);
        enc("encrypt SM4", plain, 0, Outcome::Encrypted, none, CIPHER_ALGO_SM4);
        dec("decrypt AES-256", container, 0, Outcome::Decrypted);
        dec("decrypt SM4", Files {{c, m_sm4}}, 0, Outcome::Decrypted);
        // The field that the rows call tailLength is set to 0 on a header with no body, which
        // decrypts to an empty file and still removes the container.
        QTest::newRow("decrypt header-only container")
            << Files {{c, patched(m_aes.left(kContainerHeaderSize), 360, le32(0))}} << int(QRLP_DECRYPT) << 0
            << kPassword << c << a << none << false << int(Hook::None) << 0 << int(Outcome::Decrypted) << QByteArray("")
            << -1;

        enc("encrypt missing source", Files {}, CRYPT_ERR_OPEN, Outcome::Unchanged);
        dec("decrypt missing source", Files {}, CRYPT_ERR_OPEN, Outcome::Unchanged);
        enc("encrypt empty file", Files {{a, QByteArray("")}}, CRYPT_ERR_READ, Outcome::Unchanged);
        // An already encrypted source is not encrypted again. The call still returns 0, and both
        // the file and the folder stay as they were.
        QTest::newRow("encrypt a container")
            << Files {{a, m_aes}} << int(QRLP_ENCRYPT) << 9 << kPassword << a << c << none << false << int(Hook::None)
            << 0 << int(Outcome::Unchanged) << QByteArray() << -1;
        QTest::newRow("decrypt a plain file")
            << Files {{c, m_plain}} << int(QRLP_DECRYPT) << 0 << kPassword << c << a << none << false << int(Hook::None)
            << int(CRYPT_ERR_NOT_CONTAINER) << int(Outcome::Unchanged) << QByteArray() << -1;
        // An operation value that is neither QRLP_ENCRYPT nor QRLP_DECRYPT is rejected with
        // CRYPT_ERR_MODE before any file changes.
        QTest::newRow("operation 3") << plain << 3 << 9 << kPassword << a << c << none << false << int(Hook::None)
                                     << int(CRYPT_ERR_MODE) << int(Outcome::Unchanged) << QByteArray() << -1;
        enc("encrypt existing output", Files {{a, m_plain}, {c, "old"}}, CRYPT_ERR_TARGET_EXISTS, Outcome::Unchanged);
        dec("decrypt existing output", Files {{c, m_aes}, {a, "unrelated"}}, CRYPT_ERR_TARGET_EXISTS,
            Outcome::Unchanged);
        enc("encrypt unknown cipher 0", plain, CRYPT_ERR_CIPHER, Outcome::Unchanged, none, 0);
        enc("encrypt unknown cipher 11", plain, CRYPT_ERR_CIPHER, Outcome::Unchanged, none, 11);

        // A wrong password is reported even when the output name is taken, while the correct
        // password against a taken name gives CRYPT_ERR_TARGET_EXISTS. The password check
        // therefore comes before the existing-output check.
        dec("wrong password, output name taken", Files {{c, m_aes}, {a, "unrelated"}}, CRYPT_ERR_PASSWORD,
            Outcome::Unchanged, none, "wrong");
        // A 375-byte prefix gives CRYPT_ERR_HEADER even with a wrong password, so the header is
        // validated before the password.
        dec("short header", Files {{c, m_aes.left(375)}}, CRYPT_ERR_HEADER, Outcome::Unchanged);
        dec("short header, wrong password", Files {{c, m_aes.left(375)}}, CRYPT_ERR_HEADER, Outcome::Unchanged, none,
            "wrong");
        // The header is rejected for a tailLength of 16 and for -1 (ff ff ff ff). With a wrong
        // password the same file gives CRYPT_ERR_PASSWORD, so tailLength is checked only after the
        // password.
        dec("tailLength 16", Files {{c, patched(m_aes, 360, le32(16))}}, CRYPT_ERR_HEADER, Outcome::Unchanged);
        dec("tailLength -1", Files {{c, patched(m_aes, 360, le32(-1))}}, CRYPT_ERR_HEADER, Outcome::Unchanged);
        dec("tailLength 16, wrong password", Files {{c, patched(m_aes, 360, le32(16))}}, CRYPT_ERR_PASSWORD,
            Outcome::Unchanged, none, "wrong");
        // Byte 17 is where outcomes() later finds the cipher id of a new container, so patching it
        // to an unknown id makes the header invalid.
        dec("cipherId 0", Files {{c, patched(m_aes, 17, QByteArray(1, '\0'))}}, CRYPT_ERR_HEADER, Outcome::Unchanged);
        dec("cipherId 11", Files {{c, patched(m_aes, 17, QByteArray(1, '\x0b'))}}, CRYPT_ERR_HEADER,
            Outcome::Unchanged);
        // A body five bytes short, or three bytes too long, no longer matches the size the header
        // implies and fails as a read error.
        dec("body cut short", Files {{c, m_aes.chopped(5)}}, CRYPT_ERR_READ, Outcome::Unchanged);
        dec("body with extra bytes", Files {{c, m_aes + "xyz"}}, CRYPT_ERR_READ, Outcome::Unchanged);
        // A tailLength of 3 with no body block left to hold it fails as a read error, not a header
        // error.
        dec("tailLength without a block", Files {{c, patched(m_aes.left(kContainerHeaderSize), 360, le32(3))}},
            CRYPT_ERR_READ, Outcome::Unchanged);

        // When the source cannot be opened with EACCES, exactly one clear-attribute call is
        // expected before the run gives up.
        enc("access denied to the source", plain, CRYPT_ERR_OPEN, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.openReadErrno = EACCES; }), CIPHER_ALGO_AES256, 1);
        enc("access denied to the destination", plain, CRYPT_ERR_ACCESS, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.createOutputErrno = EACCES; }));
        dec("decrypt, access denied to the destination", container, CRYPT_ERR_ACCESS, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.createOutputErrno = EACCES; }));
        // A destination refused with EACCES maps to CRYPT_ERR_ACCESS, while ENOSPC on creation
        // maps to the generic CRYPT_ERR_OPEN.
        enc("destination cannot be created", plain, CRYPT_ERR_OPEN, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.createOutputErrno = ENOSPC; }));
        // A write limit of 100 bytes stops the output while the header is still being written.
        enc("short header write", plain, CRYPT_ERR_HEADER, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.writeLimit = 100; }));
        // This limit lets the header and 39 whole blocks through, plus 7 bytes of block 40. The
        // decrypt row omits the header because its output is plain.
        enc("short write at block 40", plain, CRYPT_ERR_WRITE, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.writeLimit = kContainerHeaderSize + 16 * 39 + 7; }));
        dec("decrypt, short write at block 40", container, CRYPT_ERR_WRITE, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.writeLimit = 16 * 39 + 7; }));
        // The write error appears only when the output is committed; the expected Unchanged
        // outcome means the finished output is not left behind.
        enc("ENOSPC at close", plain, CRYPT_ERR_WRITE, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.commitErrno = ENOSPC; }));
        dec("decrypt, ENOSPC at close", container, CRYPT_ERR_WRITE, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.commitErrno = ENOSPC; }));
        // Reads stop after 1000 of the 3000 source bytes, which is 62 blocks and 8 bytes.
        enc("read error midway", plain, CRYPT_ERR_READ, Outcome::Unchanged,
            fault([](FaultPlan& p) { p.readLimit = 1000; }));
        // With removeFailures at 1, the first delete fails with EACCES and a later one succeeds.
        // The row expects one clear-attribute call and the source gone.
        enc("source delete refused once", plain, 0, Outcome::Encrypted, fault([](FaultPlan& p) {
                p.removeErrno = EACCES;
                p.removeFailures = 1;
            }),
            CIPHER_ALGO_AES256, 1);
        // Here every delete fails, so the container stays next to its intact source and the result
        // is still 0.
        enc("source delete refused", plain, 0, Outcome::EncryptedSourceKept,
            fault([](FaultPlan& p) { p.removeErrno = EACCES; }));

        // cancelBefore sets the job's cancel flag before the call. Both directions return
        // CRYPT_ERR_CANCELLED and leave no partial output.
        QTest::newRow("cancel") << plain << int(QRLP_ENCRYPT) << 9 << kPassword << a << c << none << true
                                << int(Hook::None) << int(CRYPT_ERR_CANCELLED) << int(Outcome::Unchanged)
                                << QByteArray() << -1;
        QTest::newRow("decrypt, cancel") << container << int(QRLP_DECRYPT) << 0 << kPassword << c << a << none << true
                                         << int(Hook::None) << int(CRYPT_ERR_CANCELLED) << int(Outcome::Unchanged)
                                         << QByteArray() << -1;
        // The hook claims the output name halfway through. The engine returns
        // CRYPT_ERR_TARGET_EXISTS, keeps the source and does not overwrite the intruder.
        QTest::newRow("output name taken midway")
            << plain << int(QRLP_ENCRYPT) << 9 << kPassword << a << c << none << false
            << int(Hook::CreateDestinationMidway) << int(CRYPT_ERR_TARGET_EXISTS) << int(Outcome::Intruder)
            << QByteArray() << -1;
        QTest::newRow("decrypt, output name taken midway")
            << container << int(QRLP_DECRYPT) << 0 << kPassword << c << a << none << false
            << int(Hook::CreateDestinationMidway) << int(CRYPT_ERR_TARGET_EXISTS) << int(Outcome::Intruder)
            << QByteArray() << -1;
    }

    // What processContainerJob returns and which files exist afterwards, byte
    // for byte, for each way a conversion can go.
    void outcomes()
    {
        QFETCH(Files, before);
        QFETCH(int, operation);
        QFETCH(int, cipherId);
        QFETCH(QByteArray, password);
        QFETCH(QString, source);
        QFETCH(QString, dest);
        QFETCH(FaultPlan, faults);
        QFETCH(bool, cancel);
        QFETCH(int, hook);
        QFETCH(int, result);
        QFETCH(int, outcome);
        QFETCH(QByteArray, plainAfter);
        QFETCH(int, attributeClears);

        // The files in before.keys() are the only entries the folder starts with, since snapshot()
        // later compares whole key lists.
        TestFolder folder;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY(folder.write(it.key(), it.value()));
        FaultyFiles files(faults);
        JobOptions options;
        options.operation = operation;
        options.cipherId = cipherId;
        options.password = password;
        options.fileOps = files.ops();
        options.cancelBefore = cancel;
        if (Hook(hook) == Hook::CreateDestinationMidway) {
            options.onProgress = [&](int percent, CryptJob*) {
                // The exists check makes the intruder appear only once, even though progress keeps
                // being reported past 50.
                if (percent >= 50 && !folder.exists(dest))
                    folder.write(dest, kIntruder);
            };
        }
        const ConversionRun run = runConversion(folder.nativePath(source), folder.nativePath(dest), options);
        QCOMPARE(run.result, result);
        // Rows given -1 skip this count; only rows that name a number check how many
        // clear-attribute calls FaultyFiles recorded.
        if (attributeClears >= 0)
            QCOMPARE(files.clearAttributeCalls(), attributeClears);

        const Files after = folder.snapshot();
        Files expected = before;
        // The expected map starts from before and is changed only as much as the Outcome allows,
        // so any stray file the run leaves fails the key comparison.
        switch (Outcome(outcome)) {
        case Outcome::Unchanged:
            break;
        case Outcome::Intruder:
            expected.insert(dest, kIntruder);
            break;
        case Outcome::Decrypted:
            expected.remove(source);
            expected.insert(dest, plainAfter);
            break;
        case Outcome::Encrypted:
        case Outcome::EncryptedSourceKept:
            QVERIFY(after.contains(dest));
            // The container must record the requested cipher at byte 17 and open with the password
            // to the original source bytes. Its own bytes cannot be predicted, so they are taken
            // from after.
            QCOMPARE(int(after.value(dest).at(17)), cipherId);
            QCOMPARE(openContainer(after.value(dest), password), before.value(source));
            if (Outcome(outcome) == Outcome::Encrypted)
                expected.remove(source);
            expected.insert(dest, after.value(dest));
            break;
        }
        // Keys of a QMap come back sorted, so the two lists compare without sorting.
        QCOMPARE(after.keys(), expected.keys());
        for (const QString& name : expected.keys())
            QVERIFY2(after.value(name) == expected.value(name), qPrintable(name));
    }

    // A container cut on a block boundary: the new last block no longer ends
    // in the spaces that filled the tail, deciphered where the block rule
    // enciphers it and as stored where it does not.
    void cutOnBlockBoundary_data()
    {
        QTest::addColumn<int>("cipherId");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("cutBlocks");
        QTest::addColumn<int>("result");
        for (int cipherId : {CIPHER_ALGO_AES256, CIPHER_ALGO_SM4}) {
            const char* name = cipherId == CIPHER_ALGO_SM4 ? "SM4" : "AES-256";
            QTest::newRow(qPrintable(QStringLiteral("%1, one block cut").arg(name)))
                << cipherId << false << 1 << int(CRYPT_ERR_READ);
            QTest::newRow(qPrintable(QStringLiteral("%1, two blocks cut").arg(name)))
                << cipherId << false << 2 << int(CRYPT_ERR_READ);
        }
        // 3000 bytes: 188 blocks, the last (188) stored plain, 187 plain, 186
        // enciphered.
        QTest::newRow("typed, whole") << int(CIPHER_ALGO_AES256) << true << 0 << 0;
        QTest::newRow("typed, one block cut") << int(CIPHER_ALGO_AES256) << true << 1 << int(CRYPT_ERR_READ);
        QTest::newRow("typed, two blocks cut") << int(CIPHER_ALGO_AES256) << true << 2 << int(CRYPT_ERR_READ);
        QTest::newRow("typed SM4, two blocks cut") << int(CIPHER_ALGO_SM4) << true << 2 << int(CRYPT_ERR_READ);
    }
    void cutOnBlockBoundary()
    {
        QFETCH(int, cipherId);
        QFETCH(bool, typed);
        QFETCH(int, cutBlocks);
        QFETCH(int, result);
        QByteArray plain = randomBytes(3000, 21);
        if (typed)
            plain.replace(0, 8, QByteArray::fromHex("8986bdfab1a32f9b"));
        const QByteArray whole = makeContainer(plain, cipherId, kPassword);
        // 3000 bytes make 188 blocks of 16, the last holding 8 bytes. Cutting one or two blocks
        // leaves 187 or 186, whose last block does not end in the fill.
        QCOMPARE(whole.size(), kContainerHeaderSize + 188 * 16);
        if (typed) // the last block as stored: the tail and its fill, plain
            QCOMPARE(whole.right(16), plain.right(8) + QByteArray(8, ' '));
        TestFolder folder;
        // chopped(0) keeps the whole container for the typed, whole row, which is the only row
        // expected to succeed.
        QVERIFY(folder.write(QStringLiteral("c"), whole.chopped(16 * cutBlocks)));
        const Files before = folder.snapshot();
        JobOptions options;
        options.operation = QRLP_DECRYPT;
        const ConversionRun run =
            runConversion(folder.nativePath(QStringLiteral("c")), folder.nativePath(QStringLiteral("p")), options);
        QCOMPARE(run.result, result);
        // On success the container is gone and p holds the plain bytes. On any error the folder
        // must be exactly as snapshot() recorded before the call.
        if (result == CRYPT_OK)
            QCOMPARE(folder.snapshot(), (Files {{QStringLiteral("p"), plain}}));
        else
            QCOMPARE(folder.snapshot(), before);
    }

    // Each output takes the permission bits of its source, never wider; the
    // umask still applies.
    void outputPermissions_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("mask");
        for (int operation : {int(QRLP_ENCRYPT), int(QRLP_DECRYPT)}) {
            const char* what = operation == QRLP_ENCRYPT ? "encrypt" : "decrypt";
            for (int mode : {0600, 0640, 0644})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(what).arg(mode, 4, 8, QLatin1Char('0'))))
                    << operation << mode << 022;
            QTest::newRow(qPrintable(QStringLiteral("%1 0644, umask 077").arg(what))) << operation << 0644 << 077;
        }
    }
    void outputPermissions()
    {
        QFETCH(int, operation);
        QFETCH(int, mode);
        QFETCH(int, mask);
        TestFolder folder;
        QVERIFY(folder.write(QStringLiteral("s"), operation == QRLP_ENCRYPT ? m_plain : m_aes));
        const QByteArray source = folder.nativePath(QStringLiteral("s"));
        const QByteArray dest = folder.nativePath(QStringLiteral("d"));
        // The source mode is set explicitly so the output's mode can be predicted, for example
        // 0644 under umask 077 gives 0600.
        QCOMPARE(::chmod(source.constData(), mode_t(mode)), 0);
        JobOptions options;
        options.operation = operation;
        // umask is process-wide, so it is restored straight after the run.
        const mode_t saved = ::umask(mode_t(mask));
        const ConversionRun run = runConversion(source, dest, options);
        ::umask(saved);
        QCOMPARE(run.result, 0);
        QCOMPARE(modeOf(dest), mode & ~mask);
    }

    // The source goes only while its path still names the file that was
    // converted; a file saved over it meanwhile stays beside the output.
    void sourceReplacedMidway_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("removeInstead");
        QTest::newRow("encrypt, renamed over") << int(QRLP_ENCRYPT) << false;
        QTest::newRow("decrypt, renamed over") << int(QRLP_DECRYPT) << false;
        QTest::newRow("encrypt, removed") << int(QRLP_ENCRYPT) << true;
    }
    void sourceReplacedMidway()
    {
        QFETCH(int, operation);
        QFETCH(bool, removeInstead);
        const bool encrypt = operation == QRLP_ENCRYPT;
        const QString source = encrypt ? QStringLiteral("a.txt") : QStringLiteral("a.txt.quorl");
        const QString dest = encrypt ? QStringLiteral("a.txt.quorl") : QStringLiteral("a.txt");
        const QByteArray saved = "saved over the source meanwhile";
        TestFolder folder;
        QVERIFY(folder.write(source, encrypt ? m_plain : m_aes));
        JobOptions options;
        options.operation = operation;
        // At exactly 50 percent the source path is either unlinked, or a new file is renamed over
        // it.
        options.onProgress = [&](int percent, CryptJob*) {
            if (percent != 50)
                return;
            if (removeInstead) {
                ::unlink(folder.nativePath(source).constData());
            } else {
                folder.write(QStringLiteral("new"), saved);
                std::rename(folder.nativePath(QStringLiteral("new")).constData(),
                            folder.nativePath(source).constData());
            }
        };
        // The run still returns 0: the output is complete and only the deletion of the source is
        // skipped.
        const ConversionRun run = runConversion(folder.nativePath(source), folder.nativePath(dest), options);
        QCOMPARE(run.result, 0);
        const Files after = folder.snapshot();
        // Removing the source leaves only the output. Renaming over it leaves the saved file next
        // to the output, with its new bytes intact.
        QStringList expected {dest};
        if (!removeInstead)
            expected << source;
        expected.sort();
        QCOMPARE(after.keys(), expected);
        if (!removeInstead)
            QCOMPARE(after.value(source), saved);
        QVERIFY(encrypt ? openContainer(after.value(dest), kPassword) == m_plain : after.value(dest) == m_plain);
    }

    // The engine converts no symbolic link (its target would stay plain
    // while the link went) and reads no special file; the intake's test
    // follows links, since a dropped link has its target copied.
    void linksAndSpecialFiles_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("containerTest");
        QTest::newRow("encrypt a link to a plain file") << int(QRLP_ENCRYPT) << "link" << int(CRYPT_ERR_NOT_CONTAINER);
        QTest::newRow("decrypt a link to a container") << int(QRLP_DECRYPT) << "link" << int(CRYPT_OK);
        QTest::newRow("encrypt a FIFO") << int(QRLP_ENCRYPT) << "fifo" << int(CRYPT_ERR_OPEN);
        QTest::newRow("decrypt a FIFO") << int(QRLP_DECRYPT) << "fifo" << int(CRYPT_ERR_OPEN);
    }
    void linksAndSpecialFiles()
    {
        QFETCH(int, operation);
        QFETCH(QString, kind);
        QFETCH(int, containerTest);
        TestFolder folder;
        const QByteArray source = folder.nativePath(QStringLiteral("s"));
        if (kind == QLatin1String("link")) {
            QVERIFY(folder.write(QStringLiteral("target"), operation == QRLP_ENCRYPT ? m_plain : m_aes));
            // The link target is relative, so it resolves inside the folder.
            QCOMPARE(::symlink("target", source.constData()), 0);
        } else {
            QCOMPARE(::mkfifo(source.constData(), 0600), 0);
        }
        // Listed, never read: reading the FIFO would block.
        const auto names = [&folder] {
            return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList before = names();
        // isContainerFile follows the link: one pointing to a plain file gives
        // CRYPT_ERR_NOT_CONTAINER, one pointing to m_aes gives CRYPT_OK, and a FIFO gives
        // CRYPT_ERR_OPEN.
        QCOMPARE(isContainerFile(source.constData()), containerTest);
        JobOptions options;
        options.operation = operation;
        const ConversionRun run = runConversion(source, folder.nativePath(QStringLiteral("d")), options);
        // Every kind is refused with CRYPT_ERR_OPEN. The entry list, the link itself and its
        // target all stay unchanged.
        QCOMPARE(run.result, int(CRYPT_ERR_OPEN));
        QCOMPARE(names(), before);
        QVERIFY(QFileInfo(folder.path(QStringLiteral("s"))).isSymLink() == (kind == QLatin1String("link")));
        if (kind == QLatin1String("link"))
            QVERIFY(folder.read(QStringLiteral("target")) == (operation == QRLP_ENCRYPT ? m_plain : m_aes));
    }

    // The mark, the type and the conversion all use the path of the given
    // length, never the longer string behind it.
    void onePathThroughout_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<Files>("before");
        QTest::addColumn<QString>("given"); // the string handed over, one byte longer
        QTest::addColumn<QString>("dest");
        QTest::addColumn<Files>("after");
        QTest::addColumn<int>("typeId"); // of the container made; -1: none

        QByteArray png = m_plain;
        png.replace(0, 8, QByteArray::fromHex("8986bdfab1a32f9b"));
        // Only a, which is m_aes, is converted, so encryption declines an existing container. Had
        // ab been read, m_plain would have been encrypted.
        QTest::newRow("the mark of the converted file")
            << int(QRLP_ENCRYPT) << Files {{"a", m_aes}, {"ab", m_plain}} << "ab"
            << "x.quorl" << Files {{"a", m_aes}, {"ab", m_plain}} << -1;
        // The converted file is a, so the container must carry a's typeId, 0, and not the type
        // that ab's first eight bytes might give.
        QTest::newRow("the type of the converted file")
            << int(QRLP_ENCRYPT) << Files {{"a", m_plain}, {"ab", png}} << "ab"
            << "x.quorl" << Files {{"ab", png}} << 0;
        // Only c.quorl is decrypted, into c. c.quorlX stays as given, although its plain content
        // would otherwise have been converted.
        QTest::newRow("decrypt: the mark of the converted file")
            << int(QRLP_DECRYPT) << Files {{"c.quorl", m_aes}, {"c.quorlX", m_plain}} << "c.quorlX"
            << "c" << Files {{"c", m_plain}, {"c.quorlX", m_plain}} << -1;
    }
    void onePathThroughout()
    {
        QFETCH(int, operation);
        QFETCH(Files, before);
        QFETCH(QString, given);
        QFETCH(QString, dest);
        QFETCH(Files, after);
        QFETCH(int, typeId);
        TestFolder folder;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY(folder.write(it.key(), it.value()));
        const QByteArray source = folder.nativePath(given);
        JobOptions options;
        options.operation = operation;
        // sourceLength excludes the final byte, so "ab" is used as "a" and "c.quorlX" as
        // "c.quorl".
        options.sourceLength = source.size() - 1;
        const ConversionRun run = runConversion(source, folder.nativePath(dest), options);
        QCOMPARE(run.result, 0);
        Files found = folder.snapshot();
        // Rows with a typeId take the container out of the snapshot and check its size, its header
        // and its plain content before the remaining files are compared.
        if (typeId >= 0) {
            const QByteArray container = found.take(dest);
            QCOMPARE(int(container.size()), kContainerHeaderSize + 3008);
            ContainerHeader header;
            decodeContainerHeader(reinterpret_cast<const unsigned char*>(container.constData()), &header);
            QCOMPARE(int(header.typeId), typeId);
            QVERIFY(openContainer(container, kPassword) == before.value(given.chopped(1)));
        }
        QCOMPARE(found.keys(), after.keys());
        for (const QString& name : after.keys())
            QVERIFY2(found.value(name) == after.value(name), qPrintable(name));
    }

    // Rows give the expected percent lists for a conversion, with cancelAt naming the percent at
    // which the callback sets cancel.
    void progressSequences_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("progressOn");
        QTest::addColumn<bool>("cancelBefore");
        QTest::addColumn<int>("cancelAt"); // 0: never
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("percents");

        auto range = [](int from, int to) {
            QList<int> list;
            for (int i = from; i <= to; ++i)
                list << i;
            return list;
        };
        const int e = QRLP_ENCRYPT, d = QRLP_DECRYPT;
        QTest::newRow("encrypt 1 byte") << e << 1 << true << false << 0 << 0 << QList<int> {100};
        QTest::newRow("encrypt 16 bytes") << e << 16 << true << false << 0 << 0 << QList<int> {100};
        // 17 bytes need two blocks, so encryption reports 50 and 100, while 1 or 16 bytes fit in
        // one block and report only 100.
        QTest::newRow("encrypt 17 bytes") << e << 17 << true << false << 0 << 0 << QList<int> {50, 100};
        QTest::newRow("encrypt 100 blocks") << e << 1600 << true << false << 0 << 0 << range(1, 100);
        QTest::newRow("encrypt 1000 blocks") << e << 16000 << true << false << 0 << 0 << range(1, 100);
        // Decryption reports 99 at most while converting, and the caller alone gets the final 100.
        // Five bytes therefore give 99 and then 100.
        QTest::newRow("decrypt one block") << d << 5 << true << false << 0 << 0 << QList<int> {99, 100};
        QTest::newRow("decrypt 100 blocks") << d << 1600 << true << false << 0 << 0 << range(1, 99) + QList<int> {100};
        QTest::newRow("decrypt 1000 blocks")
            << d << 16000 << true << false << 0 << 0 << range(1, 99) + QList<int> {100};
        QTest::newRow("encrypt, progress off") << e << 1600 << false << false << 0 << 0 << QList<int> {};
        // With progress off, encryption reports nothing, while decryption still passes its final
        // 100 to the caller.
        QTest::newRow("decrypt, progress off") << d << 1600 << false << false << 0 << 0 << QList<int> {100};
        // Even when cancelled before the call, encryption reports 50 for the first of two blocks
        // before it stops.
        QTest::newRow("cancelled before the call")
            << e << 17 << true << true << 0 << int(CRYPT_ERR_CANCELLED) << QList<int> {50};
        // 16000 bytes are 1000 blocks, so every percent is reached. Setting cancel at 30 means 30
        // is the last percent reported.
        QTest::newRow("cancelled at 30 %")
            << e << 16000 << true << false << 30 << int(CRYPT_ERR_CANCELLED) << range(1, 30);
        QTest::newRow("decrypt, cancelled at 30 %")
            << d << 16000 << true << false << 30 << int(CRYPT_ERR_CANCELLED) << range(1, 30);
    }

    // The percents reported, on the caller's function and the job's, and
    // where a cancel set in between stops the conversion.
    void progressSequences()
    {
        QFETCH(int, operation);
        QFETCH(int, size);
        QFETCH(bool, progressOn);
        QFETCH(bool, cancelBefore);
        QFETCH(int, cancelAt);
        QFETCH(int, result);
        QFETCH(QList<int>, percents);

        TestFolder folder;
        const QByteArray plain = randomBytes(size, quint32(size));
        QVERIFY(
            folder.write(QStringLiteral("s"), operation == QRLP_ENCRYPT ? plain : makeContainer(plain, 9, kPassword)));
        JobOptions options;
        options.operation = operation;
        options.progressOn = progressOn;
        options.cancelBefore = cancelBefore;
        if (cancelAt) {
            options.onProgress = [cancelAt](int percent, CryptJob* job) {
                if (percent == cancelAt)
                    job->cancel = true;
            };
        }
        const ConversionRun run =
            runConversion(folder.nativePath(QStringLiteral("s")), folder.nativePath(QStringLiteral("d")), options);
        QCOMPARE(run.result, result);
        // percents are what the caller's function saw, jobPercents are what the job's own function
        // saw, and lastPercent is the final value, or 0 when nothing was reported.
        QCOMPARE(QList<int>(run.percents.begin(), run.percents.end()), percents);
        QList<int> jobPercents = percents;
        if (operation == QRLP_DECRYPT && result == 0)
            jobPercents.removeLast(); // the final 100 goes to the caller only
        QCOMPARE(QList<int>(run.jobPercents.begin(), run.jobPercents.end()), jobPercents);
        QCOMPARE(run.lastPercent, percents.isEmpty() ? 0 : percents.last());
    }

    // Past about 347 MB, k * 99 or k * 100 no longer fits in 32 bits. Sparse
    // sources cost no disk, and the output is not kept.
    void percentsOfLargeFiles_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("encrypt") << int(QRLP_ENCRYPT);
        QTest::newRow("decrypt") << int(QRLP_DECRYPT);
    }

    void percentsOfLargeFiles()
    {
        QFETCH(int, operation);
        // 23,000,000 blocks of 16 bytes are 368,000,000 bytes, which is past the bound named
        // above.
        const qint64 blocks = 23000000; // 368 MB
        TestFolder folder;
        QByteArray start;
        if (operation == QRLP_ENCRYPT) {
            start = QByteArray::fromHex("8986bdfab1a32f9b"); // every third block only
        } else {
            // Eight signature bytes plus 1592 bytes make a 1600-byte body. With tailLength set to
            // 0, truncate then extends the body with zero blocks.
            start = makeContainer(QByteArray::fromHex("8986bdfab1a32f9b") + QByteArray(1592, 'p'), 9, kPassword);
            start = patched(start, 360, le32(0));
        }
        QVERIFY(folder.write(QStringLiteral("s"), start));
        // truncate makes the source sparse, so its size costs no disk. Encryption reads 16 bytes
        // per block, and decryption also has the header in front.
        const qint64 size = operation == QRLP_ENCRYPT ? 16 * blocks : kContainerHeaderSize + 16 * blocks;
        QVERIFY(::truncate(folder.nativePath(QStringLiteral("s")).constData(), size) == 0);

        FaultPlan plan;
        // discardWrites keeps the huge output from being stored; only the reported percents are
        // checked.
        plan.discardWrites = true;
        FaultyFiles files(plan);
        JobOptions options;
        options.operation = operation;
        options.fileOps = files.ops();
        const ConversionRun run =
            runConversion(folder.nativePath(QStringLiteral("s")), folder.nativePath(QStringLiteral("d")), options);
        QCOMPARE(run.result, 0);
        QList<int> expected;
        // Encryption must report 1 to 100 and decryption 1 to 99 followed by 100, with no repeats
        // or wrap-around from a 32-bit overflow.
        for (int i = 1; i <= (operation == QRLP_ENCRYPT ? 100 : 99); ++i)
            expected << i;
        if (operation == QRLP_DECRYPT)
            expected << 100;
        QCOMPARE(QList<int>(run.percents.begin(), run.percents.end()), expected);
    }

    // Conversions on eight threads at once, each with its own files; run
    // under ThreadSanitizer as well.
    void eightThreadsAtOnce()
    {
        constexpr int kThreads = 8;
        TestFolder folder;
        std::vector<QByteArray> plains;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread gets a different size and seed, and threads 1 and 5 also get four
            // signature bytes at the start of their data.
            plains.push_back(randomBytes(scaledCount(300000, 60000) + 977 * t, quint32(100 + t)));
            if (t % 4 == 1)
                plains.back().replace(0, 4, QByteArray::fromHex("89504e47"));
            QVERIFY(folder.write(QStringLiteral("f%1").arg(t), plains.back()));
        }
        std::atomic<int> failures {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const QByteArray plain = folder.nativePath(QStringLiteral("f%1").arg(t));
                const QByteArray container = plain + ".quorl";
                JobOptions enc;
                // Odd threads use SM4 and even threads use AES-256, so both ciphers run at the
                // same time.
                enc.cipherId = t % 2 ? CIPHER_ALGO_SM4 : CIPHER_ALGO_AES256;
                JobOptions dec;
                dec.operation = QRLP_DECRYPT;
                // Each round encrypts f<t> into f<t>.quorl and decrypts it back, so a failure in
                // either step counts once for that round.
                for (int round = 0; round < 3; ++round) {
                    if (runConversion(plain, container, enc).result != 0
                        || runConversion(container, plain, dec).result != 0)
                        failures.fetch_add(1);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
        // After three round trips, each source must be back with its original bytes and no
        // container left, so the folder holds eight files.
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(folder.read(QStringLiteral("f%1").arg(t)), plains[size_t(t)]);
        QCOMPARE(folder.snapshot().size(), kThreads);
    }
};

// No GUI is needed, so the test runs under a core application.
QTEST_GUILESS_MAIN(TestConversion)
#include "test_conversion.moc"
