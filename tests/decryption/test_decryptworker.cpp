/*
 * Drives decryptWorker both in the calling thread and from a second thread. Each test checks the
 * full list of progress reports the worker emits and the exact folder contents afterward. A
 * typical test builds a DecryptFolder, often puts in a container made by the engine helpers, calls
 * startDecryptionWork and compares the QSignalSpy reports with expected (progress, code) pairs.
 * Code 0 marks ordinary progress steps, and the last report carries the outcome. Tests that
 * install replacement file operations rely on cleanup() to remove them, so one test's faults never
 * reach the next.
 */
#include "tasks/decryptworker.h"

#include "platform/partialfile.h"
#include "tests/support/conversionrun.h"
#include "tests/support/faultyfiles.h"
#include "tests/support/permissioncases.h"
#include "tests/support/seeds.h"
#include "tests/support/testfiles.h"
#include "decrypttest.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Report = QPair<int, int>;

// Turns each captured sigDecryptResult emission into a (progress, code) pair, kept in emission
// order, so whole sequences can be compared with QCOMPARE.
QList<Report> reportsOf(const QSignalSpy& spy)
{
    QList<Report> reports;
    for (const QList<QVariant>& args : spy)
        reports << Report(args.at(0).toInt(), args.at(1).toInt());
    return reports;
}

// Expected reports of a successful run: one per percent from 1 to 100 with code 0, or only 99 then
// 100 when oneBlock is set. A one-block run therefore expects [(99,0),(100,0)], and any other run
// expects 100 reports.
QList<Report> successReports(bool oneBlock)
{
    QList<Report> reports;
    for (int p = oneBlock ? 99 : 1; p <= 100; ++p)
        reports << Report(p, 0);
    return reports;
}

} // namespace

class TestDecryptWorker : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and drops any file operations installed through
    // setFileOpsForTesting, so later tests use the real ones.
    void cleanup() { decryptWorker::setFileOpsForTesting(nullptr); }

    // Only a lower-case ".quorl" suffix that leaves a non-empty name is stripped, and only once;
    // every other row must give an empty path.
    void outputName_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("plain");
        QTest::newRow("suffix") << "/e/doc.txt.quorl"
                                << "/e/doc.txt";
        QTest::newRow("leading dot") << "/e/.notes.txt.quorl"
                                     << "/e/.notes.txt";
        QTest::newRow("only the last suffix") << "/e/a.quorl.quorl"
                                              << "/e/a.quorl";
        QTest::newRow("upper case") << "/e/doc.QUORL"
                                    << "";
        QTest::newRow("other suffix") << "/e/doc.txt"
                                      << "";
        QTest::newRow("nothing left") << "/e/.quorl"
                                      << "";
        QTest::newRow("bare suffix") << ".quorl"
                                     << "";
    }
    void outputName()
    {
        QFETCH(QString, container);
        QFETCH(QString, plain);
        QCOMPARE(decryptedFilePath(container), plain);
    }

    void decrypts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cipherId");
        QTest::addColumn<QString>("cipher"); // the one the dialog passes on
        QTest::addColumn<int>("size");
        QTest::newRow("aes256") << "doc.txt.quorl" << int(CIPHER_ALGO_AES256) << "aes256" << 99 * 16 * 3 + 5;
        QTest::newRow("sm4 container, aes256 chosen") << "doc.txt.quorl" << int(CIPHER_ALGO_SM4) << "aes256" << 4000;
        QTest::newRow("leading dot") << ".notes.txt.quorl" << int(CIPHER_ALGO_AES256) << "sm4" << 2000;
        QTest::newRow("one block") << "tiny.quorl" << int(CIPHER_ALGO_AES256) << "aes256" << 5;
    }
    // The cipher argument comes from the dialog and may differ from the container's own cipher,
    // yet each row expects full success. Afterwards the folder must hold only the plain file with
    // identical bytes, so neither the container nor any partial file may remain.
    void decrypts()
    {
        QFETCH(QString, name);
        QFETCH(int, cipherId);
        QFETCH(QString, cipher);
        QFETCH(int, size);
        DecryptFolder folder;
        const QByteArray plain = randomBytes(size, 3);
        QVERIFY(folder.addContainer(name, plain, cipherId));
        decryptWorker worker;
        QSignalSpy spy(&worker, &decryptWorker::sigDecryptResult);
        worker.startDecryptionWork(g_Disk, cipher, QString::fromLatin1(kPassword), folder.path(name));
        // Inputs of 16 bytes or fewer expect the short sequence; the "one block" row with 5 bytes
        // expects [(99,0),(100,0)].
        QCOMPARE(reportsOf(spy), successReports(size <= 16));
        // Drops the six characters of ".quorl", so "tiny.quorl" becomes "tiny".
        const QString plainName = name.chopped(6);
        const QMap<QString, QByteArray> after = folder.snapshot();
        QCOMPARE(after.keys(), QStringList {plainName});
        QVERIFY(after.value(plainName) == plain);
    }

    // An empty password, an empty path or a name without the lower-case suffix must end with (-1,
    // 0); every other row must end with -2 and the listed code. Missing files, FIFOs, symlinks and
    // folders all share one code.
    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("code");
        QTest::newRow("empty password") << "container"
                                        << "doc.txt.quorl"
                                        << "" << -1 << 0;
        QTest::newRow("empty path") << "container"
                                    << ""
                                    << "Secret-pass1" << -1 << 0;
        QTest::newRow("wrong password") << "container"
                                        << "doc.txt.quorl"
                                        << "Secret-pass2" << -2 << 11;
        QTest::newRow("plain file") << "plain"
                                    << "doc.txt.quorl"
                                    << "Secret-pass1" << -2 << 51;
        QTest::newRow("cut body") << "cut"
                                  << "doc.txt.quorl"
                                  << "Secret-pass1" << -2 << 21;
        QTest::newRow("cut on a block boundary") << "blockcut"
                                                 << "doc.txt.quorl"
                                                 << "Secret-pass1" << -2 << 21;
        QTest::newRow("header only half there") << "short"
                                                << "doc.txt.quorl"
                                                << "Secret-pass1" << -2 << 2;
        QTest::newRow("existing output") << "existing"
                                         << "doc.txt.quorl"
                                         << "Secret-pass1" << -2 << 60;
        QTest::newRow("write fails") << "faulty"
                                     << "doc.txt.quorl"
                                     << "Secret-pass1" << -2 << 22;
        QTest::newRow("upper-case suffix") << "container"
                                           << "doc.txt.QUORL"
                                           << "Secret-pass1" << -1 << 0;
        QTest::newRow("suffix only") << "container"
                                     << ".quorl"
                                     << "Secret-pass1" << -1 << 0;
        QTest::newRow("missing") << ""
                                 << "doc.txt.quorl"
                                 << "Secret-pass1" << -2 << 24;
        QTest::newRow("FIFO") << "fifo"
                              << "doc.txt.quorl"
                              << "Secret-pass1" << -2 << 24;
        QTest::newRow("link to a container") << "link"
                                             << "doc.txt.quorl"
                                             << "Secret-pass1" << -2 << 24;
        QTest::newRow("folder") << "folder"
                                << "doc.txt.quorl"
                                << "Secret-pass1" << -2 << 24;
    }
    // For each row the inputs are laid out and the worker runs once. The folder must then be
    // exactly as before: no plain file, no leftover partial file, the container untouched and any
    // pre-existing output kept.
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, progress);
        QFETCH(int, code);
        DecryptFolder folder;
        const QByteArray plain = randomBytes(5000, 5);
        const QByteArray container = makeContainer(plain, CIPHER_ALGO_AES256, kPassword);
        QVERIFY(!container.isEmpty());
        // An empty name still needs a path for setup, so doc.txt.quorl is used on disk while the
        // worker receives an empty QString.
        const QString target = folder.path(name.isEmpty() ? QStringLiteral("doc.txt.quorl") : name);
        const QByteArray native = QFile::encodeName(target);
        FaultPlan plan;
        // Lets only the first 1000 bytes written through each descriptor succeed; later writes
        // fail with ENOSPC. It is installed only for the "faulty" row.
        plan.writeLimit = 1000;
        FaultyFiles faulty(plan);
        if (setup == QLatin1String("container") || setup == QLatin1String("existing")
            || setup == QLatin1String("faulty"))
            QVERIFY(writeFile(target, container));
        if (setup == QLatin1String("existing"))
            QVERIFY(writeFile(folder.path("doc.txt"), "a file of the user's"));
        if (setup == QLatin1String("faulty"))
            decryptWorker::setFileOpsForTesting(faulty.ops());
        if (setup == QLatin1String("plain"))
            QVERIFY(writeFile(target, plain));
        // Dropping 5 bytes leaves a ragged tail, while dropping 16 cuts on a whole block; both
        // rows expect the same code.
        if (setup == QLatin1String("cut"))
            QVERIFY(writeFile(target, container.chopped(5)));
        if (setup == QLatin1String("blockcut"))
            QVERIFY(writeFile(target, container.chopped(16)));
        // Keeps only the first 200 bytes of the container.
        if (setup == QLatin1String("short"))
            QVERIFY(writeFile(target, container.left(200)));
        if (setup == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        if (setup == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(target));
        // The relative target "real.quorl" resolves inside the folder, yet the worker must fail
        // just as for a missing file and leave both entries alone.
        if (setup == QLatin1String("link")) {
            QVERIFY(writeFile(folder.path("real.quorl"), container));
            QCOMPARE(::symlink("real.quorl", native.constData()), 0);
        }
        const QMap<QString, QByteArray> before = folder.snapshot();

        decryptWorker worker;
        QSignalSpy spy(&worker, &decryptWorker::sigDecryptResult);
        // The "empty path" row passes an empty QString instead of the fallback path used for
        // setup.
        worker.startDecryptionWork(g_Disk, QStringLiteral("aes256"), password, name.isEmpty() ? QString() : target);
        // Blocks written before a failure are reported as usual.
        QList<Report> reports = reportsOf(spy);
        // takeLast removes the outcome so that the loop checks only the reports emitted before it.
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.takeLast(), Report(progress, code));
        for (const Report& r : qAsConst(reports))
            QVERIFY(r.first > 0 && r.first < 100 && r.second == 0);
        QCOMPARE(folder.snapshot(), before);
    }

    // The plain file takes the container's permission bits, never wider;
    // the umask still applies.
    void outputPermissions_data() { permissioncases::addRows(); }
    // Rows from permissioncases supply mode and mask; for example, a container at 0666 under umask
    // 027 must give a plain file of 0640.
    void outputPermissions()
    {
        QFETCH(int, mode);
        QFETCH(int, mask);
        DecryptFolder folder;
        QVERIFY(folder.addContainer("doc.txt.quorl", randomBytes(3000, 11)));
        QCOMPARE(::chmod(QFile::encodeName(folder.path("doc.txt.quorl")).constData(), mode_t(mode)), 0);
        decryptWorker worker;
        QSignalSpy spy(&worker, &decryptWorker::sigDecryptResult);
        {
            // The previous umask is restored when this scope ends, so the mask applies only to the
            // worker call.
            const permissioncases::ScopedUmask umask(mask);
            worker.startDecryptionWork(g_Disk, "aes256", QString::fromLatin1(kPassword), folder.path("doc.txt.quorl"));
        }
        QCOMPARE(reportsOf(spy).last(), Report(100, 0));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(folder.path("doc.txt")).constData(), &st), 0);
        // Masking with 07777 compares the setuid, setgid and sticky bits as well as the rwx bits.
        QCOMPARE(int(st.st_mode & 07777), mode & ~mask);
    }

    // A wrong password must leave nothing that blocks a retry: the same worker then decrypts the
    // same container with full progress. At 3168 bytes the input is more than one block, hence
    // successReports(false).
    void wrongThenRightPassword()
    {
        DecryptFolder folder;
        const QByteArray plain = randomBytes(99 * 16 * 2, 9);
        QVERIFY(folder.addContainer("doc.txt.quorl", plain));
        decryptWorker worker;
        QSignalSpy spy(&worker, &decryptWorker::sigDecryptResult);
        worker.startDecryptionWork(g_Disk, "aes256", "Secret-pass2", folder.path("doc.txt.quorl"));
        QCOMPARE(reportsOf(spy), QList<Report> {Report(-2, CRYPT_ERR_PASSWORD)});
        spy.clear();
        worker.startDecryptionWork(g_Disk, "aes256", QString::fromLatin1(kPassword), folder.path("doc.txt.quorl"));
        QCOMPARE(reportsOf(spy), successReports(false));
        QVERIFY(folder.snapshot().value("doc.txt") == plain);
    }

    // stopWork before any start makes each later start end at once with a cancelled report and no
    // file change. Both starts cancel, so starting does not clear the stop request.
    void stopBeforeTaskEndsItAtOnce()
    {
        DecryptFolder folder;
        QVERIFY(folder.addContainer("doc.txt.quorl", "contents"));
        const QMap<QString, QByteArray> before = folder.snapshot();
        decryptWorker worker;
        QSignalSpy spy(&worker, &decryptWorker::sigDecryptResult);
        worker.stopWork();
        for (int i = 0; i < 2; ++i)
            worker.startDecryptionWork(g_Disk, "aes256", QString::fromLatin1(kPassword), folder.path("doc.txt.quorl"));
        QCOMPARE(reportsOf(spy), (QList<Report> {Report(-2, CRYPT_ERR_CANCELLED), Report(-2, CRYPT_ERR_CANCELLED)}));
        QCOMPARE(folder.snapshot(), before);
    }

    // Runs the worker in its own thread with slowed file operations so that stopWork arrives
    // mid-decryption. It checks the partial-name output during the run, a cancel within one second
    // and a folder restored to its original contents.
    void stopCancelsRunningDecryption()
    {
        DecryptFolder folder;
        QVERIFY(folder.addContainer("big.bin.quorl", longPlain()));
        const QMap<QString, QByteArray> before = folder.snapshot();
        decryptWorker::setFileOpsForTesting(slowFileOps());
        QThread thread;
        // After moveToThread the thread owns the worker, and deleteLater on finished frees it in
        // that thread.
        auto* worker = new decryptWorker;
        worker->moveToThread(&thread);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        QList<Report> reports;
        // With this as context the connection is queued across threads, so the lambda and the
        // reports list are touched only in the test thread. The QTRY macros spin the event loop
        // that delivers them.
        connect(worker, &decryptWorker::sigDecryptResult, this, [&](int p, int c) { reports << Report(p, c); });
        thread.start();
        // The queued call runs startDecryptionWork on the worker's thread, leaving this thread
        // free to watch progress and call stopWork.
        QMetaObject::invokeMethod(worker, "startDecryptionWork", Qt::QueuedConnection, Q_ARG(QString, g_Disk),
                                  Q_ARG(QString, "aes256"), Q_ARG(QString, QString::fromLatin1(kPassword)),
                                  Q_ARG(QString, folder.path("big.bin.quorl")));
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 20000);
        // A first report below 99 shows the run is still under way, not already finishing.
        QVERIFY(reports.first().first > 0 && reports.first().first < 99);
        // Written under a temporary name: a kill now leaves no plain file.
        const QStringList names = folder.snapshot().keys();
        QCOMPARE(names.size(), 2);
        QVERIFY(names.contains("big.bin.quorl"));
        // Each entry must be either the container or a name platform::isPartialName accepts.
        for (const QString& name : names)
            QVERIFY(name == QLatin1String("big.bin.quorl") || platform::isPartialName(name.toUtf8().constData()));
        QElapsedTimer clock;
        clock.start();
        // Called directly from this thread, because the worker's own event loop stays busy inside
        // startDecryptionWork until it returns.
        worker->stopWork();
        QTRY_VERIFY_WITH_TIMEOUT(reports.last().first < 0, 20000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reports.last(), Report(-2, CRYPT_ERR_CANCELLED));
        thread.quit();
        QVERIFY(thread.wait(10000));
        // After the cancel the partial file is gone and the container is untouched.
        QCOMPARE(folder.snapshot(), before);
    }
};

QTEST_MAIN(TestDecryptWorker)
#include "test_decryptworker.moc"
