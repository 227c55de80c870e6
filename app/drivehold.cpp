/*
 * DriveHold keeps the drive lock and a descriptor to the drive's configuration folder, and
 * registers letGo and takeAgain with platform::setDriveHold so that walks call them. follow
 * records the drive and lock mode, opens the folder and reads the password digest. letGo reads the
 * digest again through the held folder, then drops both the folder and the lock. takeAgain opens
 * the folder on the new mount and compares digests before it takes the lock again. sayOnce keeps a
 * refusal that repeats at each walk to one line.
 */
#include "app/drivehold.h"

#include "app/configvalues.h"
#include "app/iniparse.h"
#include "app/startuprules.h"
#include "platform/encryptedfolder.h"
#include "platform/folderfile.h"

#include <QDebug>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kConfigFolderName[] = "QuorlSafe.qs";
constexpr char kIniName[] = "QuorlSafe.ini";

// The password digest of the INI in the configuration folder open as fd;
// false when the INI cannot be read. An INI without one gives an empty one.
bool digestIn(int fd, std::string& digest)
{
    std::string bytes;
    // fd is negative when the configuration folder could not be opened, so the read is not
    // attempted.
    if (fd < 0 || !platform::readFileAt(fd, kIniName, bytes))
        return false;
    const QVariant value = Function::iniValueFromBytes(
        QByteArray::fromStdString(bytes), kConfigGroup + QLatin1Char('/') + configKeyText(ConfigKey::PassWord));
    // A missing key gives an invalid value and therefore an empty digest, which takeAgain always
    // refuses.
    digest = value.toString().toStdString();
    return true;
}

} // namespace

DriveHold::~DriveHold()
{
    stopFollowing();
}

void DriveHold::follow(const QString& disk, mode_t lockMode)
{
    // Clears the previous callbacks before the state they read is replaced.
    stopFollowing();
    m_disk = disk;
    m_lockMode = lockMode;
    m_config = platform::openFolderAt(QFile::encodeName(disk).constData(), kConfigFolderName);
    m_digest.clear();
    // The result is ignored. An unreadable INI leaves m_digest empty, so the drive is not taken
    // again unless letGo later reads a digest.
    digestIn(m_config.get(), m_digest);
    m_lastSaid.clear();
    m_following = true;
    // The callbacks capture this, so the destructor must unregister them before any member goes.
    platform::setDriveHold({[this] { letGo(); }, [this](const char* drive) { return takeAgain(drive); }});
}

void DriveHold::stopFollowing()
{
    if (!m_following)
        return;
    // After this no walk calls in, whatever thread it runs on.
    platform::setDriveHold({});
    m_following = false;
}

void DriveHold::letGo()
{
    // What the INI held last tells the drive apart: a password registered
    // or changed since start-up included. The old mount still answers
    // through the folder held, until that is let go.
    std::string digest;
    // The digest is read before the folder is released below. On a failed read, the digest from
    // follow or the previous letGo is kept.
    if (digestIn(m_config.get(), digest))
        m_digest = digest;
    m_config.reset();
    m_lock.release();
    m_lastSaid.clear();
    qDebug().noquote()
        << QStringLiteral("Drive %1 is gone: its lock is let go until the same drive is back there").arg(m_disk);
}

bool DriveHold::takeAgain(const char* drive)
{
    platform::FileDescriptor config = platform::openFolderAt(drive, kConfigFolderName);
    std::string digest;
    if (m_digest.empty() || !digestIn(config.get(), digest) || digest != m_digest) {
        sayOnce(QStringLiteral("Drive %1 is a mount again, but not of the drive that went: not used").arg(m_disk));
        return false;
    }
    const std::string folder = std::string(drive) + "/" + kConfigFolderName;
    const platform::InstanceLock::State state =
        m_lock.take(folder.c_str(), kLockFileName, m_lockMode, platform::InstanceLock::KeepFile);
    // Saved at once, because building the messages below may change errno.
    const int error = errno;
    const QString lockPath =
        QStringLiteral("%1/%2/%3").arg(m_disk, QLatin1String(kConfigFolderName), QLatin1String(kLockFileName));
    switch (state) {
    case platform::InstanceLock::Taken:
    // Unwritable goes on just like Taken.
    case platform::InstanceLock::Unwritable:
        break;
    case platform::InstanceLock::Held:
        sayOnce(QStringLiteral("Drive %1 is back, but QuorlSafe runs on it already (%2 is locked): not used")
                    .arg(m_disk, lockPath));
        return false;
    case platform::InstanceLock::Forbidden:
        sayOnce(QStringLiteral("Drive %1 is back, but lock file %2 cannot be opened for writing (%3): not used")
                    .arg(m_disk, lockPath, QString::fromLocal8Bit(std::strerror(error))));
        return false;
    case platform::InstanceLock::Failed:
        sayOnce(QStringLiteral("Drive %1 is back, but lock file %2 cannot be made (%3): not used")
                    .arg(m_disk, lockPath, QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    // Only a drive that passed both checks replaces the held folder. On a refusal, the local
    // descriptor closes when it goes out of scope.
    m_config = std::move(config);
    // Cleared so that a later refusal is logged again, even if it repeats an earlier one.
    m_lastSaid.clear();
    qDebug().noquote() << QStringLiteral("Drive %1 is back: taken again").arg(m_disk);
    return true;
}

void DriveHold::sayOnce(const QString& line)
{
    if (line == m_lastSaid)
        return;
    m_lastSaid = line;
    qDebug().noquote() << line;
}
