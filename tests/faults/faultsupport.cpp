/*
 * Implements the helpers the fault tests share: a tmpfs mount that lives as long as its object,
 * the choice and printing of a run's seed, a round count picked at build time, a SHA-256 digest of
 * a file, the free space of a volume, and the switch of the global drive to a new one. Each helper
 * stands alone and keeps no state of its own; only enterDrive changes the global g_Disk.
 */
#include "tests/faults/faultsupport.h"

#include "app/function.h"
#include "platform/drive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

// For example, a size of 8388608 gives "size=8388608,mode=0755". If the mount fails, m_mounted
// stays false and m_error keeps the text for errno.
TmpfsMount::TmpfsMount(const QString& path, qint64 sizeBytes)
    : m_path(QFile::encodeName(path))
{
    const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0755";
    if (::mount("quorl-faults", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

TmpfsMount::~TmpfsMount()
{
    // A detached unmount, so that files still open on the tmpfs do not make the unmount fail.
    if (m_mounted)
        ::umount2(m_path.constData(), MNT_DETACH);
}

bool TmpfsMount::remountReadOnly()
{
    if (!m_mounted)
        return false;
    if (::mount("quorl-faults", m_path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
        == 0)
        return true;
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

quint32 faultSeed(const char* what)
{
    bool ok = false;
    // ok is false when the variable is unset or not a number, and in that case a fresh seed is
    // drawn.
    quint32 seed = qEnvironmentVariable("QUORLSAFE_SEED").toUInt(&ok);
    if (!ok)
        seed = QRandomGenerator::global()->generate();
    qInfo("%s: seed %u (QUORLSAFE_SEED=%u repeats it)", what, seed, seed);
    return seed;
}

int faultRounds(int normal, int sanitized)
{
#ifdef QUORL_FAULTS_SANITIZED
    Q_UNUSED(normal);
    return sanitized;
#else
    Q_UNUSED(sanitized);
    return normal;
#endif
}

QByteArray fileChecksum(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("unreadable");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

qint64 volumeFreeBytes(const QString& path)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Blocks available to unprivileged users times the fragment size; for example, 2048 blocks of
    // 4096 bytes give 8 MiB.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

QString enterDrive(const QString& drive)
{
    // The global is set first because the encrypted folder is derived from it; mkpath also
    // succeeds when the folder already exists.
    g_Disk = drive;
    const QString folder = platform::encryptedFolder(g_Disk);
    return QDir().mkpath(folder) ? folder : QString();
}
