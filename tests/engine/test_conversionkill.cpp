/*
 * Kills a conversion child process at random moments and checks what it leaves in a scratch
 * folder. convertAndKill forks a child that runs processContainerJob from source to dest, then
 * sleeps, sends SIGKILL and reaps it. killedAnywhere first times one uninterrupted run, then draws
 * each round's kill delay with a seeded generator. After each round it checks which names remain,
 * that any dest is complete and the source is unchanged, and that removeStalePartials removes
 * exactly the partial files it finds.
 */
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "platform/partialfile.h"
#include "tests/support/conversionrun.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kPassword = "correct horse";
const QString kSource = QStringLiteral("source");
const QString kDest = QStringLiteral("dest");

// Containers differ only in the creation time.
QByteArray withoutTime(QByteArray container)
{
    // Zeroes eight bytes at offset 120 so that two containers made at different moments compare
    // equal. Input shorter than kContainerHeaderSize, such as a truncated or empty destination,
    // comes back unchanged and still fails the comparison.
    return container.size() >= kContainerHeaderSize ? container.replace(120, 8, QByteArray(8, '\0')) : container;
}

// Runs the conversion in a child process, killed after delayUs (never when
// negative).
void convertAndKill(const TestFolder& folder, int operation, qint64 delayUs)
{
    // The paths and password are copied into locals before the fork, so the child can hand raw
    // pointers into them to the job; the child's own copy of memory keeps those pointers valid
    // until it exits.
    QByteArray source = folder.nativePath(kSource);
    QByteArray dest = folder.nativePath(kDest);
    QByteArray password = kPassword;
    const pid_t pid = ::fork();
    if (pid == 0) {
        CryptJob job;
        job.operation = operation;
        job.cipherId = CIPHER_ALGO_AES256;
        job.password = password.data();
        job.sourcePath = source.data();
        job.destPath = dest.data();
        // _exit ends the child without going back into the test; the job's return value becomes
        // the exit status that the parent checks below.
        _exit(processContainerJob(&job, source.size(), dest.size(), nullptr, nullptr));
    }
    QVERIFY(pid > 0);
    // A negative delay lets the child run to the end, which is how the timing run measures a whole
    // conversion.
    if (delayUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // A child killed by the signal has no exit status, so only a child that finished on its own
    // must have reported zero.
    if (WIFEXITED(status))
        QCOMPARE(WEXITSTATUS(status), 0);
}

} // namespace

class TestConversionKill : public QObject
{
    Q_OBJECT

private slots:
    void killedAnywhere_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("recognised");
        QTest::newRow("encrypt, every block") << int(QRLP_ENCRYPT) << false;
        QTest::newRow("encrypt, every third block") << int(QRLP_ENCRYPT) << true;
        QTest::newRow("decrypt") << int(QRLP_DECRYPT) << false;
    }

    // A conversion killed at a random moment leaves the source intact and the
    // destination absent or complete; the sweep then restores the folder.
    void killedAnywhere()
    {
        QFETCH(int, operation);
        QFETCH(bool, recognised);
        // Setting QUORL_KILL_SEED replays a failing run, because the seed drives both the
        // plaintext and every kill delay.
        const quint32 seed = qEnvironmentVariableIsSet("QUORL_KILL_SEED")
            ? qEnvironmentVariable("QUORL_KILL_SEED").toUInt()
            : QRandomGenerator::global()->generate();
        qInfo("kill seed %u (QUORL_KILL_SEED=%u repeats it)", seed, seed);
        QRandomGenerator rng(seed);

        QByteArray plain = randomBytes(scaledCount(1 << 20, 512 << 10), seed);
        // Recognised rows start with the given four hex bytes and the others with the text "data",
        // so the two encrypt rows differ only in how the content begins.
        plain.replace(0, 4, recognised ? QByteArray::fromHex("89504e47") : QByteArray("data"));
        const QByteArray container = makeContainer(plain, CIPHER_ALGO_AES256, kPassword);
        // Encrypting turns plain into the container and decrypting does the reverse; the expected
        // encrypted result has its time blanked, because the child makes its container at another
        // moment.
        const QByteArray source = operation == QRLP_ENCRYPT ? plain : container;
        const QByteArray result = operation == QRLP_ENCRYPT ? withoutTime(container) : plain;

        // The span of the kill points: a little longer than a whole run.
        qint64 wholeRunUs = 0;
        {
            TestFolder folder;
            QVERIFY(folder.write(kSource, source));
            QElapsedTimer timer;
            timer.start();
            convertAndKill(folder, operation, -1);
            wholeRunUs = timer.nsecsElapsed() / 1000;
            QVERIFY(folder.exists(kDest));
            qInfo("a whole run takes %lld us", wholeRunUs);
        }

        int untouched = 0, interrupted = 0, completed = 0;
        const int rounds = scaledCount(16, 10);
        for (int round = 0; round < rounds; ++round) {
            TestFolder folder;
            QVERIFY(folder.write(kSource, source));
            const auto before = folder.snapshot();
            // Delays run from zero to five quarters of the timed run. For example, an 8000 us run
            // gives a bound of 10001, so delays fall between 0 and 10000 us, and about a fifth of
            // the rounds kill after the run should have ended.
            const qint64 delayUs = qint64(rng.bounded(quint32(wholeRunUs * 5 / 4 + 1)));
            convertAndKill(folder, operation, delayUs);
            const QString where = QStringLiteral("round %1, kill after %2 us").arg(round).arg(delayUs);

            const auto after = folder.snapshot();
            QStringList partials;
            // Any name other than source, dest or a partial-file name fails the round.
            for (const QString& name : after.keys()) {
                if (platform::isPartialName(name.toUtf8().constData()))
                    partials << name;
                else
                    QVERIFY2(name == kSource || name == kDest, qPrintable(where + ": " + name));
            }
            QVERIFY2(partials.size() <= 1, qPrintable(where));
            // A present dest counts as completed and must equal the expected output in full. With
            // no dest, the source must survive, and the round counts as untouched or interrupted
            // depending on whether a partial file was left.
            if (after.contains(kDest)) {
                QVERIFY2((operation == QRLP_ENCRYPT ? withoutTime(after.value(kDest)) : after.value(kDest)) == result,
                         qPrintable(where + ": incomplete destination"));
                ++completed;
            } else {
                QVERIFY2(after.contains(kSource), qPrintable(where + ": source lost"));
                partials.isEmpty() ? ++untouched : ++interrupted;
            }
            if (after.contains(kSource))
                QVERIFY2(after.value(kSource) == source, qPrintable(where + ": source changed"));

            // The sweep must report removing exactly the partial files seen and delete only them;
            // when no dest appeared, the folder must also be back to its state from before the
            // round.
            QCOMPARE(platform::removeStalePartials(QFile::encodeName(folder.path()).constData()), partials.size());
            auto swept = after;
            for (const QString& name : partials)
                swept.remove(name);
            QCOMPARE(folder.snapshot(), swept);
            if (!after.contains(kDest))
                QCOMPARE(folder.snapshot(), before);
        }
        qInfo("%d rounds: %d killed before the output, %d while writing it, %d after it was in place", rounds,
              untouched, interrupted, completed);
    }
};

QTEST_GUILESS_MAIN(TestConversionKill)
#include "test_conversionkill.moc"
