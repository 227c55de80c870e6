// The encryption thread and the task list against the bare conversion of the
// same files, measured in the same run on the same folders, and the bytes a
// task gives the drive beside the container's size.
//
//   task_bench [--big-mib N] [--small-mib N] [--count N] [--headline-only 1]
//
// The headline: one file of 10, 50, 100 MiB and --big-mib (1 GiB) through one
// subThread from a folder outside the drive's encrypted folder, beside the
// engine converting the same file from there into the encrypted folder. Then --count files of --small-mib through the task list at once.
//
// Works in a temporary folder under TMPDIR and removes it afterwards.
#include "benchsupport.h"

#include "app/function.h"
#include "engine/conversion.h"
#include "platform/drive.h"
#include "platform/fileio.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "ui/common/msgdlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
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
    int headlineOnly = 0;
};

Options parseOptions(const QStringList& args)
{
    Options options;
    bench::readOptions(args,
                       {{"--big-mib", &options.bigMiB},
                        {"--small-mib", &options.smallMiB},
                        {"--count", &options.count},
                        {"--headline-only", &options.headlineOnly}});
    options.count = std::min(options.count, 10);
    return options;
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

// What this process has handed the storage layer so far (/proc/self/io):
// bytes written, and of them the ones deleted before they reached a disk.
struct WrittenBytes
{
    qint64 written = 0;
    qint64 cancelled = 0;
};

WrittenBytes writtenSoFar()
{
    WrittenBytes bytes;
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return bytes;
    for (const QByteArray& line : io.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "write_bytes")
            bytes.written = parts[1].trimmed().toLongLong();
        else if (parts[0] == "cancelled_write_bytes")
            bytes.cancelled = parts[1].trimmed().toLongLong();
    }
    return bytes;
}

qint64 containerBytes(qint64 size)
{
    return 376 + (size + 15) / 16 * 16;
}

struct Run
{
    qint64 elapsed = 0;
    WrittenBytes bytes;
};

// The engine alone: each file, open for reading, converted into the
// encrypted folder as the task converts it (read where it is, kept).
Run timeBareConversions(const QStringList& files, const QString& folder)
{
    clearFolder(folder);
    Run result;
    const WrittenBytes before = writtenSoFar();
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files) {
        const platform::FileDescriptor fd = platform::openRegularFile(
            QFile::encodeName(file).constData(), platform::FileAccess::Read, platform::LinkRule::Follow);
        const int rc = bench::convertFile(
            QRLP_ENCRYPT, file, folder + QFileInfo(file).fileName() + QStringLiteral(".quorl"), kPassword, fd.get());
        if (rc != CRYPT_OK)
            std::fprintf(stderr, "conversion failed: %d\n", rc);
    }
    result.elapsed = clock.nsecsElapsed();
    const WrittenBytes after = writtenSoFar();
    result.bytes = {after.written - before.written, after.cancelled - before.cancelled};
    clearFolder(folder);
    return result;
}

// One subThread per file, each started after the one before has ended.
Run timeThreadsInTurn(const QStringList& files, const QString& folder)
{
    clearFolder(folder);
    Run result;
    const WrittenBytes before = writtenSoFar();
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files) {
        subThread thread(nullptr, g_Disk, QStringLiteral("aes256"), kPassword, file);
        bool failed = false;
        // Read after wait(), which orders it.
        QObject::connect(
            &thread, &subThread::sigWorkValue, &thread,
            [&failed](int code, int error) { failed = failed || code < 0 || error > 0; }, Qt::DirectConnection);
        thread.start();
        thread.wait();
        if (failed)
            std::fprintf(stderr, "encryption of %s failed\n", qPrintable(file));
    }
    result.elapsed = clock.nsecsElapsed();
    const WrittenBytes after = writtenSoFar();
    result.bytes = {after.written - before.written, after.cancelled - before.cancelled};
    clearFolder(folder);
    return result;
}

// The files as one request to the task list: all threads at once.
qint64 timeTaskList(const QStringList& files, const QString& folder)
{
    clearFolder(folder);
    eCustomTableWidget list(nullptr, 851, 600);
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
    const qint64 elapsed = clock.nsecsElapsed();
    clearFolder(folder);
    return elapsed;
}

// The headline: a task from outside against the bare conversion, and what
// it writes against its container.
void benchHeadline(const QString& inputs, const QString& folder, int bigMiB)
{
    std::printf("one file from outside the encrypted folder through one subThread, beside the bare conversion\n");
    std::printf("  %-9s %11s %11s %8s %16s %16s %16s\n", "size", "bare conv.", "task", "ratio", "task writes",
                "of it cancelled", "bare writes");
    std::vector<int> sizes {10, 50, 100};
    if (bigMiB > 100)
        sizes.push_back(bigMiB);
    for (const int mib : sizes) {
        const QString file = inputs + QStringLiteral("/file%1.bin").arg(mib);
        const qint64 size = static_cast<qint64>(mib) << 20;
        if (!writeRandomFile(file, size, static_cast<quint64>(mib) + 100)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return;
        }
        syncAll();
        // Three rounds in turn; the fastest of each counts.
        Run bare;
        Run task;
        for (int round = 0; round < 3; ++round) {
            const Run b = timeBareConversions({file}, folder);
            const Run t = timeThreadsInTurn({file}, folder);
            if (round == 0 || b.elapsed < bare.elapsed)
                bare = b;
            if (round == 0 || t.elapsed < task.elapsed)
                task = t;
        }
        const double container = static_cast<double>(containerBytes(size));
        std::printf("  %5d MiB %9.2f s %9.2f s %7.2fx %13.2f x c %13.2f x c %13.2f x c\n", mib, seconds(bare.elapsed),
                    seconds(task.elapsed), static_cast<double>(task.elapsed) / static_cast<double>(bare.elapsed),
                    static_cast<double>(task.bytes.written) / container,
                    static_cast<double>(task.bytes.cancelled) / container,
                    static_cast<double>(bare.bytes.written) / container);
        QFile::remove(file);
    }
    std::printf("  fastest of three rounds each; ratio: task / bare conversion (target about 1.0); writes: bytes\n"
                "  given to the storage layer per file (/proc/self/io), in containers (x c; target about 1.0)\n");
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
    const Run conversion = timeBareConversions(files, folder);
    const qint64 together = timeTaskList(files, folder);
    const Run inTurn = timeThreadsInTurn(files, folder);
    printLine("reference: bare conversions, one after another", seconds(conversion.elapsed));
    printLine("task list, all threads at once", seconds(together));
    printLine("subThreads one after another", seconds(inTurn.elapsed));
    std::printf("  ratio at once / bare conversions             %8.2f\n",
                static_cast<double>(together) / static_cast<double>(conversion.elapsed));
    std::printf("  ratio at once / one after another            %8.2f   (target <= 1.00)\n",
                static_cast<double>(together) / static_cast<double>(inTurn.elapsed));
    for (const QString& file : files)
        QFile::remove(file);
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

    benchHeadline(inputs, folder, options.bigMiB);
    if (options.headlineOnly == 0)
        benchTenFiles(inputs, folder, options.smallMiB, options.count);
    setMessageBoxAnswerForTesting(nullptr);
    return 0;
}
