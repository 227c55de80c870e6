#include "app/startup.h"

#include "account/pwdlogindlg.h"
#include "account/pwdregdlg.h"
#include "account/pwdrules.h"
#include "app/configvalues.h"
#include "app/function.h"
#include "app/startuprules.h"
#include "platform/drive.h"
#include "platform/encryptedfolder.h"
#include "platform/fileattr.h"
#include "platform/partialfile.h"
#include "platform/processguard.h"
#include "ui/common/msgdlg.h"
#include "ui/common/parentdlg.h"
#include "ui/common/uitexts.h"
#include "res/resources.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QLockFile>
#include <memory>

// Start-up's own writes go on when they fail: the dialogs report theirs.
static void writeStartupValue(ConfigKey key, const QVariant& value)
{
    if (writeConfig(key, value) != 0)
        qDebug().noquote() << "Writing" << configKeyText(key) << "to the configuration failed";
}

static void sweepStalePartials()
{
    const platform::EncryptedFolder folder =
        platform::openEncryptedFolder(QFile::encodeName(g_Disk).toStdString(), platform::FolderUse::Open);
    if (folder)
        platform::removeStalePartials(folder.fd());
    else if (folder.fault() != platform::FolderFault::Missing)
        qDebug().noquote() << QFile::decodeName(QByteArray::fromStdString(platform::folderFaultText(folder)));
}

static int runFirstInstance(const QVariant& cipher, const QVariant& level)
{
    // Only the lock holder may judge a temporary stale: before it, a running
    // instance's new file may not be locked yet.
    sweepStalePartials();
    Function::WriteRegValue("ReStart", "1");
    // Everything the user sees afterwards runs inside this dialog's loop.
    std::unique_ptr<QDialog> first;
    if (CheckRegisterFlag()) {
        first = std::make_unique<pwdLoginDlg>(nullptr);
    } else {
        // Defaults for a registration; a value the user chose stays.
        if (!cipher.isValid())
            writeStartupValue(ConfigKey::Cipher, configKeyDefault(ConfigKey::Cipher));
        writeStartupValue(ConfigKey::PassWord, configKeyDefault(ConfigKey::PassWord));
        if (!level.isValid())
            writeStartupValue(ConfigKey::PassWordLevel, configKeyDefault(ConfigKey::PassWordLevel));
        first = std::make_unique<pwdRegDlg>(nullptr, false);
    }
    // exec() shows it: a show() before would leave it out of the modal stack.
    first->exec();
    first.reset();
    // The dialogs' writes leave the INI visible.
    Function::HideIniFile(Function::ConfigFilePath());
    return -1;
}

static int runLaterInstance()
{
    if (!reStartIsOne(Function::ReadRegValue("ReStart")))
        return -1;
    Function::WriteRegValue("ReStart", "2");
    msgDlg box(nullptr, Function::GetUiText(TextAlreadyRunning), MsgWarning);
    box.exec();
    return 0;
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
    platform::noteDriveDevice(QFile::encodeName(g_Disk).toStdString());
    if (!Function::initConfigFile(Function::ConfigFolderPath())) {
        qDebug("Init config file failed");
        return -1;
    }
    if (!platform::volumeKeepsAttributes(QFile::encodeName(g_Disk).toStdString()))
        qDebug().noquote()
            << QStringLiteral("Drive %1 keeps no file attributes: QuorlSafe.qs stays visible").arg(g_Disk);

    const QVariant language = readConfig(ConfigKey::Language);
    const QVariant cipher = readConfig(ConfigKey::Cipher);
    const QVariant level = readConfig(ConfigKey::PassWordLevel);
    const QVariant managerType =
        Function::ReadForeignIniValue(managerIni, QStringLiteral("Language"), QStringLiteral("Type"));

    bool writeDisk = false;
    const int startLanguage = chooseStartLanguage(managerType, language, &writeDisk);
    if (writeDisk)
        writeStartupValue(ConfigKey::Disk, configKeyDefault(ConfigKey::Disk));
    Function::SetLanguage(startLanguage);

    const QString lockPath = instanceLockPath();
    // A lock that cannot be made counts as one held elsewhere.
    std::unique_ptr<QLockFile> lock;
    if (lockPath.isEmpty()) {
        qDebug("No runtime folder for the lock file (XDG_RUNTIME_DIR unset or unusable): ending as a later instance");
    } else {
        lock = std::make_unique<QLockFile>(lockPath);
        if (lock->tryLock(100))
            return runFirstInstance(cipher, level);
        if (lock->error() != QLockFile::LockFailedError)
            qDebug().noquote()
                << QStringLiteral("Lock file %1 cannot be made: ending as a later instance").arg(lockPath);
    }
    return runLaterInstance();
}
