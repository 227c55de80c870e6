#include "app/startup.h"

#include "account/pwdlogindlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "app/drivehold.h"
#include "app/function.h"
#include "app/startuprules.h"
#include "platform/drive.h"
#include "platform/encryptedfolder.h"
#include "platform/fileattr.h"
#include "platform/folderfile.h"
#include "platform/instancelock.h"
#include "platform/partialfile.h"
#include "platform/processguard.h"
#include "platform/volume.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"
#include "res/resources.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

// Start-up's own writes go on when they fail: the dialogs report theirs.
// All in one replacement of the file, which is synced once.
static void writeStartupValues(const ConfigValues& values)
{
    if (values.isEmpty() || writeConfigs(values) == 0)
        return;
    QStringList keys;
    for (const auto& value : values)
        keys.append(configKeyText(value.first));
    qDebug().noquote() << "Writing" << keys.join(QLatin1String(", ")) << "to the configuration failed";
}

static void sweepStalePartials()
{
    // An INI write cut short leaves its temporary beside the INI.
    const platform::FileDescriptor config =
        platform::openFolderAt(QFile::encodeName(g_Disk).constData(), "QuorlSafe.qs");
    if (config)
        platform::removeStalePartials(config.get());
    const platform::EncryptedFolder folder =
        platform::openEncryptedFolder(QFile::encodeName(g_Disk).constData(), platform::FolderUse::Open);
    if (folder)
        platform::removeStalePartials(folder.fd());
    else if (folder.fault() != platform::FolderFault::Missing)
        qDebug().noquote() << QFile::decodeName(QByteArray::fromStdString(platform::folderFaultText(folder)));
}

static int runFirstInstance(const QVariant& cipher, const QVariant& level, bool writeDisk)
{
    // Only the lock holder may judge a temporary stale: before it, a running
    // instance's new file may not be locked yet.
    sweepStalePartials();
    Function::WriteRegValue("ReStart", "1");
    // Everything the user sees afterwards runs inside this dialog's loop.
    ConfigValues values;
    if (writeDisk)
        values.append({ConfigKey::Disk, configKeyDefault(ConfigKey::Disk)});
    const bool registered = CheckRegisterFlag();
    if (!registered) {
        // Defaults for a registration; a value the user chose stays.
        if (!cipher.isValid())
            values.append({ConfigKey::Cipher, configKeyDefault(ConfigKey::Cipher)});
        values.append({ConfigKey::PassWord, configKeyDefault(ConfigKey::PassWord)});
        if (!level.isValid())
            values.append({ConfigKey::PassWordLevel, configKeyDefault(ConfigKey::PassWordLevel)});
    }
    writeStartupValues(values);
    std::unique_ptr<QDialog> first;
    if (registered)
        first = std::make_unique<pwdLoginDlg>(nullptr);
    else
        first = std::make_unique<pwdRegDlg>(nullptr, false);
    // exec() shows it: a show() before would leave it out of the modal stack.
    first->exec();
    first.reset();
    // The dialogs' writes leave the INI visible.
    Function::HideIniFile(Function::ConfigFilePath());
    return -1;
}

static int runLaterInstance(const QString& why)
{
    // Whatever the handshake decides, the start says why it ends.
    qDebug().noquote() << why;
    if (!reStartIsOne(Function::ReadRegValue("ReStart")))
        return -1;
    Function::WriteRegValue("ReStart", "2");
    msgDlg box(nullptr, Function::GetUiText(TextAlreadyRunning), MsgWarning);
    box.exec();
    return 0;
}

// Takes one of the two locks; empty when taken, else the line that says why
// this start ends as a later instance.
static QString takeLock(platform::InstanceLock& lock, const QString& folder, mode_t mode,
                        platform::InstanceLock::Lifetime lifetime, const QString& runs, bool goOnWhenUnwritable)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(kLockFileName);
    const platform::InstanceLock::State state =
        lock.take(QFile::encodeName(folder).constData(), kLockFileName, mode, lifetime);
    const int error = errno;
    switch (state) {
    case platform::InstanceLock::Taken:
        return QString();
    case platform::InstanceLock::Held:
        return QStringLiteral("QuorlSafe runs %1 already (%2 is locked): ending as a later instance").arg(runs, path);
    case platform::InstanceLock::Unwritable:
        if (!goOnWhenUnwritable)
            break;
        // Nothing another program could be disturbed by can be written from
        // here (a read-only drive, say): the start goes on, and says so.
        qDebug().noquote() << QStringLiteral("Lock file %1 cannot be made (%2): going on without it")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return QString();
    case platform::InstanceLock::Forbidden:
        // It could write beside a program it cannot see.
        return QStringLiteral("Lock file %1 cannot be opened for writing (%2): ending as a later instance")
            .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    case platform::InstanceLock::Failed:
        break;
    }
    // One that cannot be made counts as one held elsewhere.
    return QStringLiteral("Lock file %1 cannot be made (%2): ending as a later instance")
        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

int runQuorlSafe(int argc, char** argv)
{
    installMessagePattern();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    quorlInitResources();
    installFontSubstitutions();
    return runStartup();
}

int runStartup()
{
    // Before any password is typed.
    std::string failure;
    if (!platform::forbidCoreDumps(&failure))
        qDebug().noquote() << QStringLiteral("Core dumps not forbidden (%1)").arg(QString::fromStdString(failure));
    const QString managerIni = storageManagerIniPath();
    g_Disk = platform::driveRoot();
    if (!platform::driveIsPresent(g_Disk)) {
        // An unmounted mount point, say: its folders would land on the system disk.
        qDebug().noquote() << QStringLiteral("Drive %1 not found: nothing was created").arg(g_Disk);
        return ExitNoDrive;
    }
    // Every later walk to the encrypted folder checks the drive is still this one.
    platform::noteDriveDevice(QFile::encodeName(g_Disk).constData());
    // The tasks name files inside the encrypted folder through /proc.
    const std::string noFolderPaths = platform::checkFolderPaths();
    if (!noFolderPaths.empty())
        qDebug().noquote() << QString::fromStdString(noFolderPaths);
    if (!Function::initConfigFile(Function::ConfigFolderPath())) {
        qDebug("Init config file failed");
        return -1;
    }
    // One program per drive, whoever runs it, for its whole life: taken
    // before anything is written. Only one who may write it can hold it, and
    // nobody else can open it; it stays, so that no later start has to make
    // it.
    constexpr mode_t kDriveLockMode = 0600;
    DriveHold drive;
    QString endAsLater = takeLock(drive.lock(), Function::ConfigFolderPath(), kDriveLockMode,
                                  platform::InstanceLock::KeepFile, QStringLiteral("on this drive"), true);
    if (!platform::volumeKeepsAttributes(QFile::encodeName(g_Disk).constData()))
        qDebug().noquote()
            << QStringLiteral("Drive %1 keeps no file attributes: QuorlSafe.qs stays visible").arg(g_Disk);

    const QVariant language = readConfig(ConfigKey::Language);
    const QVariant cipher = readConfig(ConfigKey::Cipher);
    const QVariant level = readConfig(ConfigKey::PassWordLevel);
    const QVariant managerType =
        Function::ReadForeignIniValue(managerIni, QStringLiteral("Language"), QStringLiteral("Type"));

    bool writeDisk = false;
    const int startLanguage = chooseStartLanguage(managerType, language, &writeDisk);
    Function::SetLanguage(startLanguage);

    // And one per user.
    platform::InstanceLock userLock;
    if (endAsLater.isEmpty()) {
        const QString runtime = platform::runtimeFolder();
        if (runtime.isEmpty())
            endAsLater = QStringLiteral(
                "No runtime folder for the lock file (XDG_RUNTIME_DIR unset or unusable): ending as a later instance");
        else
            endAsLater = takeLock(userLock, runtime, 0600, platform::InstanceLock::RemoveFile,
                                  QStringLiteral("for this user"), false);
    }
    if (endAsLater.isEmpty()) {
        // A stick pulled while this runs is let go, and taken again when it
        // is back at its place.
        drive.follow(g_Disk, kDriveLockMode);
        return runFirstInstance(cipher, level, writeDisk && drive.lock().isTaken());
    }
    // The box of a later instance keeps no one else from this drive.
    drive.lock().release();
    return runLaterInstance(endAsLater);
}
