// The program killed (SIGKILL) at seeded points of an encryption, a
// decryption and a password change or reset, then the sweep a restart makes
// and, for a password, the next login: every
// user file is still there as plaintext or as a container that decrypts to
// it, nothing carries a final name before it is complete, and the folder
// listing never shows a file that is still being written.
#include "account/mainwindowrunner.h"
#include "account/pwdforgetdlg.h"
#include "account/pwdlineedit.h"
#include "account/pwdloaddlg.h"
#include "account/pwdlogindlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "account/pwdupdatedlg.h"
#include "app/function.h"
#include "engine/containerformat.h"
#include "mainwindow/folderlisting.h"
#include "platform/drive.h"
#include "platform/partialfile.h"
#include "res/resources.h"
#include "tasks/decryptworker.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "tests/support/conversionrun.h"
#include "tests/support/digestfixture.h"
#include "tests/support/drivefolder.h"
#include "tests/support/seeds.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using digestfixture::digestOf;

// The password every container and the stored digest start from; change and reset both end on
// kNewPassword.
const QByteArray kPassword = "abc_DEF";
const QByteArray kNewPassword = "xyz_QRS";
// Used both as the PassWordLevel stored in the INI and as the index of the check box ticked in the
// registration window.
constexpr int kLevel = 1;
// When this is argv[1], main() runs runChild() instead of the tests.
const char kChildFlag[] = "--fault-child";

// What the child tells its parent, one line each, at once.
void say(const char* line)
{
    // Flushed at once because the parent acts on these lines as they arrive, and a SIGKILL would
    // lose anything still held in the stdio buffer.
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Each pass processes events for up to 10 ms and sleeps 1 ms, so work queued to this thread's
    // event loop keeps moving; the result is false once timeoutMs has passed without done()
    // becoming true.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Watches the drive from a thread of the child and kills the process once
// the change has got as far as point (see the caller).
void killAtPoint(int point, const QString& iniPath, const QString& folder, const QByteArray& newDigest,
                 const std::atomic<bool>& stop)
{
    // The list of containers is taken once at the start, so only the names present before the
    // change are watched.
    const QByteArray ini = QFile::encodeName(iniPath);
    QVector<QByteArray> containers;
    for (const QString& name : entryNames(folder))
        containers << QFile::encodeName(folder + name);
    while (!stop) {
        int reached = 0;
        // Point 0 rereads the whole INI on each pass and counts as reached once the new digest
        // appears anywhere in it.
        if (point == 0) {
            QFile file(QString::fromLocal8Bit(ini));
            reached = file.open(QIODevice::ReadOnly) && file.readAll().contains(newDigest) ? 1 : 0;
        } else {
            // For point n > 0, pread fetches only the check bytes of each container, and the pass
            // counts those equal to the new digest. Example: with point 3, the process dies on the
            // first pass that sees three rewritten containers. A file that cannot be opened on a
            // pass is not counted on that pass.
            for (const QByteArray& path : qAsConst(containers)) {
                char check[kContainerCheckLength];
                const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                if (::pread(fd, check, sizeof check, kContainerCheckOffset) == ssize_t(sizeof check)
                    && QByteArray(check, sizeof check) == newDigest)
                    ++reached;
                ::close(fd);
            }
        }
        // The threshold is 1 for point 0 and the point itself otherwise.
        if (reached >= (point == 0 ? 1 : point)) {
            // "point" is written before the self-kill so that the parent counts the crash as a
            // kill even though it sent no signal.
            say("point");
            ::kill(::getpid(), SIGKILL);
        }
        // The loop spins until stop is set, so that the kill lands as close as possible after the
        // point.
        std::this_thread::yield();
    }
}

// The operations, as the program runs them, in a process of their own.
int runChild(int argc, char** argv)
{
    // Child side. argv[2] is the mode, and the rest are the paths to work on or, for change and
    // reset, a single progress point. Exit codes: 0 done, 2 unknown mode, 3 encryption still
    // running after 60 s, 4 a decryption reported failure, 5 the dialog was not as expected.
    QApplication app(argc, argv);
    quorlInitResources();
    g_Disk = platform::driveRoot();
    Function::SetLanguage(2);
    // Each box is logged to stderr, which the parent appends to the child log, and answered with
    // OK, so no modal box can stall the child.
    setMessageBoxAnswerForTesting([](const MessageBoxRecord& box) {
        std::fprintf(stderr, "box %d %s\n", box.kind, qPrintable(box.text));
        return int(MSG_OK);
    });
    const QString mode = QString::fromLocal8Bit(argv[2]);
    QStringList paths;
    for (int i = 3; i < argc; ++i)
        paths << QString::fromLocal8Bit(argv[i]);

    if (mode == QLatin1String("encrypt")) {
        eCustomTableWidget list(nullptr, 851, 600);
        // "ready" is written just before the work starts, and the parent measures its kill delay
        // from that line.
        say("ready");
        list.startEncryptionTask(g_Disk, QStringLiteral("aes256"), QString::fromLatin1(kPassword), paths.toVector());
        if (!waitUntil([&list] { return !list.isEncrypting(); }, 60000))
            return 3;
        say("done");
        return 0;
    }
    if (mode == QLatin1String("decrypt")) {
        decryptWorker worker;
        int failures = 0;
        // A negative progress value counts as one failure, and any failure makes the exit code 4.
        QObject::connect(&worker, &decryptWorker::sigDecryptResult, [&failures](int progress, int) {
            if (progress < 0)
                ++failures;
        });
        say("ready");
        for (const QString& path : qAsConst(paths))
            worker.startDecryptionWork(g_Disk, QStringLiteral("aes256"), QString::fromLatin1(kPassword), path);
        say("done");
        return failures == 0 ? 0 : 4;
    }
    if (mode == QLatin1String("change") || mode == QLatin1String("reset")) {
        const bool reset = mode == QLatin1String("reset");
        std::unique_ptr<pwdUpdateDlg> update;
        std::unique_ptr<pwdForgetDlg> forget;
        QPushButton* ok = nullptr;
        if (reset) {
            forget = std::make_unique<pwdForgetDlg>(nullptr, g_Disk);
            forget->show();
            // Item 2 and "Lisbon" match the Question2 digest that the parent's restore writes to
            // the INI.
            forget->findChild<QComboBox*>()->setCurrentIndex(2);
            forget->findChild<QLineEdit*>()->setText(QStringLiteral("Lisbon"));
            ok = buttonWithText(forget.get(), 10);
        } else {
            update = std::make_unique<pwdUpdateDlg>(nullptr, g_Disk, kLevel);
            update->show();
            const auto fields = update->findChildren<pwdLineEdit*>();
            // A change needs exactly three fields (old, new, confirm); any other layout ends the
            // child with code 5 before it does anything.
            if (fields.size() != 3)
                return 5;
            fields[0]->setText(QString::fromLatin1(kPassword));
            fields[1]->setText(QString::fromLatin1(kNewPassword));
            fields[2]->setText(QString::fromLatin1(kNewPassword));
            ok = buttonWithText(update.get(), 10);
        }
        if (!ok)
            return 5;
        // The rewrite runs before the spinner is shown: its window tells
        // when the containers are done. A reset first asks for the new
        // password in the registration window.
        QElapsedTimer clock;
        QTimer watch;
        // The flag makes sure the registration window, which a reset shows to ask for the new
        // password, is filled and confirmed only once.
        bool registered = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (auto* reg = qobject_cast<pwdRegDlg*>(w); reg && !registered) {
                    registered = true;
                    reg->findChildren<QCheckBox*>().at(kLevel)->click();
                    for (pwdLineEdit* edit : reg->findChildren<pwdLineEdit*>())
                        edit->setText(QString::fromLatin1(kNewPassword));
                    buttonWithText(reg, 10)->click();
                }
                if (qobject_cast<pwdLoadDlg*>(w)) {
                    // Prints the microseconds since OK at which the spinner window first became
                    // visible; the parent reads this as "rewritten N".
                    std::fprintf(stdout, "rewritten %lld\n", clock.nsecsElapsed() / 1000);
                    std::fflush(stdout);
                    watch.stop();
                }
            }
        });
        watch.start(1);
        // A progress point: the process kills itself once the INI holds the
        // new digest (point 0) or once that many containers carry it.
        std::atomic<bool> stop {false};
        std::thread killer;
        // "-1", as used in calibration, starts no watcher thread, so the run goes to its end.
        const int point = paths.isEmpty() ? -1 : paths.first().toInt();
        if (point >= 0) {
            const QString newDigest = digestOf(kNewPassword);
            const QString iniPath = Function::ConfigFilePath();
            const QString folder = platform::encryptedFolder(g_Disk);
            // Everything is captured by value except stop, which the thread has to see change.
            killer = std::thread([=, &stop] { killAtPoint(point, iniPath, folder, newDigest.toLatin1(), stop); });
        }
        say("ready");
        clock.start();
        // The whole change or reset runs inside this click; "done" follows it and ends the
        // parent's timing.
        ok->click();
        say("done");
        // Stops the watcher when no point was reached, so the thread can be joined and the child
        // can exit with 0.
        stop = true;
        if (killer.joinable())
            killer.join();
        return 0;
    }
    return 2;
}

struct ChildRun
{
    // ready: the child said "ready". killed: it died by SIGKILL, either from the parent or from
    // its own point. exitCode: -1 unless it exited normally. The two times are in microseconds, -1
    // when not seen.
    bool ready = false;
    bool killed = false;
    int exitCode = -1;
    qint64 readyToDoneUs = -1;
    qint64 rewrittenUs = -1;
};

// Runs the child in mode; kills it delayUs after it is ready (never when
// negative).
ChildRun runChild(const QString& mode, const QStringList& paths, qint64 delayUs, const QString& logPath)
{
    // Parent side. The child's stderr is appended to logPath, so one log builds up over all rounds
    // of a test.
    ChildRun run;
    QProcess process;
    process.setStandardErrorFile(logPath, QIODevice::Append);
    process.start(QCoreApplication::applicationFilePath(), QStringList {QLatin1String(kChildFlag), mode} + paths);
    if (!process.waitForStarted(10000))
        return run;
    QByteArray out;
    QElapsedTimer clock;
    // Reads stdout until "ready" appears or the child stops; the clock starts only afterwards, so
    // delays and readyToDoneUs leave out start-up.
    while (!out.contains("ready\n") && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    clock.start();
    run.ready = out.contains("ready\n");
    if (run.ready && delayUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        // kill() fails if the child has already gone, and killed then stays false.
        run.killed = ::kill(pid_t(process.processId()), SIGKILL) == 0;
    }
    while (process.state() == QProcess::Running) {
        process.waitForReadyRead(20);
        out += process.readAllStandardOutput();
        // Time until the "done" line was read, so it includes up to one 20 ms wait for output.
        if (run.readyToDoneUs < 0 && out.contains("done\n"))
            run.readyToDoneUs = clock.nsecsElapsed() / 1000;
    }
    process.waitForFinished(30000);
    out += process.readAllStandardOutput();
    const int at = out.indexOf("rewritten ");
    if (at >= 0)
        run.rewrittenUs = out.mid(at + 10, out.indexOf('\n', at) - at - 10).toLongLong();
    // A kill counts only if the process really crashed; a signal sent after a normal exit leaves
    // killed false.
    run.killed = (run.killed || out.contains("point\n")) && process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QStringList listedNames(const QString& folder)
{
    // Sorted so that it can be compared directly with entryNames().
    QStringList result = FolderListing().names(folder);
    result.sort();
    return result;
}

// Tallies where the kills landed: before anything changed, half way (a
// temporary was left), after the end.
struct Tally
{
    // untouched: nothing is done and no temporary is left. interrupted: no file is done, but the
    // sweep removed temporaries. completed: at least one output file exists.
    int untouched = 0, interrupted = 0, completed = 0;
    void print(const char* what, int rounds) const
    {
        qInfo("%s: %d rounds: %d before any change, %d with a temporary left, %d after some file was done", what,
              rounds, untouched, interrupted, completed);
    }
};

} // namespace

class TestKillPoints : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    QString m_folder;
    QString m_log;

    QString where(int round, qint64 delayUs) const
    {
        // Text attached to each failure so that a round can be matched to its kill delay and to
        // the child log.
        return QStringLiteral("round %1, kill %2 us after start (child log %3)").arg(round).arg(delayUs).arg(m_log);
    }

    // Nothing half-written is listed; then the sweep of a restart, after which
    // only final names are left. Returns the temporaries the sweep removed.
    int listAndSweep(const QStringList& finalNames, const QString& at)
    {
        // Checks first the listing as it stands right after the kill, then the sweep. qFail inside
        // a helper cannot end the test function, so -1 is returned and callers must check it.
        const QStringList listed = listedNames(m_folder);
        for (const QString& name : listed) {
            if (!finalNames.contains(name)) {
                QTest::qFail(qPrintable(at + QStringLiteral(": listed ") + name), __FILE__, __LINE__);
                return -1;
            }
        }
        int partials = 0;
        for (const QString& name : entryNames(m_folder)) {
            if (platform::isPartialName(name.toUtf8().constData()))
                ++partials;
        }
        // The sweep must remove exactly the entries whose names isPartialName accepts, no more and
        // no fewer.
        const int swept = platform::removeStalePartials(QFile::encodeName(m_folder).constData());
        if (swept != partials) {
            QTest::qFail(qPrintable(at + QStringLiteral(": swept %1 of %2").arg(swept).arg(partials)), __FILE__,
                         __LINE__);
            return -1;
        }
        for (const QString& name : entryNames(m_folder)) {
            if (!finalNames.contains(name)) {
                QTest::qFail(qPrintable(at + QStringLiteral(": left ") + name), __FILE__, __LINE__);
                return -1;
            }
        }
        // Every final name is complete, so the listing shows exactly them.
        if (listedNames(m_folder) != entryNames(m_folder)) {
            QTest::qFail(qPrintable(at + QStringLiteral(": listing differs from the folder")), __FILE__, __LINE__);
            return -1;
        }
        return partials;
    }

    void clearFolder()
    {
        for (const QString& name : entryNames(m_folder))
            QFile::remove(m_folder + name);
    }

    // The span of the kill points: a little longer than a whole run.
    qint64 calibrate(const QString& mode, const QStringList& paths, qint64* rewrittenUs = nullptr)
    {
        // One run with no kill. It fails unless the child became ready, exited with 0 and said
        // "done". The ready-to-done time it returns sets the range of kill delays: with 200000 us,
        // delays fall in 0 to 220000.
        const ChildRun run = runChild(mode, paths, -1, m_log);
        if (!run.ready || run.exitCode != 0 || run.readyToDoneUs < 0) {
            QTest::qFail(
                qPrintable(
                    QStringLiteral("%1 run failed, exit %2 (child log %3)").arg(mode).arg(run.exitCode).arg(m_log)),
                __FILE__, __LINE__);
            return -1;
        }
        if (rewrittenUs)
            *rewrittenUs = run.rewrittenUs;
        qInfo("a whole %s takes %lld us", qPrintable(mode), run.readyToDoneUs);
        return run.readyToDoneUs;
    }

private slots:
    void initTestCase() { quorlInitResources(); }

    void init()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        m_folder = enterDrive(m_env->drive());
        QVERIFY(!m_folder.isEmpty());
        m_log = m_env->tmp() + QStringLiteral("/child.log");
    }
    void cleanup()
    {
        delete m_env;
        m_env = nullptr;
    }

    // Two dropped files and one already in the encrypted folder.
    void killedWhileEncrypting()
    {
        // The generator is seeded, so for a given faultSeed the kill delays repeat from run to
        // run.
        QRandomGenerator rng(faultSeed("encryption kills"));
        const QString in = m_env->home() + QStringLiteral("/in/");
        QMap<QString, QByteArray> plain; // by name
        // A 3 MiB file whose first four bytes are replaced with a PNG signature.
        plain.insert(QStringLiteral("holiday.png"), randomBytes(3 << 20, 1).replace(0, 4, "\x89PNG"));
        plain.insert(QStringLiteral("notes.txt"), randomBytes(1 << 20, 2));
        plain.insert(QStringLiteral("local.bin"), randomBytes(768 << 10, 3));
        const QStringList dropped {QStringLiteral("holiday.png"), QStringLiteral("notes.txt")};
        const QString inPlace = QStringLiteral("local.bin");
        for (const QString& name : dropped)
            QVERIFY(writeFile(in + name, plain[name]));
        QMap<QString, QByteArray> sums;
        for (const QString& name : dropped)
            sums.insert(name, fileChecksum(in + name));
        // Two sources outside the folder and one already inside it.
        const QStringList paths {in + dropped[0], in + dropped[1], m_folder + inPlace};
        // Both local.bin and its container are allowed final names, since a kill can leave either
        // one or both.
        const QStringList finalNames {dropped[0] + QStringLiteral(".quorl"), dropped[1] + QStringLiteral(".quorl"),
                                      inPlace, inPlace + QStringLiteral(".quorl")};

        // Written before calibration, because a whole run leaves only the three containers: the
        // plaintext local.bin is gone afterwards.
        QVERIFY(writeFile(m_folder + inPlace, plain[inPlace]));
        const qint64 span = calibrate(QStringLiteral("encrypt"), paths);
        QVERIFY(span > 0);
        for (const QString& name : dropped)
            QCOMPARE(openContainer(readFile(m_folder + name + ".quorl"), kPassword), plain[name]);
        QCOMPARE(openContainer(readFile(m_folder + inPlace + ".quorl"), kPassword), plain[inPlace]);
        // entryNames comes back in this order here: holiday.png, local.bin, notes.txt.
        QCOMPARE(entryNames(m_folder),
                 (QStringList {dropped[0] + ".quorl", inPlace + ".quorl", dropped[1] + ".quorl"}));

        Tally tally;
        const int rounds = scaledCount(25, 10);
        for (int round = 0; round < rounds; ++round) {
            // Each round starts from the same folder: emptied, with local.bin written back.
            clearFolder();
            QVERIFY(writeFile(m_folder + inPlace, plain[inPlace]));
            // bounded(n) returns a value in [0, n), so a delay can fall up to 10% past a whole
            // run, where the child has finished.
            const qint64 delayUs = qint64(rng.bounded(quint32(span * 11 / 10 + 1)));
            const QString at = where(round, delayUs);
            const ChildRun run = runChild(QStringLiteral("encrypt"), paths, delayUs, m_log);
            QVERIFY2(run.ready, qPrintable(at));
            // Either the kill landed, or the child finished normally.
            QVERIFY2(run.killed || run.exitCode == 0, qPrintable(at));

            const int partials = listAndSweep(finalNames, at);
            // -1 means listAndSweep has already reported the failure.
            QVERIFY(partials >= 0);
            // The dropped files are never touched (they are read where they
            // are); their containers are whole.
            for (const QString& name : dropped) {
                QVERIFY2(fileChecksum(in + name) == sums[name], qPrintable(at + ": " + name + " changed"));
                const QString container = m_folder + name + QStringLiteral(".quorl");
                if (QFileInfo::exists(container))
                    QVERIFY2(openContainer(readFile(container), kPassword) == plain[name],
                             qPrintable(at + ": " + name + ".quorl incomplete"));
            }
            // The file in the folder: its plain form, its container, or both.
            const bool plainLeft = QFileInfo::exists(m_folder + inPlace);
            const bool containerMade = QFileInfo::exists(m_folder + inPlace + QStringLiteral(".quorl"));
            QVERIFY2(plainLeft || containerMade, qPrintable(at + ": " + inPlace + " lost"));
            if (plainLeft)
                QVERIFY2(readFile(m_folder + inPlace) == plain[inPlace], qPrintable(at + ": " + inPlace + " changed"));
            if (containerMade)
                QVERIFY2(openContainer(readFile(m_folder + inPlace + ".quorl"), kPassword) == plain[inPlace],
                         qPrintable(at + ": " + inPlace + ".quorl incomplete"));
            // After the sweep only final names remain, so more than one entry means some dropped
            // file got its container.
            const bool anyDone = containerMade || entryNames(m_folder).size() > 1;
            // A round with any output counts as completed; otherwise it is interrupted if the
            // sweep found temporaries, and untouched if not.
            anyDone ? ++tally.completed : partials > 0 ? ++tally.interrupted : ++tally.untouched;
        }
        tally.print("encryption", rounds);
    }

    // Three containers decrypted one after the other.
    void killedWhileDecrypting()
    {
        QRandomGenerator rng(faultSeed("decryption kills"));
        QMap<QString, QByteArray> plain;
        plain.insert(QStringLiteral("scan.png"), randomBytes(3 << 20, 4).replace(0, 4, "\x89PNG"));
        plain.insert(QStringLiteral("letter.doc"), randomBytes(2 << 20, 5));
        plain.insert(QStringLiteral("tiny.txt"), randomBytes(37, 6));
        QMap<QString, QByteArray> containers;
        QStringList paths;
        QStringList finalNames;
        // QMap iterates in key order, so the containers are decrypted as letter.doc, scan.png,
        // tiny.txt.
        for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
            containers.insert(it.key(), makeContainer(it.value(), CIPHER_ALGO_AES256, kPassword));
            paths << m_folder + it.key() + QStringLiteral(".quorl");
            // Both the plaintext and the container names are final, since after a kill either one
            // or both may be present.
            finalNames << it.key() << it.key() + QStringLiteral(".quorl");
        }
        // Clears the folder and writes back all three original containers, returning false if any
        // write fails.
        auto restore = [&] {
            clearFolder();
            bool ok = true;
            for (auto it = containers.cbegin(); it != containers.cend(); ++it)
                ok = ok && writeFile(m_folder + it.key() + ".quorl", it.value());
            return ok;
        };

        QVERIFY(restore());
        const qint64 span = calibrate(QStringLiteral("decrypt"), paths);
        QVERIFY(span > 0);
        // A whole run leaves each plaintext complete.
        for (auto it = plain.cbegin(); it != plain.cend(); ++it)
            QCOMPARE(readFile(m_folder + it.key()), it.value());

        Tally tally;
        const int rounds = scaledCount(25, 10);
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(restore());
            const qint64 delayUs = qint64(rng.bounded(quint32(span * 11 / 10 + 1)));
            const QString at = where(round, delayUs);
            const ChildRun run = runChild(QStringLiteral("decrypt"), paths, delayUs, m_log);
            QVERIFY2(run.ready, qPrintable(at));
            QVERIFY2(run.killed || run.exitCode == 0, qPrintable(at));

            const int partials = listAndSweep(finalNames, at);
            QVERIFY(partials >= 0);
            bool anyDone = false;
            for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
                const QString container = m_folder + it.key() + QStringLiteral(".quorl");
                const bool containerLeft = QFileInfo::exists(container);
                const bool plainMade = QFileInfo::exists(m_folder + it.key());
                QVERIFY2(containerLeft || plainMade, qPrintable(at + ": " + it.key() + " lost"));
                if (containerLeft)
                    QVERIFY2(readFile(container) == containers[it.key()],
                             qPrintable(at + ": " + it.key() + ".quorl changed"));
                if (plainMade) {
                    QVERIFY2(readFile(m_folder + it.key()) == it.value(),
                             qPrintable(at + ": " + it.key() + " incomplete"));
                    anyDone = true;
                }
            }
            anyDone ? ++tally.completed : partials > 0 ? ++tally.interrupted : ++tally.untouched;
        }
        tally.print("decryption", rounds);
    }

    // Logs in with password as a user would; true when the main window
    // would open. The boxes shown meanwhile go to boxes.
    bool logsIn(const QByteArray& password, QStringList* boxes)
    {
        // opened is set from the third argument given to the runner, so it is true only when the
        // main window would open with this exact password.
        bool opened = false;
        setMainWindowRunnerForTesting([&](const QString&, const QString&, const QString& given, QWidget*) {
            opened = given == QString::fromLatin1(password);
            return 0;
        });
        setMessageBoxAnswerForTesting([boxes](const MessageBoxRecord& box) {
            boxes->append(box.text);
            return int(MSG_OK);
        });
        // A line for each of many containers would crowd out the report.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtDebugMsg)
                    std::fprintf(stderr, "%s\n", qPrintable(text));
            });
        {
            // The braces destroy the login window before the hooks and the message handler are
            // restored.
            pwdLoginDlg login;
            login.show();
            login.findChild<pwdLineEdit*>()->setText(QString::fromLatin1(password));
            buttonWithText(&login, 10)->click();
        }
        qInstallMessageHandler(previous);
        setMainWindowRunnerForTesting(nullptr);
        setMessageBoxAnswerForTesting(nullptr);
        return opened;
    }

    // A password change or reset over many containers, killed at the INI
    // write, in the middle of the rewrite or at a random moment; the INI
    // and every container hold the old password or the new one. What was
    // cut short finishes at the next login with the stored password, after
    // which every container opens with it.
    void killedWhileChangingThePassword_data()
    {
        // A change goes through the update dialog; a reset goes through the forgotten-password
        // dialog and then registration.
        QTest::addColumn<QString>("mode");
        QTest::newRow("change") << QStringLiteral("change");
        QTest::newRow("reset") << QStringLiteral("reset");
    }
    void killedWhileChangingThePassword()
    {
        QFETCH(QString, mode);
        QRandomGenerator rng(
            faultSeed(mode == QLatin1String("reset") ? "password reset kills" : "password change kills"));
        const int count = scaledCount(120, 40);
        QMap<QString, QByteArray> plain;
        QMap<QString, QByteArray> containers;
        for (int i = 0; i < count; ++i) {
            // Names are zero-padded to three digits (file000.txt, file001.txt, ...), and file i
            // holds 2000 + 37·i bytes, so file002.txt is 2074 bytes.
            const QString name = QStringLiteral("file%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            plain.insert(name, randomBytes(2000 + i * 37, quint32(100 + i)));
            containers.insert(name + QStringLiteral(".quorl"),
                              makeContainer(plain[name], CIPHER_ALGO_AES256, kPassword));
        }
        const QString oldDigest = digestOf(kPassword);
        const QString newDigest = digestOf(kNewPassword);
        const QString iniPath = Function::ConfigFilePath();
        auto restore = [&] {
            clearFolder();
            bool ok = true;
            for (auto it = containers.cbegin(); it != containers.cend(); ++it)
                ok = ok && writeFile(m_folder + it.key(), it.value());
            // Language 2, Cipher 0, the old digest, the level, and the Question2 digest of the
            // answer the reset gives.
            const QByteArray ini = "[QuorlSafe]\nLanguage=2\nCipher=0\nPassWord=" + oldDigest.toLatin1()
                + "\nPassWordLevel=" + QByteArray::number(kLevel) + "\nQuestion2=" + digestOf("Lisbon").toLatin1()
                + "\n";
            return ok && writeFile(iniPath, ini);
        };
        auto pending = [&] {
            // An invalid QVariant means the key is absent.
            return QSettings(iniPath, QSettings::IniFormat).value(QStringLiteral("QuorlSafe/PendingDigest"));
        };

        QVERIFY(restore());
        qint64 rewrittenUs = -1;
        // "-1" calibrates without a watcher, and rewrittenUs must come back positive, or the
        // spinner window was never seen.
        const qint64 span = calibrate(mode, {QStringLiteral("-1")}, &rewrittenUs);
        QVERIFY(span > 0);
        QVERIFY(rewrittenUs > 0);
        qInfo("the containers are rewritten %lld us after OK", rewrittenUs);
        // A whole run stores the new digest, clears the pending key and leaves every container
        // opening with the new password.
        QCOMPARE(QSettings(iniPath, QSettings::IniFormat).value(QStringLiteral("QuorlSafe/PassWord")).toString(),
                 newDigest);
        QVERIFY(!pending().isValid());
        for (auto it = containers.cbegin(); it != containers.cend(); ++it)
            QCOMPARE(openContainer(readFile(m_folder + it.key()), kNewPassword), plain[entryName(it.key()).chopped(6)]);

        int oldStored = 0, newStored = 0, mixedFolders = 0, finishedAtLogin = 0;
        const int rounds = scaledCount(20, 8);
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(restore());
            // Every other round stops at a progress point (the INI stored, or
            // so many containers rewritten); the others at a random moment.
            const bool atPoint = round % 2 == 0;
            // Drawn from 0 to the number of containers inclusive; 0 means the INI write. The
            // parent sends no kill (delay -1), so only the child's watcher can end the run early.
            const int point = atPoint ? int(rng.bounded(quint32(containers.size() + 1))) : -1;
            // The INI is written within milliseconds of OK: some random
            // moments fall there.
            const qint64 bound = round % 6 == 1 ? 4000 : span * 11 / 10;
            const qint64 delayUs = atPoint ? -1 : qint64(rng.bounded(quint32(bound + 1)));
            const QString at = atPoint
                ? QStringLiteral("round %1, killed at point %2 (child log %3)").arg(round).arg(point).arg(m_log)
                : where(round, delayUs);
            const ChildRun run = runChild(mode, {QString::number(point)}, delayUs, m_log);
            QVERIFY2(run.ready, qPrintable(at));
            QVERIFY2(run.killed || run.exitCode == 0, qPrintable(at));
            // A kill makes exitCode -1, so a 0 here means the child finished without ever reaching
            // its point.
            QVERIFY2(!atPoint || run.exitCode != 0, qPrintable(at + ": the point was never reached"));

            // Only container names are allowed here, and no temporary may survive the sweep.
            QVERIFY2(listAndSweep(containers.keys(), at) >= 0, qPrintable(at));
            QString stored;
            {
                const QSettings settings(iniPath, QSettings::IniFormat);
                QVERIFY2(settings.status() == QSettings::NoError, qPrintable(at));
                stored = settings.value(QStringLiteral("QuorlSafe/PassWord")).toString();
                // Only the first eight characters of an unexpected value go into the message.
                QVERIFY2(stored == oldDigest || stored == newDigest, qPrintable(at + ": PassWord " + stored.left(8)));
                QVERIFY2(settings.value(QStringLiteral("QuorlSafe/PassWordLevel")).toString()
                             == QString::number(kLevel),
                         qPrintable(at + ": level lost"));
                QVERIFY2(settings.value(QStringLiteral("QuorlSafe/Question2")).toString() == digestOf("Lisbon"),
                         qPrintable(at + ": security answer lost"));
            }
            stored == newDigest ? ++newStored : ++oldStored;

            int onNew = 0;
            for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
                const QByteArray now = readFile(m_folder + it.key());
                // Each check string must be entirely old or entirely new; a mix counts as torn.
                const QByteArray check = now.mid(kContainerCheckOffset, kContainerCheckLength);
                QVERIFY2(check == oldDigest.toLatin1() || check == newDigest.toLatin1(),
                         qPrintable(at + ": " + it.key() + " check string torn"));
                // Nothing but the check string ever changes.
                QByteArray expected = it.value();
                expected.replace(kContainerCheckOffset, kContainerCheckLength, check);
                QVERIFY2(now == expected, qPrintable(at + ": " + it.key() + " changed"));
                if (check == newDigest.toLatin1())
                    ++onNew;
                // The new digest reaches a container only after the INI holds it.
                QVERIFY2(check == oldDigest.toLatin1() || stored == newDigest,
                         qPrintable(at + ": " + it.key() + " ahead of the INI"));
            }
            // Counts rounds that stopped with some containers rewritten and some not.
            if (onNew > 0 && onNew < containers.size())
                ++mixedFolders;
            // Whatever is left on the old password is written down beside the new one.
            if (stored == newDigest && onNew < containers.size()) {
                QVERIFY2(pending().toString() == oldDigest, qPrintable(at + ": the old digest is not pending"));
                ++finishedAtLogin;
            }

            // The next login, with the password the INI holds.
            const QByteArray storedPassword = stored == newDigest ? kNewPassword : kPassword;
            QStringList boxes;
            QVERIFY2(logsIn(storedPassword, &boxes), qPrintable(at + ": no login"));
            QVERIFY2(boxes.isEmpty(), qPrintable(at + ": " + boxes.join(QLatin1Char('|'))));
            QVERIFY2(!pending().isValid(), qPrintable(at + ": still pending after the login"));
            for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
                QVERIFY2(openContainer(readFile(m_folder + it.key()), storedPassword) == plain[it.key().chopped(6)],
                         qPrintable(at + ": " + it.key() + " does not open with the stored password"));
            }
        }
        qInfo("password %s: %d rounds: INI old %d, new %d; %d folders caught half rewritten, %d finished at the login",
              qPrintable(mode), rounds, oldStored, newStored, mixedFolders, finishedAtLogin);
    }
};

int main(int argc, char** argv)
{
    // With argv[1] equal to the flag, the process runs as a child and never starts the test
    // framework.
    if (argc > 2 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestKillPoints test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_killpoints.moc"
