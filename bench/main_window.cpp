// The main window over an encrypted folder of many containers, reached as a
// user reaches it: the login dialog's OK clicked with the right password.
// Prints the time from that click to the first painted window with every row
// listed, the same on an empty drive measured in the same run (and their
// ratio), the peak memory per row, the CPU the idle listing threads take, and
// the longest stall of the GUI thread while they tick.
//
//   main_window [--count N] [--seconds S] [--rounds R] [--exfat 1 | --fat32 1]
//
// --exfat 1 puts both drives on one exFAT image, sized to the count, mounted
// through exfat-fuse over a loop device as a user's stick is (root only), and
// adds `ls -l` of the encrypted folder on that mount as a second reference.
// --fat32 1 does the same with a FAT32 image mounted through fusefat. The
// image is filled, then mounted again before the login, as a stick filled
// elsewhere and plugged in.
// The memory per row is the peak of a new program that lists the rows above
// that of one on the empty drive, so the window's fixed cost is not spread
// over the rows.
//
// Everything happens in a temporary folder under TMPDIR (drive, home,
// configuration and runtime folder), removed afterwards.
#include "benchsupport.h"

#include "account/pwdlineedit.h"
#include "account/pwdlogindlg.h"
#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "engine/conversion.h"
#include "mainwindow/dcustomtableview.h"
#include "mainwindow/maindlg.h"
#include "platform/drive.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDirIterator>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("bench1"); // six letters and digits: the first rule level
const char* const kSuffixes[] = {".txt", ".pdf", ".jpg", ".docx", ".zip", ".png", ".mp4", ".xlsx"};

struct Options
{
    int count = 10000;
    int seconds = 10;
    int rounds = 5;
    int exfat = 0;
    int fat32 = 0;
};

Options parseOptions(const QStringList& args)
{
    Options options;
    bench::readOptions(args,
                       {{"--count", &options.count},
                        {"--seconds", &options.seconds},
                        {"--rounds", &options.rounds},
                        {"--exfat", &options.exfat},
                        {"--fat32", &options.fat32}});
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
    timespec ts {};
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

// CPU time of the thread named name (the listing threads carry their class
// names), and of the whole process, in ns.
qint64 threadCpuNsByName(const char* name)
{
    const long tick = sysconf(_SC_CLK_TCK);
    qint64 total = 0;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile comm(task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(task + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
        if (fields.size() > 12)
            total += (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000000000 / tick;
    }
    return total;
}

qint64 processCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time (ns) of a process outside this one that serves the drive (the
// FUSE daemon), or none.
std::function<qint64()> g_driveDaemonCpu;

// What one visit of the main window measured.
struct Visit
{
    bool painted = false;
    double okToPaintMs = 0;
    double okToWindowMs = -1; // the first paint of the table, rows or not
    double guiCpuMs = 0;      // GUI thread, from the click to the paint
    int rows = 0;
    // The idle watch after the paint.
    std::vector<Gap> gaps;
    int resets = 0;
    double monitorCpuShare = 0; // of one core
    double processCpuShare = 0;
    double daemonCpuShare = -1; // the drive's FUSE daemon
    double idleSeconds = 0;
};

// Sees the first paint of the folder table that shows every row, then
// watches the idle window for a while and closes it.
class VisitWatch : public QObject
{
public:
    VisitWatch(int expected, int seconds, Visit& visit)
        : m_expected(expected)
        , m_seconds(seconds)
        , m_visit(visit)
    {
    }
    QElapsedTimer clock;
    qint64 cpuAtClick = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_visit.painted || event->type() != QEvent::Paint)
            return false;
        auto* table = qobject_cast<dCustomTableView*>(watched->parent());
        if (!table || watched != table->viewport())
            return false;
        if (m_visit.okToWindowMs < 0)
            m_visit.okToWindowMs = double(clock.nsecsElapsed()) / 1e6;
        if (table->model()->rowCount() < m_expected)
            return false;
        m_visit.painted = true;
        m_visit.okToPaintMs = double(clock.nsecsElapsed()) / 1e6;
        m_visit.guiCpuMs = double(threadCpuNs() - cpuAtClick) / 1e6;
        m_visit.rows = table->model()->rowCount();
        m_table = table;
        QTimer::singleShot(0, this, [this] { watchIdle(); });
        return false;
    }

private:
    void watchIdle()
    {
        if (m_seconds <= 0) {
            close();
            return;
        }
        QObject::connect(m_table->model(), &QAbstractItemModel::modelReset, this, [this] { ++m_visit.resets; });
        m_watchClock.start();
        m_monitorAtStart = threadCpuNsByName("MonitorThread");
        m_processAtStart = processCpuNs();
        m_daemonAtStart = g_driveDaemonCpu ? g_driveDaemonCpu() : -1;
        m_lastCpu = threadCpuNs();
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, this, [this] {
            const qint64 now = m_watchClock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            m_visit.gaps.push_back({now - m_last, cpu - m_lastCpu, now});
            m_last = now;
            m_lastCpu = cpu;
        });
        m_ticker.start();
        QTimer::singleShot(m_seconds * 1000, this, [this] {
            m_ticker.stop();
            const double wall = double(m_watchClock.nsecsElapsed());
            m_visit.idleSeconds = wall / 1e9;
            m_visit.monitorCpuShare = double(threadCpuNsByName("MonitorThread") - m_monitorAtStart) / wall;
            m_visit.processCpuShare = double(processCpuNs() - m_processAtStart) / wall;
            if (m_daemonAtStart >= 0)
                m_visit.daemonCpuShare = double(g_driveDaemonCpu() - m_daemonAtStart) / wall;
            close();
        });
    }
    void close()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<mainDlg*>(w))
                dlg->slotBtnCloseFun();
        }
    }

    int m_expected;
    int m_seconds;
    Visit& m_visit;
    dCustomTableView* m_table = nullptr;
    QTimer m_ticker;
    QElapsedTimer m_watchClock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_monitorAtStart = 0;
    qint64 m_processAtStart = 0;
    qint64 m_daemonAtStart = -1;
};

bool runTool(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess tool;
    tool.start(program, args);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), tool.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    return true;
}

// A FAT-family image mounted through FUSE at a folder, as a user's stick is
// (exFAT by exfat-fuse over a loop device, FAT32 by fusefat), for the life of
// the object.
class FuseDrive
{
public:
    enum Family { ExFat, Fat32 };

    bool mount(Family family, const QString& image, qint64 bytes, const QString& at)
    {
        m_family = family;
        m_image = image;
        m_at = at;
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
            return false;
        file.close();
        // 4 KiB clusters at any size, as the image is sized by them; FAT32
        // takes what mkfs finds for the size (it needs 65,525 clusters).
        const bool made = family == ExFat
            ? runTool(QStringLiteral("mkfs.exfat"), {QStringLiteral("-c"), QStringLiteral("4K"), image})
            : runTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("32"), image});
        return made && attach();
    }
    // Mounted again, so that the daemon meets the filled image as it meets a
    // stick plugged in: nothing of it known yet.
    bool remount()
    {
        if (!unmount())
            return false;
        return attach();
    }
    const char* daemonName() const { return m_family == ExFat ? "exfat-fuse" : "fusefat"; }
    const char* familyName() const { return m_family == ExFat ? "exFAT" : "FAT32"; }
    // CPU time of the FUSE daemon in ns, -1 when it was not found.
    qint64 daemonCpuNs() const
    {
        if (m_daemon.isEmpty())
            return -1;
        QFile stat(m_daemon + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() <= 12)
            return -1;
        return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000000000 / sysconf(_SC_CLK_TCK);
    }
    ~FuseDrive() { unmount(); }

private:
    bool attach()
    {
        QString source = m_image;
        if (m_family == Fat32) {
            m_mounted =
                runTool(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_image, m_at});
        } else {
            // exfat-fuse wants a block device.
            if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_image},
                         &source))
                return false;
            m_mounted = runTool(QStringLiteral("mount.exfat-fuse"), {source, m_at});
            // Freed by the kernel once the daemon lets it go.
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), source});
        }
        m_daemon = m_mounted ? findDaemon(source) : QString();
        return m_mounted;
    }
    bool unmount()
    {
        if (!m_mounted)
            return true;
        m_mounted = !runTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_at});
        m_daemon.clear();
        return !m_mounted;
    }
    // The daemon serving source (the loop device or the image): its /proc
    // folder.
    QString findDaemon(const QString& source) const
    {
        const QByteArray program = m_family == ExFat ? "mount.exfat-fuse" : "fusefat";
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            const QString process = processes.next();
            QFile cmdline(process + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (!args.isEmpty() && args.first().endsWith(program) && args.contains(source.toLocal8Bit()))
                return process;
        }
        return QString();
    }

    Family m_family = ExFat;
    bool m_mounted = false;
    QString m_image;
    QString m_at;
    QString m_daemon;
};

// A drive with a registered password and an encrypted folder.
bool prepareDrive(const QString& drive)
{
    g_Disk = drive;
    if (!QDir().mkpath(platform::encryptedFolder(g_Disk)) || !Function::initConfigFile(Function::ConfigFolderPath()))
        return false;
    return writeConfigs({{ConfigKey::PassWord, Function::GetPwdDigest(kPassword.toLocal8Bit())},
                         {ConfigKey::PassWordLevel, QStringLiteral("0")}})
        == 0;
}

// Logs in on drive with the right password and clicks OK; returns once the
// main window, watched for seconds after its first paint, has closed.
Visit visit(const QString& drive, int expected, int seconds)
{
    g_Disk = drive;
    Visit result;
    pwdLoginDlg login;
    login.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto* field = login.findChild<pwdLineEdit*>();
    QPushButton* ok = nullptr;
    for (QPushButton* button : login.findChildren<QPushButton*>()) {
        if (button->text() == Function::GetUiText(TextOk))
            ok = button;
    }
    if (!field || !ok) {
        std::fprintf(stderr, "the login dialog has no password field or OK button\n");
        return result;
    }
    field->setText(kPassword);
    VisitWatch watch(expected, seconds, result);
    qApp->installEventFilter(&watch);
    // Nothing waits for ever: a window that never shows every row closes.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<mainDlg*>(w))
                dlg->slotBtnCloseFun();
        }
    });
    guard.start((seconds + 60) * 1000);
    watch.cpuAtClick = threadCpuNs();
    watch.clock.start();
    ok->click(); // runs the main window until it closes
    qApp->removeEventFilter(&watch);
    return result;
}

// One login in a program of its own, as each start of the program is: the
// figure of a first window, with nothing loaded before.
int visitMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    bench::prepareApplication(true);
    Function::SetLanguage(0);
    QString drive;
    int expected = 0;
    bench::readOptions(app.arguments(), {{"--expected", &expected}}, "--visit", &drive);
    const Visit once = visit(drive, expected, 0);
    std::printf("visit %.3f\n", once.painted ? once.okToPaintMs : -1.0);
    std::printf("hwm %ld\n", memoryKiB().second);
    return once.painted ? 0 : 1;
}

// The figure of one such program, -1 when it failed; its peak memory (KiB)
// in hwmKiB.
double visitInChild(const QString& drive, int expected, long* hwmKiB = nullptr)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--visit"), drive, QStringLiteral("--expected"), QString::number(expected)});
    if (!child.waitForFinished(180000))
        return -1;
    double figure = -1;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("visit "))
            figure = line.mid(6).toDouble();
        else if (line.startsWith("hwm ") && hwmKiB)
            *hwmKiB = line.mid(4).toLong();
    }
    return figure;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // A visit runs in the folders its parent made.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--visit") == 0)
            return visitMain(argc, argv);
    }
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
    Function::SetLanguage(0);
    const Options options = parseOptions(app.arguments());
    const bool onFuse = options.exfat != 0 || options.fat32 != 0;
    FuseDrive fuse;
    if (onFuse) {
        const FuseDrive::Family family = options.fat32 != 0 ? FuseDrive::Fat32 : FuseDrive::ExFat;
        // Room for the containers at any count: each takes one 4 KiB cluster
        // and its directory entries; FAT32 needs 65,525 clusters at least.
        qint64 bytes = (Q_INT64_C(32) << 20) + qint64(options.count) * 8192;
        if (family == FuseDrive::Fat32)
            bytes = std::max(bytes, Q_INT64_C(64) << 20);
        if (!fuse.mount(family, base + QStringLiteral("/volume.img"), bytes, platform::driveRoot())) {
            std::fprintf(stderr, "cannot mount the %s image\n", fuse.familyName());
            return 1;
        }
        std::printf("the drive is a%s %s image through %s (%lld MiB)\n", family == FuseDrive::ExFat ? "n" : "",
                    fuse.familyName(), fuse.daemonName(), bytes >> 20);
    }
    if (!bench::useDriveFromEnvironment())
        return 1;
    const QString fullDrive = g_Disk;
    // On the FUSE image too, where it is one: the same volume for both.
    const QString emptyDrive = (onFuse ? g_Disk : base) + QStringLiteral("/empty-drive");
    if (!prepareDrive(emptyDrive) || !prepareDrive(fullDrive)) {
        std::fprintf(stderr, "cannot prepare the drives\n");
        return 1;
    }
    const QString folder = platform::encryptedFolder(fullDrive);

    QElapsedTimer fill;
    fill.start();
    if (!fillFolder(base, folder, options.count)) {
        std::fprintf(stderr, "cannot build the encrypted folder\n");
        return 1;
    }
    std::printf("working in %s\n", qPrintable(base));
    std::printf("%d containers in %s (built in %.1f s)\n", options.count, qPrintable(folder),
                double(fill.elapsed()) / 1000.0);
    printMemory("before the login");
    const long rssBefore = memoryKiB().first;

    // The window as the user meets it, watched while it stands idle.
    if (onFuse) {
        if (!fuse.remount()) {
            std::fprintf(stderr, "cannot mount the %s image again\n", fuse.familyName());
            return 1;
        }
        if (fuse.daemonCpuNs() >= 0)
            g_driveDaemonCpu = [&fuse] { return fuse.daemonCpuNs(); };
    }
    const Visit first = visit(fullDrive, options.count, options.seconds);
    g_driveDaemonCpu = nullptr;
    if (!first.painted) {
        std::printf("  no paint listed all %d rows\n", options.count);
        return 1;
    }
    std::printf("  %-44s %10.1f ms   (target 1000 ms), GUI-thread CPU %.1f ms\n",
                "login OK to the first window with all rows", first.okToPaintMs, first.guiCpuMs);
    std::printf("  %-44s %10.1f ms   (its rows follow where the listing takes longer than %d ms)\n",
                "  login OK to the window on screen", first.okToWindowMs, dCustomTableView::kFirstListingWaitMs);
    const long hwm = memoryKiB().second;
    std::vector<Gap> gaps = first.gaps;
    std::vector<Gap> byCpu = gaps;
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.wall > b.wall; });
    std::sort(byCpu.begin(), byCpu.end(), [](const Gap& a, const Gap& b) { return a.cpu > b.cpu; });
    std::printf("  idle for %.1f s: the monitor thread %.2f %% of a core (target 5 %%), the whole process %.2f %%;"
                " %d lists applied (model resets)\n",
                first.idleSeconds, 100.0 * first.monitorCpuShare, 100.0 * first.processCpuShare, first.resets);
    if (first.daemonCpuShare >= 0)
        std::printf("  idle, the %s daemon %.2f %% of a core\n", fuse.daemonName(), 100.0 * first.daemonCpuShare);
    std::printf("  GUI thread, a 10 ms timer: %zu ticks\n", gaps.size());
    for (size_t i = 0; i < std::min<size_t>(3, gaps.size()); ++i)
        std::printf("  %-44s %10.1f ms   at %.2f s, GUI-thread CPU in it %.1f ms%s\n",
                    i == 0 ? "longest gap between ticks" : "  next longest", double(gaps[i].wall) / 1e6,
                    double(gaps[i].at) / 1e9, double(gaps[i].cpu) / 1e6, i == 0 ? "   (target < 50 ms)" : "");
    if (!byCpu.empty())
        std::printf("  %-44s %10.1f ms   at %.2f s (wall %.1f ms)\n", "most GUI-thread CPU between two ticks",
                    double(byCpu[0].cpu) / 1e6, double(byCpu[0].at) / 1e9, double(byCpu[0].wall) / 1e6);
    printMemory("after the window closed");

    // Login OK to the window, here and on an empty drive, each in a program
    // of its own (as every start is), one after the other so that the
    // machine's load meets both alike; and the same within this program,
    // where everything but the listing is loaded already.
    std::vector<double> full;
    std::vector<double> empty;
    std::vector<double> warmFull;
    std::vector<double> warmEmpty;
    std::vector<double> roundRatios; // new programs, each round's pair
    std::vector<double> rowBytes;    // new programs: peak above the empty drive's, per row
    std::vector<double> lsTimes;     // ls -l of the folder, on the FUSE mount
    for (int round = 0; round < options.rounds; ++round) {
        if (onFuse) {
            QElapsedTimer lsClock;
            lsClock.start();
            QProcess ls;
            ls.setStandardOutputFile(QProcess::nullDevice());
            ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
            if (ls.waitForFinished(600000) && ls.exitStatus() == QProcess::NormalExit && ls.exitCode() == 0)
                lsTimes.push_back(double(lsClock.nsecsElapsed()) / 1e6);
        }
        long emptyHwm = -1;
        long fullHwm = -1;
        const double e = visitInChild(emptyDrive, 0, &emptyHwm);
        const double f = visitInChild(fullDrive, options.count, &fullHwm);
        if (emptyHwm > 0 && fullHwm > 0)
            rowBytes.push_back(double(fullHwm - emptyHwm) * 1024.0 / std::max(1, options.count));
        if (e >= 0)
            empty.push_back(e);
        if (f >= 0)
            full.push_back(f);
        if (e > 0 && f >= 0)
            roundRatios.push_back(f / e);
        const Visit we = visit(emptyDrive, 0, 0);
        const Visit wf = visit(fullDrive, options.count, 0);
        if (we.painted)
            warmEmpty.push_back(we.okToPaintMs);
        if (wf.painted)
            warmFull.push_back(wf.okToPaintMs);
    }
    const auto ratioLine = [](const char* what, const std::vector<double>& drive, const std::vector<double>& none,
                              const char* target) {
        const double driveMs = median(drive);
        const double noneMs = median(none);
        std::printf("  %-44s %10.1f ms   empty drive %.1f ms   %.2fx %s(medians of %zu)\n", what, driveMs, noneMs,
                    noneMs > 0 ? driveMs / noneMs : 0.0, target, drive.size());
    };
    ratioLine("login OK to the window, new program", full, empty, "(target 2x) ");
    if (!roundRatios.empty()) {
        const auto [low, high] = std::minmax_element(roundRatios.begin(), roundRatios.end());
        const long over = std::count_if(roundRatios.begin(), roundRatios.end(), [](double r) { return r > 2.0; });
        std::printf("  %-44s %.2fx to %.2fx, %ld of %zu over 2x\n", "  each round's pair", *low, *high, over,
                    roundRatios.size());
    }
    if (!lsTimes.empty()) {
        const double lsMs = median(lsTimes);
        std::printf("  %-44s %10.1f ms   the login above %.2fx it (medians of %zu)\n",
                    "reference: ls -l of the folder on this mount", lsMs, lsMs > 0 ? median(full) / lsMs : 0.0,
                    lsTimes.size());
    }
    ratioLine("login OK to the window, again", warmFull, warmEmpty, "");
    if (!rowBytes.empty())
        std::printf("  %-44s %10.0f bytes (target 1200): peak of a new program above one on the empty drive"
                    " (median of %zu)\n",
                    "peak memory per row", median(rowBytes), rowBytes.size());
    std::printf("  %-44s %10.0f bytes, the window's fixed cost spread over the rows: VmHWM %.1f MiB over"
                " VmRSS %.1f MiB before the first login\n",
                "  not the figure: this program's peak per row",
                double(hwm - rssBefore) * 1024.0 / std::max(1, options.count), double(hwm) / 1024.0,
                double(rssBefore) / 1024.0);
    setMessageBoxAnswerForTesting(nullptr);
    return 0;
}
