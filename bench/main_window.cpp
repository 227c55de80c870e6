// The main window over an encrypted folder of many containers: the time to
// the first painted window with every row listed, the longest stall of the
// GUI thread while the listing threads tick, and the memory it takes.
//
//   main_window [--count N] [--seconds S]
//
// Everything happens in a temporary folder under TMPDIR (drive, home,
// configuration and runtime folder), removed afterwards.
#include "benchsupport.h"

#include "app/function.h"
#include "engine/conversion.h"
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/maindlg.h"
#include "platform/drive.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("bench-password");
const char* const kSuffixes[] = {".txt", ".pdf", ".jpg", ".docx", ".zip", ".png", ".mp4", ".xlsx"};

struct Options
{
    int count = 10000;
    int seconds = 10;
};

Options parseOptions(const QStringList& args)
{
    Options options;
    bench::readOptions(args, {{"--count", &options.count}, {"--seconds", &options.seconds}});
    return options;
}

// VmRSS and VmHWM in KiB.
std::pair<long, long> memoryKiB()
{
    long rss = -1;
    long hwm = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {rss, hwm};
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0);
        if (line.startsWith("VmRSS:"))
            rss = value.toLong();
        else if (line.startsWith("VmHWM:"))
            hwm = value.toLong();
    }
    return {rss, hwm};
}

// CPU time of the calling thread: a gap in which the GUI thread spent little
// of it was the machine's doing (another process ran), not the window's.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Gap
{
    qint64 wall; // ns between two ticks
    qint64 cpu;  // GUI-thread CPU time in it
    qint64 at;   // when the gap ended
};

void printMemory(const char* when)
{
    const auto [rss, hwm] = memoryKiB();
    std::printf("  memory %-34s VmRSS %7.1f MiB   VmHWM %7.1f MiB\n", when, double(rss) / 1024.0, double(hwm) / 1024.0);
}

// One real container made by the engine, its bytes copied under count names.
bool fillFolder(const QString& work, const QString& folder, int count)
{
    const QString plain = work + QStringLiteral("/sample.txt");
    {
        QFile file(plain);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray("A few lines of a plain text file.\n").repeated(60));
    }
    const QString dest = plain + QStringLiteral(".quorl");
    if (bench::convertFile(QRLP_ENCRYPT, plain, dest, kPassword) != CRYPT_OK)
        return false;
    QFile containerFile(dest);
    if (!containerFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray container = containerFile.readAll();
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1document_%2%3.quorl")
                                 .arg(folder)
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(kSuffixes[i % 8]));
        if (!bench::writeNewFile(name, container))
            return false;
    }
    return true;
}

// The first paint of the table's viewport that shows every record.
class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(dCustomTableView* table, int expected) : m_table(table), m_expected(expected) {}
    bool seen = false;
    qint64 atNs = 0;
    qint64 cpuNs = 0;
    int rows = 0;
    QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen && event->type() == QEvent::Paint && watched == m_table->viewport()) {
            rows = m_table->model()->rowCount();
            if (rows >= m_expected) {
                seen = true;
                atNs = clock->nsecsElapsed();
                cpuNs = threadCpuNs();
            }
        }
        return false;
    }

private:
    dCustomTableView* m_table;
    int m_expected;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/main_window-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a folder under %s\n", qPrintable(QDir::tempPath()));
        return 1;
    }
    // The window reads and writes the drive, the configuration and the
    // runtime folder: all of them inside the run's own folder.
    const QString base = root.path();
    if (!bench::keepRunInside(base, QStringLiteral("drive")))
        return 1;

    QApplication app(argc, argv);
    bench::prepareApplication(true);
    const Options options = parseOptions(app.arguments());
    if (!bench::useDriveFromEnvironment())
        return 1;
    Function::SetLanguage(0);
    const QString folder = platform::encryptedFolder(g_Disk);

    QElapsedTimer fill;
    fill.start();
    if (!fillFolder(base, folder, options.count)) {
        std::fprintf(stderr, "cannot build the encrypted folder\n");
        return 1;
    }
    std::printf("working in %s\n", qPrintable(base));
    std::printf("%d containers in %s (built in %.1f s)\n", options.count, qPrintable(folder),
                double(fill.elapsed()) / 1000.0);
    printMemory("before the window");

    QElapsedTimer clock;
    const qint64 cpuAtStart = threadCpuNs();
    clock.start();
    auto* dlg = new mainDlg(nullptr, g_Disk, QStringLiteral("aes256"), kPassword);
    const qint64 constructedNs = clock.nsecsElapsed();
    dCustomTableView* table = dlg->folderTable();
    FirstPaintWatch watch(table, options.count);
    watch.clock = &clock;
    table->viewport()->installEventFilter(&watch);
    dlg->show();
    while (!watch.seen && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("  %-44s %10.1f ms\n", "constructing mainDlg", double(constructedNs) / 1e6);
    if (watch.seen)
        std::printf("  %-44s %10.1f ms   (target 1000 ms), GUI-thread CPU %.1f ms\n",
                    "to the first painted window, all rows listed", double(watch.atNs) / 1e6,
                    double(watch.cpuNs - cpuAtStart) / 1e6);
    else
        std::printf("  no paint listed all %d rows within 30 s (the table shows %d)\n", options.count,
                    table->model()->rowCount());
    table->viewport()->removeEventFilter(&watch);
    printMemory("after the first paint");

    // A fast timer on the GUI thread: each gap beyond its interval is time
    // the thread could not answer.
    int resets = 0;
    QObject::connect(table->model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    std::vector<Gap> gaps;
    QElapsedTimer watchClock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    qint64 last = 0;
    qint64 lastCpu = threadCpuNs();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = watchClock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        gaps.push_back({now - last, cpu - lastCpu, now});
        last = now;
        lastCpu = cpu;
    });
    QEventLoop loop;
    QTimer::singleShot(options.seconds * 1000, &loop, &QEventLoop::quit);
    watchClock.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    std::vector<Gap> byCpu = gaps;
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.wall > b.wall; });
    std::sort(byCpu.begin(), byCpu.end(), [](const Gap& a, const Gap& b) { return a.cpu > b.cpu; });
    std::printf("  GUI thread over %d s, a 10 ms timer: %zu ticks, %d lists applied (model resets)\n", options.seconds,
                gaps.size(), resets);
    for (size_t i = 0; i < std::min<size_t>(3, gaps.size()); ++i)
        std::printf("  %-44s %10.1f ms   at %.2f s, GUI-thread CPU in it %.1f ms%s\n",
                    i == 0 ? "longest gap between ticks" : "  next longest", double(gaps[i].wall) / 1e6,
                    double(gaps[i].at) / 1e9, double(gaps[i].cpu) / 1e6, i == 0 ? "   (target < 100 ms)" : "");
    if (!byCpu.empty())
        std::printf("  %-44s %10.1f ms   at %.2f s (wall %.1f ms)\n", "most GUI-thread CPU between two ticks",
                    double(byCpu[0].cpu) / 1e6, double(byCpu[0].at) / 1e9, double(byCpu[0].wall) / 1e6);
    std::printf("  rows listed at the end: %d\n", table->model()->rowCount());
    printMemory("after the ticks");

    QElapsedTimer closing;
    closing.start();
    dlg->slotBtnCloseFun();
    delete dlg;
    std::printf("  %-44s %10.1f ms\n", "closing and destroying the window", double(closing.nsecsElapsed()) / 1e6);
    setMessageBoxAnswerForTesting(nullptr);
    return 0;
}
