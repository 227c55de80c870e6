/*
 * Creates a blank image file of the requested size, formats it with mkfs.exfat or mkfs.vfat, and
 * mounts it through a FUSE helper, leaving the text of a failure in m_error. Every external tool
 * goes through runTool, which waits a bounded time and treats a timeout, crash or nonzero exit as
 * failure. exFAT is mounted through a loop device found by losetup; FAT32 is mounted from the
 * image itself. The destructor unmounts only what the constructor mounted, and falls back to a
 * lazy detach.
 */
#include "tests/support/fusevolume.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <sys/mount.h>
#include <sys/vfs.h>

namespace {

constexpr unsigned long kFuseMagic = 0x65735546;
constexpr int kToolWaitMs = 30000;

// True only when statfs succeeds and reports the type kFuseMagic, so a plain folder left by a
// helper that did not mount is caught.
bool isFuseMount(const QString& path)
{
    struct statfs fs;
    return ::statfs(QFile::encodeName(path).constData(), &fs) == 0
        && static_cast<unsigned long>(fs.f_type) == kFuseMagic;
}

} // namespace

FuseVolume::FuseVolume(Kind kind, const QString& imageFolder, const QString& mountPoint, qint64 sizeBytes)
    : m_image(imageFolder + QStringLiteral("/volume-") + QLatin1String(kindName(kind)) + QStringLiteral(".img"))
    , m_mountPoint(mountPoint)
{
    QFile image(m_image);
    // NewOnly makes this fail when the image already exists, so an earlier image is never reused
    // or overwritten.
    if (!image.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !image.resize(sizeBytes)) {
        m_error = QStringLiteral("cannot make %1: %2").arg(m_image, image.errorString());
        return;
    }
    image.close();
    const bool made = kind == ExFat
        ? runTool(QStringLiteral("mkfs.exfat"), {m_image})
        : runTool(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), m_image});
    if (made)
        m_mounted = mount(kind);
}

bool FuseVolume::mount(Kind kind)
{
    if (kind == Fat32) {
        if (!runTool(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), m_image, m_mountPoint}))
            return false;
    } else {
        // exfat-fuse wants a block device.
        QString device;
        // With --show, losetup prints the device it picked; that output, trailing newline
        // included, lands in device and is trimmed below.
        if (!runTool(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), m_image}, &device))
            return false;
        device = device.trimmed();
        const bool mounted = runTool(QStringLiteral("mount.exfat-fuse"), {device, m_mountPoint});
        if (mounted)
            m_device = device;
        // Detached at once: the loop device goes when the daemon lets it go,
        // even if this test dies first.
        runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
        if (!mounted)
            return false;
    }
    // Checked after either helper, since a helper may exit 0 without the mount point becoming a
    // FUSE mount.
    if (!isFuseMount(m_mountPoint)) {
        m_error = QStringLiteral("%1 is not a FUSE mount").arg(m_mountPoint);
        return false;
    }
    return true;
}

FuseVolume::~FuseVolume()
{
    if (!m_mounted)
        return;
    // The lazy detach runs only when fusermount failed and the point is still a FUSE mount.
    if (!runTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mountPoint}) && isFuseMount(m_mountPoint))
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
}

bool FuseVolume::runTool(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(kToolWaitMs)) {
        // Killed and waited for again so the process ends before the QProcess goes away; the error
        // replaces any earlier text in m_error.
        tool.kill();
        tool.waitForFinished(kToolWaitMs);
        m_error = QStringLiteral("%1 did not end: %2").arg(program, tool.errorString());
        return false;
    }
    // Standard output is taken before the exit check, so the caller gets it even when the tool
    // fails.
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed (%2): %3")
                      .arg(program)
                      .arg(tool.exitCode())
                      .arg(QString::fromLocal8Bit(tool.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}
