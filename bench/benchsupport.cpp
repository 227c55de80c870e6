/*
 * Prepares and drives benchmark runs. keepRunInside points the drive, home, XDG and runtime
 * folders into one base folder through pointAt, and sets the offscreen platform, so it belongs
 * before the application object exists. prepareApplication loads resources and turns message boxes
 * and debug output into printed lines. useDriveFromEnvironment then sets g_Disk and makes its
 * configuration folder. The other helpers make test files, run one engine conversion, send a
 * window a drop, and flush the disks.
 */
#include "benchsupport.h"

#include "app/function.h"
#include "engine/conversion.h"
#include "platform/drive.h"
#include "res/resources.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// The threads' step-by-step lines would drown the figures.
void dropDiagnostics(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Warnings, critical and fatal messages still reach stderr.
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

bool pointAt(const char* variable, const QString& path, bool privateFolder)
{
    // mkpath also succeeds when the folder already exists, so a base folder can be reused.
    if (!QDir().mkpath(path))
        return false;
    // A runtime folder is expected to belong to its owner alone, hence owner read, write and
    // execute only.
    if (privateFolder)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return qputenv(variable, QFile::encodeName(path));
}

bool keepRunInside(const QString& base, const QString& driveName)
{
    // The chain stops at the first failure, so the variables after it keep their old values.
    if (!pointAt("QUORLSAFE_DRIVE", base + QLatin1Char('/') + driveName)
        || !pointAt("HOME", base + QStringLiteral("/home"))
        || !pointAt("XDG_CONFIG_HOME", base + QStringLiteral("/config"))
        || !pointAt("XDG_DATA_HOME", base + QStringLiteral("/data"))
        || !pointAt("XDG_CACHE_HOME", base + QStringLiteral("/cache"))
        || !pointAt("XDG_RUNTIME_DIR", base + QStringLiteral("/run"), true)) {
        std::fprintf(stderr, "cannot prepare the folders in %s\n", qPrintable(base));
        return false;
    }
    // Set only once every folder exists; offscreen lets the application start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

void prepareApplication(bool substituteFonts)
{
    quorlInitResources();
    if (substituteFonts)
        installFontSubstitutions();
    qInstallMessageHandler(&dropDiagnostics);
    // A failure is printed by the bench itself; no box waits for a click.
    setMessageBoxAnswerForTesting([](const MessageBoxRecord& box) {
        std::fprintf(stderr, "message: %s\n", qPrintable(box.text));
        return int(MSG_OK);
    });
}

bool useDriveFromEnvironment()
{
    g_Disk = platform::driveRoot();
    if (!Function::initConfigFile(Function::ConfigFolderPath())) {
        std::fprintf(stderr, "cannot create the configuration folder\n");
        return false;
    }
    return true;
}

void readOptions(const QStringList& args, std::initializer_list<IntOption> options, const char* textName,
                 QString* textValue)
{
    // Arguments are read as pairs from index 1, and a trailing name without a value is ignored:
    // {prog, --count, 50, --name} reads only --count 50.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (textName && args.at(i) == QLatin1String(textName)) {
            *textValue = args.at(i + 1);
            continue;
        }
        // toInt gives 0 for text that is not a number, so "abc" and "-3" both keep the default.
        const int value = args.at(i + 1).toInt();
        if (value <= 0)
            continue;
        for (const IntOption& option : options) {
            if (args.at(i) == QLatin1String(option.name))
                *option.value = value;
        }
    }
}

bool writeRandomFile(const QString& path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<quint64> buffer(1 << 19); // 4 MiB
    // The +1 makes the state 1 for seed 0; an xorshift state of zero would stay zero and write
    // only zero bytes.
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 done = 0; done < size;) {
        for (quint64& word : buffer) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // Only the last chunk is short: a size of 5 MiB writes 4 MiB, then 1 MiB.
        const qint64 chunk = std::min<qint64>(size - done, qint64(buffer.size() * sizeof(quint64)));
        if (file.write(reinterpret_cast<const char*>(buffer.data()), chunk) != chunk)
            return false;
        done += chunk;
    }
    return file.flush();
}

bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    // O_EXCL makes the open fail when the path already exists.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure and is not retried.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

int convertFile(int operation, const QString& source, const QString& dest, const QString& password, int sourceFd)
{
    QByteArray sourcePath = QFile::encodeName(source);
    QByteArray destPath = QFile::encodeName(dest);
    // These arrays own the bytes that job points into, so they must live until processContainerJob
    // returns.
    QByteArray secret = password.toUtf8();
    CryptJob job;
    // Only encryption names a cipher; decryption leaves cipherId as the job was built.
    if (operation == QRLP_ENCRYPT)
        job.cipherId = cipherIdForName("aes256");
    job.operation = operation;
    job.password = secret.data();
    job.sourcePath = sourcePath.data();
    job.destPath = destPath.data();
    job.progressOn = 1;
    job.progressFn = jobProgressNoop;
    job.sourceFd = sourceFd;
    // The lengths passed are those of the encoded byte paths, not of the QStrings.
    return processContainerJob(&job, sourcePath.size(), destPath.size(), nullptr, nullptr);
}

void dropOn(QWidget* window, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at(400, 200);
    // Enter comes before the drop, as in a real drag, so the window can accept the drag before it
    // handles the drop.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

void syncAll()
{
    // Waits for the external sync command to finish; its exit code is ignored.
    QProcess::execute(QStringLiteral("sync"), {});
}

} // namespace bench
