// The copy-and-encrypt thread and the task list against what the same work
// costs without them, measured in the same run on the same folder: cp of the
// files followed by sync, and the bare conversion of a copy already in the
// encrypted folder. The pause after each copy report is timed apart.
//
//   task_bench [--big-mib N] [--small-mib N] [--count N] [--steps-only 1]
//
// The copy step: one file of 10, 50 and 100 MiB through one subThread at the
// old 1 MiB step and at the program's step, beside the bare conversion.
//
// Works in a temporary folder under TMPDIR and removes it afterwards.
#include "benchsupport.h"

#include "app/function.h"
#include "engine/conversion.h"
#include "platform/drive.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "ui/common/msgdlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::seconds;
using bench::syncAll;
using bench::writeRandomFile;

const QString kPassword = QStringLiteral("bench-password");

struct Options
{
    int bigMiB = 1024;
    int smallMiB = 100;
    int count = 10;
    int stepsOnly = 0;
};

Options parseOptions(const QStringList& args)
{
    Options options;
    bench::readOptions(args,
                       {{"--big-mib", &options.bigMiB},
                        {"--small-mib", &options.smallMiB},
                        {"--count", &options.count},
                        {"--steps-only", &options.stepsOnly}});
    options.count = std::min(options.count, 10);
    return options;
}

bool run(const QString& program, const QStringList& args)
{
    return QProcess::execute(program, args) == 0;
}

void printLine(const char* label, double value)
{
    std::printf("  %-44s %8.2f s\n", label, value);
}

void clearFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    syncAll();
}

// cp of the files into the folder and sync, as one step.
qint64 timeCopyAndSync(const QStringList& files, const QString& folder)
{
    clearFolder(folder);
    QElapsedTimer clock;
    clock.start();
    QStringList args = files;
    args << folder;
    if (!run(QStringLiteral("cp"), args))
        std::fprintf(stderr, "cp failed\n");
    syncAll();
    const qint64 elapsed = clock.nsecsElapsed();
    clearFolder(folder);
    return elapsed;
}

// The conversions alone, one after another, of copies put in place (and
// synced) beforehand.
qint64 timeBareConversions(const QStringList& files, const QString& folder)
{
    clearFolder(folder);
    QStringList args = files;
    args << folder;
    run(QStringLiteral("cp"), args);
    syncAll();
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files) {
        const QString source = folder + QFileInfo(file).fileName();
        const int rc = bench::convertFile(QRLP_ENCRYPT, source, source + QStringLiteral(".quorl"), kPassword);
        if (rc != CRYPT_OK)
            std::fprintf(stderr, "conversion failed: %d\n", rc);
    }
    const qint64 elapsed = clock.nsecsElapsed();
    clearFolder(folder);
    return elapsed;
}

struct ThreadRun
{
    qint64 elapsed = 0;
    qint64 pauses = 0;
};

// One subThread per file, each started after the one before has ended.
// minimumChunk 0: the program's copy step.
ThreadRun timeThreadsInTurn(const QStringList& files, const QString& folder, quint64 minimumChunk = 0)
{
    clearFolder(folder);
    ThreadRun result;
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files) {
        subThread thread(nullptr, g_Disk, QStringLiteral("aes256"), kPassword, file);
        if (minimumChunk != 0)
            thread.setMinimumCopyChunk(minimumChunk);
        bool failed = false;
        // Read after wait(), which orders it.
        QObject::connect(
            &thread, &subThread::sigWorkValue, &thread,
            [&failed](int code, int error) { failed = failed || code < 0 || error > 0; }, Qt::DirectConnection);
        thread.start();
        thread.wait();
        if (failed)
            std::fprintf(stderr, "encryption of %s failed\n", qPrintable(file));
        result.pauses += thread.copyPauseNanoseconds();
    }
    result.elapsed = clock.nsecsElapsed();
    clearFolder(folder);
    return result;
}

struct ListRun
{
    qint64 elapsed = 0;
    qint64 pauseSum = 0;
    qint64 pauseMax = 0;
};

// The files as one request to the task list: all threads at once.
ListRun timeTaskList(const QStringList& files, const QString& folder)
{
    clearFolder(folder);
    ListRun result;
    eCustomTableWidget list(nullptr, 851, 600);
    std::vector<subThread*> threads;
    list.setThreadPreparer([&threads](subThread* thread) { threads.push_back(thread); });
    QEventLoop loop;
    QObject::connect(&list, &eCustomTableWidget::sigSyncEncryptedStatus, &loop, [&list, &loop](bool flag) {
        if (flag && !list.isEncrypting())
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    list.startEncryptionTask(g_Disk, QStringLiteral("aes256"), kPassword, files.toVector());
    if (list.isEncrypting())
        loop.exec();
    result.elapsed = clock.nsecsElapsed();
    for (subThread* thread : threads) {
        result.pauseSum += thread->copyPauseNanoseconds();
        result.pauseMax = std::max(result.pauseMax, thread->copyPauseNanoseconds());
    }
    clearFolder(folder);
    return result;
}

void benchOneBigFile(const QString& inputs, const QString& folder, int mib)
{
    const QString file = inputs + QStringLiteral("/big.bin");
    if (!writeRandomFile(file, static_cast<qint64>(mib) << 20, 1)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return;
    }
    syncAll();
    std::printf("one %d MiB file through one subThread\n", mib);
    const qint64 copy = timeCopyAndSync({file}, folder);
    const qint64 conversion = timeBareConversions({file}, folder);
    const ThreadRun thread = timeThreadsInTurn({file}, folder);
    const double reference = seconds(copy + conversion);
    const double work = seconds(thread.elapsed - thread.pauses);
    printLine("cp + sync", seconds(copy));
    printLine("bare conversion", seconds(conversion));
    printLine("reference: cp + sync + conversion", reference);
    printLine("subThread, all of it", seconds(thread.elapsed));
    printLine("  of which pauses after copy reports", seconds(thread.pauses));
    printLine("  without the pauses", work);
    std::printf("  ratio without the pauses / reference        %8.2f   (target <= 1.20)\n", work / reference);
    QFile::remove(file);
}

void benchTenFiles(const QString& inputs, const QString& folder, int mib, int count)
{
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString file = inputs + QStringLiteral("/small%1.bin").arg(i);
        if (!writeRandomFile(file, static_cast<qint64>(mib) << 20, static_cast<quint64>(i) + 2)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return;
        }
        files << file;
    }
    syncAll();
    std::printf("%d files of %d MiB through the task list\n", count, mib);
    const qint64 copy = timeCopyAndSync(files, folder);
    const qint64 conversion = timeBareConversions(files, folder);
    const ListRun together = timeTaskList(files, folder);
    const ThreadRun inTurn = timeThreadsInTurn(files, folder);
    printLine("cp + sync of all", seconds(copy));
    printLine("bare conversions, one after another", seconds(conversion));
    printLine("reference: cp + sync + conversions", seconds(copy + conversion));
    printLine("task list, all threads at once", seconds(together.elapsed));
    printLine("  pauses after copy reports, longest thread", seconds(together.pauseMax));
    printLine("  pauses after copy reports, all threads", seconds(together.pauseSum));
    printLine("  without the longest thread's pauses", seconds(together.elapsed - together.pauseMax));
    printLine("subThreads one after another", seconds(inTurn.elapsed));
    printLine("  pauses after copy reports", seconds(inTurn.pauses));
    printLine("  without the pauses", seconds(inTurn.elapsed - inTurn.pauses));
    std::printf("  ratio at once / one after another            %8.2f   (target <= 1.00)\n",
                static_cast<double>(together.elapsed) / static_cast<double>(inTurn.elapsed));
    std::printf("  the same without the pauses                  %8.2f\n",
                seconds(together.elapsed - together.pauseMax) / seconds(inTurn.elapsed - inTurn.pauses));
    std::printf("  ratio at once without pauses / reference     %8.2f\n",
                seconds(together.elapsed - together.pauseMax) / seconds(copy + conversion));
    for (const QString& file : files)
        QFile::remove(file);
}

// What the pause after each copy report costs a file below 100 MiB: the
// step the program had (1 MiB) against the one it has.
void benchCopySteps(const QString& inputs, const QString& folder)
{
    std::printf("one file through one subThread: the copy step (%llu MiB, formerly 1 MiB)\n",
                static_cast<unsigned long long>(platform::kMinimumCopyChunk >> 20));
    std::printf("  %-8s %12s %14s %14s %14s %14s\n", "size", "bare conv.", "1 MiB step", "  of which pauses",
                "program step", "  of which pauses");
    for (const int mib : {10, 50, 100}) {
        const QString file = inputs + QStringLiteral("/step%1.bin").arg(mib);
        if (!writeRandomFile(file, static_cast<qint64>(mib) << 20, static_cast<quint64>(mib) + 100)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return;
        }
        syncAll();
        const qint64 conversion = timeBareConversions({file}, folder);
        const ThreadRun before = timeThreadsInTurn({file}, folder, Q_UINT64_C(1) << 20);
        const ThreadRun after = timeThreadsInTurn({file}, folder);
        std::printf("  %4d MiB %10.2f s %12.2f s %14.2f s %12.2f s %14.2f s\n", mib, seconds(conversion),
                    seconds(before.elapsed), seconds(before.pauses), seconds(after.elapsed), seconds(after.pauses));
        QFile::remove(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/task_bench-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a folder under %s\n", qPrintable(QDir::tempPath()));
        return 1;
    }
    // Nothing of the run outside its folder, the framework's runtime folder
    // included.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        bench::pointAt("XDG_RUNTIME_DIR", root.path() + QStringLiteral("/run"), true);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::prepareApplication(false);
    const Options options = parseOptions(app.arguments());

    const QString inputs = root.path() + QStringLiteral("/inputs");
    QDir().mkpath(inputs);
    g_Disk = platform::normaliseDrive(root.path() + QStringLiteral("/drive"));
    const QString folder = platform::encryptedFolder(g_Disk);
    std::printf("working in %s\n", qPrintable(root.path()));

    benchCopySteps(inputs, folder);
    if (options.stepsOnly == 0) {
        benchOneBigFile(inputs, folder, options.bigMiB);
        benchTenFiles(inputs, folder, options.smallMiB, options.count);
    }
    setMessageBoxAnswerForTesting(nullptr);
    return 0;
}
