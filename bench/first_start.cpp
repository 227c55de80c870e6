// Start to first window: a first start on a fresh drive, which writes the
// registration defaults, against a start on a registered drive, which writes
// nothing (the reference). Then the INI work alone: the defaults in one
// replacement of the file against the four replacements a first start made
// before (Cipher, PassWord, PassWordLevel, then the same bytes again).
#include "benchsupport.h"

#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "app/startup.h"
#include "platform/fileio.h"
#include "platform/folderfile.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Shuts each first window as soon as it is shown, noting the time.
class FirstWindow : public QObject
{
public:
    qint64 shownAt = -1;
    QString kind;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow() && shownAt < 0) {
            shownAt = clock.nsecsElapsed();
            kind = QString::fromLatin1(dialog->metaObject()->className());
            QTimer::singleShot(0, dialog, &QDialog::reject);
        }
        return false;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Milliseconds from the start's first step to its first window; < 0 when
// the window was not the one expected.
double timeStart(FirstWindow& watch, const char* expected)
{
    watch.shownAt = -1;
    watch.kind.clear();
    watch.clock.start();
    runStartup();
    if (watch.kind != QLatin1String(expected)) {
        std::fprintf(stderr, "first window %s, not %s\n", qPrintable(watch.kind), expected);
        return -1;
    }
    return double(watch.shownAt) / 1e6;
}

bool freshDrive()
{
    return QDir(Function::ConfigFolderPath()).removeRecursively() && QDir().mkpath(Function::ConfigFolderPath());
}

// The writes of a first start as they were: one replacement per key, then
// the same bytes once more.
bool fourWrites()
{
    if (writeConfig(ConfigKey::Cipher, configKeyDefault(ConfigKey::Cipher)) != 0
        || writeConfig(ConfigKey::PassWord, configKeyDefault(ConfigKey::PassWord)) != 0
        || writeConfig(ConfigKey::PassWordLevel, configKeyDefault(ConfigKey::PassWordLevel)) != 0)
        return false;
    const QByteArray bytes = [] {
        QFile file(Function::ConfigFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const platform::FileDescriptor folder =
        platform::openFolder(QFile::encodeName(Function::ConfigFolderPath()).constData());
    return folder && platform::replaceFileAt(folder.get(), "QuorlSafe.ini", bytes.constData(), size_t(bytes.size()));
}

bool oneWrite()
{
    return writeConfigs({{ConfigKey::Cipher, configKeyDefault(ConfigKey::Cipher)},
                         {ConfigKey::PassWord, configKeyDefault(ConfigKey::PassWord)},
                         {ConfigKey::PassWordLevel, configKeyDefault(ConfigKey::PassWordLevel)}})
        == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // On the disk of the working folder unless --dir names another: a
    // memory file system would hide the syncs.
    QString place = QDir::currentPath();
    int rounds = 15;
    {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        bench::readOptions(args, {{"--rounds", &rounds}}, "--dir", &place);
    }
    QTemporaryDir root(place + QStringLiteral("/first_start-XXXXXX"));
    if (!root.isValid() || !bench::keepRunInside(root.path(), QStringLiteral("drive")))
        return 1;
    QApplication app(argc, argv);
    bench::prepareApplication(false);
    if (!bench::useDriveFromEnvironment())
        return 1;
    FirstWindow watch;
    app.installEventFilter(&watch);

    std::vector<double> first;
    std::vector<double> registered;
    std::vector<double> one;
    std::vector<double> four;
    const QByteArray registeredIni = "[QuorlSafe]\nCipher=0\nPassWord="
        + Function::GetPwdDigest(QByteArrayLiteral("abc123")).toLatin1() + "\nPassWordLevel=0\n";
    for (int round = 0; round < rounds; ++round) {
        // In turn, so that a change of load meets both alike.
        if (!freshDrive())
            return 1;
        first.push_back(timeStart(watch, "pwdRegDlg"));
        if (!freshDrive() || !bench::writeNewFile(Function::ConfigFilePath(), registeredIni))
            return 1;
        registered.push_back(timeStart(watch, "pwdLoginDlg"));

        QElapsedTimer clock;
        if (!freshDrive())
            return 1;
        clock.start();
        if (!oneWrite())
            return 1;
        one.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!freshDrive())
            return 1;
        clock.start();
        if (!fourWrites())
            return 1;
        four.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    if (*std::min_element(first.begin(), first.end()) < 0
        || *std::min_element(registered.begin(), registered.end()) < 0)
        return 1;
    const double firstMs = median(first);
    const double registeredMs = median(registered);
    const double oneMs = median(one);
    const double fourMs = median(four);
    std::printf("start to first window, median of %d rounds, in %s:\n", rounds, qPrintable(place));
    std::printf("  first start (registration window, defaults in one write) %8.2f ms\n", firstMs);
    std::printf("  registered drive (login window, nothing written; reference) %6.2f ms\n", registeredMs);
    std::printf("  ratio first / registered: %.2f\n", firstMs / registeredMs);
    std::printf("the INI writes of a first start alone:\n");
    std::printf("  one replacement (now)                                     %8.2f ms\n", oneMs);
    std::printf("  four replacements (before: one per key, then the same bytes) %5.2f ms\n", fourMs);
    std::printf("  ratio one / four: %.2f\n", oneMs / fourMs);
    return 0;
}
