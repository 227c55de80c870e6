// Ten files dropped on the main window at once: the time until all ten
// containers stand, against /bin/cp of the same files in the same run, and
// whether the ten threads really ran side by side.
//
//   parallel_encrypt [--mib N] [--count N] [--dir FOLDER]
//
// Works in a temporary folder under FOLDER (default: TMPDIR) and removes it
// afterwards.
#include "benchsupport.h"

#include "app/function.h"
#include "engine/conversion.h"
#include "mainwindow/maindlg.h"
#include "platform/drive.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "ui/common/msgdlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::seconds;
using bench::syncAll;

const QString kPassword = QStringLiteral("bench-password");
// Used only as a lower bound: a container counts as whole when its size is at least this plus the
// plaintext size, e.g. 376 + 419430400 bytes for the default 400 MiB.
constexpr qint64 kHeaderSize = 376;

struct Options
{
    int mib = 400;
    int count = 10;
    QString dir;
};

// The option values come from bench::readOptions, and then count is capped at ten, so --count 25
// yields ten files while smaller counts pass unchanged.
Options parseOptions(const QStringList& args)
{
    Options options;
    bench::readOptions(args, {{"--mib", &options.mib}, {"--count", &options.count}}, "--dir", &options.dir);
    options.count = std::min(options.count, 10);
    return options;
}

// Unequal sizes or a file that fails to open give false; otherwise both files are read in step in
// 4 MiB chunks and the first differing chunk gives false. Two empty files compare equal because
// the loop never runs.
bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 22) != fb.read(1 << 22))
            return false;
    }
    return true;
}

void printLine(const char* label, double value)
{
    std::printf("  %-48s %8.2f s\n", label, value);
}

// Both figures come from one clock started before cp, so cpSync is never smaller than cp.
struct CopyRun
{
    qint64 cp = 0;
    qint64 cpSync = 0; // cp, then sync
};

// The reference: /bin/cp of the same files into a folder on the same drive.
CopyRun timeCopy(const QStringList& files, const QString& target)
{
    CopyRun result;
    QDir().mkpath(target);
    QElapsedTimer clock;
    clock.start();
    QStringList args = files;
    args << target;
    if (QProcess::execute(QStringLiteral("/bin/cp"), args) != 0)
        std::fprintf(stderr, "cp failed\n");
    // Taken before syncAll, so this figure leaves out the flush that cpSync includes.
    result.cp = clock.nsecsElapsed();
    syncAll();
    result.cpSync = clock.nsecsElapsed();
    // Removing the copies and syncing again means the next run starts from an absent target, and
    // the drive has no pending writes when the drop is timed.
    QDir(target).removeRecursively();
    syncAll();
    return result;
}

// The results of one drop; mostRunning and allRunningNs come from 5 ms samples, so a shorter
// overlap between samples can go unseen.
struct DropRun
{
    qint64 elapsed = 0;
    int mostRunning = 0;     // threads running at one sample
    qint64 allRunningNs = 0; // time during which every thread ran
    int threads = 0;
    int failures = 0;
};

// A main window is built on g_Disk, and each worker thread is recorded as the task list prepares
// it. The files are then dropped, and a local event loop runs until the task list reports that
// encryption ended, while a 5 ms timer samples how many workers are running.
DropRun timeDrop(const QStringList& files)
{
    DropRun result;
    mainDlg window(nullptr, g_Disk, QStringLiteral("aes256"), kPassword);
    std::vector<subThread*> threads;
    // Each subThread handed to the preparer is kept for sampling and joining, and its sigWorkValue
    // is handled in the worker's own thread; a negative code or a positive error counts as a
    // failure.
    window.taskList()->setThreadPreparer([&](subThread* thread) {
        threads.push_back(thread);
        QObject::connect(
            thread, &subThread::sigWorkValue, thread,
            [&result](int code, int error) {
                if (code < 0 || error > 0)
                    ++result.failures; // read after the thread ended
            },
            Qt::DirectConnection);
    });
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    QTimer sampler;
    sampler.setInterval(5);
    qint64 lastSample = 0;
    bool allWereRunning = false;
    // Each tick counts the running threads and keeps the peak. The gap since the previous tick is
    // added only when that tick and this one both saw every file's thread running, so full ticks
    // at 10, 15 and 20 ms add 10 ms, and a lone full tick adds nothing.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        int running = 0;
        for (subThread* t : threads)
            running += t->isRunning() ? 1 : 0;
        const qint64 now = clock.nsecsElapsed();
        result.mostRunning = std::max(result.mostRunning, running);
        const bool all = running == files.size();
        if (all && allWereRunning)
            result.allRunningNs += now - lastSample;
        allWereRunning = all;
        lastSample = now;
    });
    QEventLoop loop;
    // The loop quits only on a true status while isEncrypting() is false, so status signals sent
    // during the run keep it going.
    QObject::connect(window.taskList(), &eCustomTableWidget::sigSyncEncryptedStatus, &loop,
                     [&window, &loop](bool flag) {
                         if (flag && !window.taskList()->isEncrypting())
                             loop.quit();
                     });
    clock.start();
    sampler.start();
    bench::dropOn(&window, files);
    // The loop is entered only while encryption is still under way, since a finish signalled
    // inside dropOn would leave exec waiting for a signal that already came.
    if (window.taskList()->isEncrypting())
        loop.exec();
    result.elapsed = clock.nsecsElapsed();
    sampler.stop();
    result.threads = int(threads.size());
    // Every worker is joined before the window closes, so the failure count that main reads is
    // complete.
    for (subThread* thread : threads)
        thread->wait();
    window.slotBtnCloseFun();
    return result;
}

// What the drop should leave: one container per file, nothing else, the
// originals as they were; one container decrypted back and compared.
bool checkOutcome(const QStringList& files, const QString& folder, qint64 size, const QString& scratch)
{
    // Passes only when the folder holds exactly one entry per file (hidden and system entries
    // included), every file has a container of at least header plus size bytes, and every original
    // still has its size; only then is the first container decrypted into scratch and compared.
    bool ok = true;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() != files.size()) {
        std::printf("  the encrypted folder holds %d entries, not %d: %s\n", int(entries.size()), int(files.size()),
                    qPrintable(entries.join(QLatin1Char(' '))));
        ok = false;
    }
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        // The path is built by plain concatenation, so it relies on folder ending in a separator.
        const QFileInfo container(folder + name + QStringLiteral(".quorl"));
        if (!container.exists() || container.size() < kHeaderSize + size) {
            std::printf("  no whole container for %s\n", qPrintable(name));
            ok = false;
        }
        if (QFileInfo(file).size() != size) {
            std::printf("  the original %s changed\n", qPrintable(name));
            ok = false;
        }
    }
    // An empty file list returns here after the count check, with nothing to decrypt.
    if (!ok || files.isEmpty())
        return ok;
    const QString source = folder + QFileInfo(files.first()).fileName() + QStringLiteral(".quorl");
    const QString dest = scratch + QStringLiteral("/decrypted.bin");
    const int rc = bench::convertFile(QRLP_DECRYPT, source, dest, kPassword);
    if (rc != CRYPT_OK || !sameBytes(dest, files.first())) {
        std::printf("  the first container does not decrypt to its original (code %d)\n", rc);
        ok = false;
    }
    QFile::remove(dest);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        options = parseOptions(args);
    }
    // Without --dir the run goes under the system temporary folder; a relative --dir is made
    // absolute.
    const QString parent = options.dir.isEmpty() ? QDir::tempPath() : QDir(options.dir).absolutePath();
    // QTemporaryDir replaces the XXXXXX with a unique suffix and removes the whole tree when root
    // goes out of scope at the end of main.
    QTemporaryDir root(parent + QStringLiteral("/parallel_encrypt-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a folder under %s\n", qPrintable(parent));
        return 1;
    }
    const QString base = root.path();
    if (!bench::keepRunInside(base, QStringLiteral("drive")))
        return 1;

    QApplication app(argc, argv);
    bench::prepareApplication(true);
    if (!bench::useDriveFromEnvironment())
        return 1;
    const QString folder = platform::encryptedFolder(g_Disk);
    QDir().mkpath(folder);

    // MiB to bytes: 400 << 20 = 419430400.
    const qint64 size = qint64(options.mib) << 20;
    const QString inputs = base + QStringLiteral("/inputs");
    QDir().mkpath(inputs);
    QStringList files;
    for (int i = 0; i < options.count; ++i) {
        const QString file = inputs + QStringLiteral("/file%1.bin").arg(i);
        // The seeds 1, 2, … differ for each file, and any write failure ends the run before
        // anything is timed.
        if (!bench::writeRandomFile(file, size, quint64(i) + 1)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        files << file;
    }
    // Syncing here keeps the writing of the inputs from counting against the first cp.
    syncAll();
    std::printf("working in %s\n", qPrintable(base));
    std::printf("%d files of %d MiB dropped at once on the main window\n", options.count, options.mib);

    // cp before and after the drop: the drive's state (cache, writeback)
    // weighs on either side alike.
    const QString cpTarget = base + QStringLiteral("/cp");
    const CopyRun before = timeCopy(files, cpTarget);
    syncAll();
    const DropRun run = timeDrop(files);
    syncAll();
    const CopyRun after = timeCopy(files, cpTarget);
    // If any worker failed, checkOutcome is skipped and the outcome is reported as wrong.
    const bool ok = run.failures == 0 && checkOutcome(files, folder, size, base);
    // The smaller of the before and after timings is the reference, for cp and for cp with sync
    // alike.
    const qint64 cpNs = std::min(before.cp, after.cp);
    const qint64 cpSyncNs = std::min(before.cpSync, after.cpSync);

    std::printf("  %-48s %8.2f s   (before the drop %.2f s, after %.2f s)\n", "/bin/cp of all files, the faster",
                seconds(cpNs), seconds(before.cp), seconds(after.cp));
    std::printf("  %-48s %8.2f s   (before the drop %.2f s, after %.2f s)\n", "/bin/cp, then sync, the faster",
                seconds(cpSyncNs), seconds(before.cpSync), seconds(after.cpSync));
    printLine("drop until every container stands", seconds(run.elapsed));
    // For example, a 12 s drop against a 4 s cp prints 3.00.
    std::printf("  %-48s %8.2f\n", "ratio drop / cp", double(run.elapsed) / double(cpNs));
    std::printf("  %-48s %8.2f\n", "ratio drop / (cp + sync)", double(run.elapsed) / double(cpSyncNs));
    std::printf("  threads started %d, most running at one moment %d, all %d running together for %.2f s\n",
                run.threads, run.mostRunning, int(files.size()), seconds(run.allRunningNs));
    // Reads yes only if at least one sample saw every file's thread running at once.
    std::printf("  in parallel: %s\n", run.mostRunning == files.size() ? "yes" : "NO");
    std::printf("  outcome: %s\n",
                ok ? "one container per file, originals untouched, one decrypted back byte for byte"
                   : "WRONG (see above)");
    setMessageBoxAnswerForTesting(nullptr);
    // Exits with 0 only when the outcome checks passed and full parallelism was observed.
    return ok && run.mostRunning == files.size() ? 0 : 1;
}
