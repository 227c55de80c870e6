// Prints the medians of the folder listing's steps for folders of 1,000,
// 10,000 and 100,000 entries (or the sizes given as arguments), each against
// bare system calls on the same folder measured in the same run: readdir +
// fstatat for the steps that only look at entries, and readdir + fstatat +
// openat + an 8-byte read + fgetxattr + close for the full rebuild, which
// examines every entry. The full rebuild's headline is measured like for
// like, the process held to one core as the one-thread reference is; the
// figure with its helper threads on every core follows. Last, how long the
// GUI thread's rewatch takes while another thread rebuilds.
#include "benchsupport.h"

#include "mainwindow/dcustomtablemodel.h"
#include "mainwindow/filesystemthread.h"
#include "mainwindow/folderlisting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kSuffixes[] = {".txt", ".pdf", ".jpg", ".docx", ".zip", ".png", ".mp4", ".xlsx", ".c", ""};

// Half containers, mixed extensions, one name in 20 hidden, one entry in 100
// a sub-folder.
bool fillFolder(const QString& folder, int count)
{
    const QByteArray container = QByteArray(8, ' ') + QByteArray(376 + 1024, 'c');
    const QByteArray plain = QByteArray(1500, 'p');
    for (int i = 0; i < count; ++i) {
        QString name = QStringLiteral("%1file_%2%3")
                           .arg(i % 20 == 0 ? QStringLiteral(".") : QString())
                           .arg(i, 6, 10, QLatin1Char('0'))
                           .arg(QString::fromLatin1(kSuffixes[i % 10]));
        if (i % 100 == 99) {
            if (!QDir().mkdir(folder + name))
                return false;
            continue;
        }
        const bool locked = i % 2 == 0;
        if (locked)
            name += QStringLiteral(".quorl");
        if (!bench::writeNewFile(folder + name, locked ? container : plain))
            return false;
    }
    return true;
}

double medianMs(int runs, const std::function<void()>& step, const std::function<void()>& between = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (between)
            between();
        QElapsedTimer clock;
        clock.start();
        step();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The least any listing pays: the names and each entry's own status.
void bareListing(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    struct stat st;
    while (const dirent* e = ::readdir(dir))
        ::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW);
    ::closedir(dir);
}

// The least an examination of every entry pays, relative to the folder's
// descriptor: its status, and for a regular file or folder an open without
// following links or blocking, the eight bytes of the mark (files only), the
// attribute and the close.
void bareExamination(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    struct stat st;
    char mark[8];
    char attribute[16];
    while (const dirent* e = ::readdir(dir)) {
        if (::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        const int fd = ::openat(dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        if (S_ISREG(st.st_mode) && ::read(fd, mark, sizeof mark) < 0)
            mark[0] = 0;
        ::fgetxattr(fd, "user.quorlsafe.attrib", attribute, sizeof attribute);
        ::close(fd);
    }
    ::closedir(dir);
}

size_t allocatedBytes()
{
    return mallinfo2().uordblks;
}

// Holds the calling thread, and the threads it starts meanwhile, to one core
// for the life of the object.
class OneCore
{
public:
    OneCore()
    {
        m_held = ::sched_getaffinity(0, sizeof m_all, &m_all) == 0;
        if (!m_held)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        m_held = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (m_held)
            ::sched_setaffinity(0, sizeof m_all, &m_all);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    bool held() const { return m_held; }

private:
    cpu_set_t m_all;
    bool m_held = false;
};

void report(const char* what, double ms, double referenceMs, const char* target = "")
{
    std::printf("  %-44s %10.2f ms  %7.1fx reference  %s\n", what, ms, referenceMs > 0 ? ms / referenceMs : 0.0,
                target);
}

int runSize(int count)
{
    QTemporaryDir root; // below TMPDIR, removed afterwards
    if (!root.isValid())
        return 1;
    const QString folder = root.path() + QStringLiteral("/Quorl/encrypt/");
    QDir().mkpath(folder);
    QElapsedTimer fill;
    fill.start();
    if (!fillFolder(folder, count)) {
        std::printf("N = %d: cannot build the folder\n", count);
        return 1;
    }
    std::printf("N = %d entries (folder built in %.1f s)\n", count, double(fill.elapsed()) / 1000.0);
    const int runs = count >= 100000 ? 5 : 11;
    const std::atomic<bool> noStop {false};

    bareListing(folder); // warm cache
    bareExamination(folder);
    // Each figure and its reference alternate, so that a change of the
    // machine's load meets both alike.
    QList<FileRecord> records;
    const auto fullRebuild = [&](double& examination) {
        std::vector<double> examinations;
        const double full = medianMs(
            runs,
            [&] {
                FolderListing fresh;
                fresh.rebuild(folder, noStop, records);
            },
            [&] { examinations.push_back(medianMs(1, [&] { bareExamination(folder); })); });
        std::sort(examinations.begin(), examinations.end());
        examination = examinations[examinations.size() / 2];
        return full;
    };
    double examination = 0;
    {
        OneCore pinned;
        const double full = fullRebuild(examination);
        std::printf("  %-44s %10.2f ms%s\n", "reference: readdir + fstatat + examination", examination,
                    pinned.held() ? ", one core" : ", NOT held to one core");
        report("full rebuild, one core like the reference", full, examination, "(target 1.3x)");
    }
    {
        const double full = fullRebuild(examination);
        std::printf("  %-44s %10.2f ms, every core\n", "reference: readdir + fstatat + examination", examination);
        report("  full rebuild, helper threads on every core", full, examination);
    }

    FolderListing listing;
    listing.rebuild(folder, noStop, records);
    std::vector<double> listings;
    // A listing without a watch on the folder keeps its last look but looks
    // at every entry, as on a volume that does not report changes.
    FolderListing unwatched(FolderListing::Watch::None);
    unwatched.rebuild(folder, noStop, records);
    const double unchanged = medianMs(
        runs, [&] { unwatched.rebuild(folder, noStop, records); },
        [&] { listings.push_back(medianMs(1, [&] { bareListing(folder); })); });
    std::sort(listings.begin(), listings.end());
    const double reference = listings[listings.size() / 2];
    std::printf("  %-44s %10.2f ms\n", "reference: readdir + fstatat", reference);
    report("rebuild of an unchanged folder", unchanged, reference, "(target 1.5x)");
    listing.rebuild(folder, noStop, records);
    const double told = medianMs(runs, [&] { listing.rebuild(folder, noStop, records); });
    report("  the same, told by the watch that nothing changed", told, reference);

    FileSystemThread thread(nullptr, listing);
    thread.watchDirectory(folder, records);
    thread.stopWatching();
    bool renamed = false;
    const QString a = folder + QStringLiteral("file_000001.pdf");
    const QString b = folder + QStringLiteral("file_000001.pdf.renamed");
    const double pass = medianMs(
        runs,
        [&] {
            thread.start();
            thread.wait();
        },
        [&] {
            QFile::rename(renamed ? b : a, renamed ? a : b);
            renamed = !renamed;
        });
    report("incremental pass (one rename)", pass, reference);
    const double quietPass = medianMs(runs, [&] {
        thread.start();
        thread.wait();
    });
    report("incremental pass (no change)", quietPass, reference);
    if (renamed)
        QFile::rename(b, a);

    {
        dCustomTableModel model(nullptr, QStringLiteral("/media/usb"));
        QTableView view;
        view.setModel(&model);
        view.resize(800, 600);
        view.show();
        QCoreApplication::processEvents();
        QList<FileRecord> other = records;
        other[0].size = QStringLiteral("changed");
        bool flip = false;
        const double shown = medianMs(runs, [&] {
            model.setFileRecords(flip ? other : records);
            QCoreApplication::processEvents();
            flip = !flip;
        });
        report("setFileRecords + events (new list)", shown, reference);
        const double same = medianMs(runs, [&] {
            model.setFileRecords(flip ? records : other);
            QCoreApplication::processEvents();
        });
        report("setFileRecords + events (same list)", same, reference);
        bool ascending = false;
        const double sorted = medianMs(runs, [&] {
            model.sort(2, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            ascending = !ascending;
        });
        report("sort by name", sorted, reference);
    }

    {
        // The rewatch after a finished task or Delete, on the GUI thread,
        // while the monitor's rebuild looks at every entry.
        FolderListing looked(FolderListing::Watch::None);
        QList<FileRecord> rows;
        looked.rebuild(folder, noStop, rows);
        FileSystemThread rewatched(nullptr, looked);
        rewatched.watchDirectory(folder, rows);
        rewatched.stopWatching();
        std::atomic<bool> done {false};
        std::atomic<int> rebuilds {0};
        std::thread monitor([&] {
            QList<FileRecord> seen;
            while (!done) {
                looked.rebuild(folder, noStop, seen);
                ++rebuilds;
            }
        });
        std::vector<double> waits;
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < 3000 || rebuilds < 3) {
            QElapsedTimer clock;
            clock.start();
            rewatched.rewatchDirectory(folder, rows);
            rewatched.stopWatching();
            waits.push_back(double(clock.nsecsElapsed()) / 1e6);
            rewatched.wait();
            QThread::msleep(7);
        }
        done = true;
        monitor.join();
        std::sort(waits.begin(), waits.end());
        double sum = 0;
        for (double w : waits)
            sum += w;
        std::printf("  %-44s %10.3f ms mean, %.3f ms worst of %zu, during %d rebuilds of %.1f ms  (target < 1 ms)\n",
                    "rewatch on the GUI thread during rebuilds", sum / double(waits.size()), waits.back(), waits.size(),
                    int(rebuilds), double(span.elapsed()) / std::max(1, int(rebuilds)));
    }

    records.clear();
    const size_t before = allocatedBytes();
    size_t afterFirst = 0;
    {
        FolderListing memory;
        QList<FileRecord> kept;
        for (int i = 0; i < 100; ++i) {
            memory.rebuild(folder, noStop, kept);
            if (i == 0)
                afterFirst = allocatedBytes();
        }
        const size_t after = allocatedBytes();
        std::printf("  %-44s %10.1f bytes (target 600), growth over 100 rebuilds %lld bytes\n",
                    "memory per record (records + cache)", double(after - before) / count,
                    static_cast<long long>(after) - static_cast<long long>(afterFirst));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    int rc = 0;
    for (int n : sizes)
        rc |= n > 0 ? runSize(n) : 1;
    return rc;
}
