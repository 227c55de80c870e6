// Ten files dropped on the main window at once: the time until all ten
// containers stand, against /bin/cp of the same files in the same run, and
// whether the ten threads really ran side by side.
//
//   parallel_encrypt [--mib N] [--count N] [--dir FOLDER]
//
// Works in a temporary folder under FOLDER (default: TMPDIR) and removes it
// afterwards.
#include "app/function.h"
#include "engine/conversion.h"
#include "mainwindow/maindlg.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "tasks/ecustomtablewidget.h"
#include "tasks/subthread.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("bench-password");
constexpr qint64 kHeaderSize = 376;

struct Options
{
    int mib = 400;
    int count = 10;
    QString dir;
};

Options parseOptions(const QStringList& args)
{
    Options options;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--dir")) {
            options.dir = args.at(i + 1);
            continue;
        }
        const int value = args.at(i + 1).toInt();
        if (value <= 0)
            continue;
        if (args.at(i) == QLatin1String("--mib"))
            options.mib = value;
        else if (args.at(i) == QLatin1String("--count"))
            options.count = std::min(value, 10);
    }
    return options;
}

// Bytes that no compressor or deduplication shortcuts.
bool writeRandomFile(const QString& path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<quint64> buffer(1 << 19); // 4 MiB
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 done = 0; done < size;) {
        for (quint64& word : buffer) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const qint64 chunk = std::min<qint64>(size - done, qint64(buffer.size() * sizeof(quint64)));
        if (file.write(reinterpret_cast<const char*>(buffer.data()), chunk) != chunk)
            return false;
        done += chunk;
    }
    return file.flush();
}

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

void syncAll()
{
    QProcess::execute(QStringLiteral("/bin/sync"), {});
}

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

void printLine(const char* label, double value)
{
    std::printf("  %-48s %8.2f s\n", label, value);
}

// The threads' step-by-step lines would drown the figures.
void dropDiagnostics(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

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
    result.cp = clock.nsecsElapsed();
    syncAll();
    result.cpSync = clock.nsecsElapsed();
    QDir(target).removeRecursively();
    syncAll();
    return result;
}

bool pointAt(const char* variable, const QString& path, bool privateFolder = false)
{
    if (!QDir().mkpath(path))
        return false;
    if (privateFolder)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return qputenv(variable, QFile::encodeName(path));
}

// The drop the shell would make, straight into the window's handlers.
void dropOn(QWidget* window, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at(400, 200);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

struct DropRun
{
    qint64 elapsed = 0;
    int mostRunning = 0;       // threads running at one sample
    qint64 allRunningNs = 0;   // time during which every thread ran
    qint64 pauseMax = 0;       // the longest thread's pauses after copy reports
    int threads = 0;
    int failures = 0;
};

DropRun timeDrop(const QStringList& files)
{
    DropRun result;
    mainDlg window(nullptr, g_Disk, QStringLiteral("aes256"), kPassword);
    std::vector<subThread*> threads;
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
    QObject::connect(window.taskList(), &eCustomTableWidget::sigSyncEncryptedStatus, &loop,
                     [&window, &loop](bool flag) {
                         if (flag && !window.taskList()->isEncrypting())
                             loop.quit();
                     });
    clock.start();
    sampler.start();
    dropOn(&window, files);
    if (window.taskList()->isEncrypting())
        loop.exec();
    result.elapsed = clock.nsecsElapsed();
    sampler.stop();
    result.threads = int(threads.size());
    for (subThread* thread : threads) {
        thread->wait();
        result.pauseMax = std::max(result.pauseMax, thread->copyPauseNanoseconds());
    }
    window.slotBtnCloseFun();
    return result;
}

// What the drop should leave: one container per file, nothing else, the
// originals as they were; one container decrypted back and compared.
bool checkOutcome(const QStringList& files, const QString& folder, qint64 size, const QString& scratch)
{
    bool ok = true;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot);
    if (entries.size() != files.size()) {
        std::printf("  the encrypted folder holds %d entries, not %d: %s\n", int(entries.size()), int(files.size()),
                    qPrintable(entries.join(QLatin1Char(' '))));
        ok = false;
    }
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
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
    if (!ok || files.isEmpty())
        return ok;
    QByteArray source = QFile::encodeName(folder + QFileInfo(files.first()).fileName() + QStringLiteral(".quorl"));
    QByteArray dest = QFile::encodeName(scratch + QStringLiteral("/decrypted.bin"));
    QByteArray password = kPassword.toUtf8();
    CryptJob job;
    job.operation = QRLP_DECRYPT;
    job.password = password.data();
    job.sourcePath = source.data();
    job.destPath = dest.data();
    job.progressOn = 1;
    job.progressFn = jobProgressNoop;
    const int rc = processContainerJob(&job, source.size(), dest.size(), nullptr, nullptr);
    if (rc != CRYPT_OK || !sameBytes(QFile::decodeName(dest), files.first())) {
        std::printf("  the first container does not decrypt to its original (code %d)\n", rc);
        ok = false;
    }
    QFile::remove(QFile::decodeName(dest));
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
    const QString parent = options.dir.isEmpty() ? QDir::tempPath() : QDir(options.dir).absolutePath();
    QTemporaryDir root(parent + QStringLiteral("/parallel_encrypt-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a folder under %s\n", qPrintable(parent));
        return 1;
    }
    const QString base = root.path();
    if (!pointAt("QUORLSAFE_DRIVE", base + QStringLiteral("/drive")) || !pointAt("HOME", base + QStringLiteral("/home"))
        || !pointAt("XDG_CONFIG_HOME", base + QStringLiteral("/config"))
        || !pointAt("XDG_DATA_HOME", base + QStringLiteral("/data"))
        || !pointAt("XDG_CACHE_HOME", base + QStringLiteral("/cache"))
        || !pointAt("XDG_RUNTIME_DIR", base + QStringLiteral("/run"), true)) {
        std::fprintf(stderr, "cannot prepare the folders in %s\n", qPrintable(base));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    quorlInitResources();
    installFontSubstitutions();
    qInstallMessageHandler(&dropDiagnostics);
    // A failure is printed; no box waits for a click.
    setMessageBoxAnswerForTesting([](const MessageBoxRecord& box) {
        std::fprintf(stderr, "message: %s\n", qPrintable(box.text));
        return int(MSG_OK);
    });
    g_Disk = platform::driveRoot();
    if (!Function::initConfigFile(Function::ConfigFolderPath())) {
        std::fprintf(stderr, "cannot create the configuration folder\n");
        return 1;
    }
    const QString folder = platform::encryptedFolder(g_Disk);
    QDir().mkpath(folder);

    const qint64 size = qint64(options.mib) << 20;
    const QString inputs = base + QStringLiteral("/inputs");
    QDir().mkpath(inputs);
    QStringList files;
    for (int i = 0; i < options.count; ++i) {
        const QString file = inputs + QStringLiteral("/file%1.bin").arg(i);
        if (!writeRandomFile(file, size, quint64(i) + 1)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        files << file;
    }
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
    const bool ok = run.failures == 0 && checkOutcome(files, folder, size, base);
    const qint64 cpNs = std::min(before.cp, after.cp);
    const qint64 cpSyncNs = std::min(before.cpSync, after.cpSync);

    std::printf("  %-48s %8.2f s   (before the drop %.2f s, after %.2f s)\n", "/bin/cp of all files, the faster",
                seconds(cpNs), seconds(before.cp), seconds(after.cp));
    std::printf("  %-48s %8.2f s   (before the drop %.2f s, after %.2f s)\n", "/bin/cp, then sync, the faster",
                seconds(cpSyncNs), seconds(before.cpSync), seconds(after.cpSync));
    printLine("drop until every container stands", seconds(run.elapsed));
    printLine("  pauses after copy reports, longest thread", seconds(run.pauseMax));
    std::printf("  %-48s %8.2f\n", "ratio drop / cp", double(run.elapsed) / double(cpNs));
    std::printf("  %-48s %8.2f\n", "ratio drop / (cp + sync)", double(run.elapsed) / double(cpSyncNs));
    std::printf("  threads started %d, most running at one moment %d, all %d running together for %.2f s\n",
                run.threads, run.mostRunning, int(files.size()), seconds(run.allRunningNs));
    std::printf("  in parallel: %s\n", run.mostRunning == files.size() ? "yes" : "NO");
    std::printf("  outcome: %s\n", ok ? "one container per file, originals untouched, one decrypted back byte for byte"
                                      : "WRONG (see above)");
    setMessageBoxAnswerForTesting(nullptr);
    return ok && run.mostRunning == files.size() ? 0 : 1;
}
