#include "app/inipair.h"

#include "platform/fdutil.h"
#include "platform/fileattr.h"
#include "platform/regularfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Function {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The rule of every INI access: the folder a real folder and the file a
// regular one or not there yet, both by lstat.
bool usable(const QString& iniPath, QString* why)
{
    const QString folder = QFileInfo(iniPath).absolutePath();
    struct stat st;
    if (!platform::lstatPath(native(folder).constData(), st)) {
        *why = QStringLiteral("%1 not used: its folder does not exist").arg(iniPath);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 not used: it is not a real folder").arg(folder);
        return false;
    }
    if (platform::lstatPath(native(iniPath).constData(), st) && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 not used: it is not a regular file").arg(iniPath);
        return false;
    }
    return true;
}

// The two values as the file holds them now, read through a copy: settings
// objects share one cache per path. False when the file cannot be read.
bool valuesOnDisk(const QString& iniPath, const QString& firstPath, const QString& secondPath, QVariant* first,
                  QVariant* second)
{
    *first = QVariant();
    *second = QVariant();
    const int fd = platform::openRegularFile(native(iniPath).constData(), false);
    if (fd < 0)
        return errno == ENOENT;
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray data = source.readAll();
    QTemporaryFile copy;
    if (source.error() != QFileDevice::NoError || !copy.open() || copy.write(data) != data.size() || !copy.flush())
        return false;
    const QSettings parsed(copy.fileName(), QSettings::IniFormat);
    *first = parsed.value(firstPath);
    *second = parsed.value(secondPath);
    return true;
}

bool fsyncPath(const QString& path, int flags, bool folder)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder; the file itself was synced.
    const bool ok = ::fsync(fd) == 0 || (folder && errno == EINVAL);
    platform::closeKeepingErrno(fd);
    return ok;
}

} // namespace

int WriteIniValuePair(const QString& iniPath, const QString& group, const QString& firstKey,
                      const QVariant& firstValue, const QString& secondKey, const QVariant& secondValue)
{
    QString why;
    if (!usable(iniPath, &why)) {
        qDebug().noquote() << why;
        return 1;
    }
    platform::setAttributes(native(iniPath).toStdString(), platform::ATTR_NORMAL);
    const QString firstPath = QStringLiteral("%1/%2").arg(group, firstKey);
    const QString secondPath = QStringLiteral("%1/%2").arg(group, secondKey);
    QVariant first;
    QVariant second;
    {
        QSettings settings(iniPath, QSettings::IniFormat);
        // Written whole under a temporary name and moved over the old file,
        // or not at all.
        settings.setAtomicSyncRequired(true);
        settings.beginGroup(group);
        settings.setValue(firstKey, firstValue);
        settings.setValue(secondKey, secondValue);
        settings.endGroup();
        settings.sync();
        if (settings.status() == QSettings::AccessError) {
            // The framework would show the lost values to later reads and
            // write them with the next key that reaches the file.
            if (valuesOnDisk(iniPath, firstPath, secondPath, &first, &second)) {
                const QString paths[2] = {firstPath, secondPath};
                const QVariant values[2] = {first, second};
                for (int i = 0; i < 2; ++i) {
                    if (values[i].isValid())
                        settings.setValue(paths[i], values[i]);
                    else
                        settings.remove(paths[i]);
                }
            }
            qDebug().noquote() << iniPath << "could not be written";
            return 1;
        }
    }
    // The move is durable only with its folder.
    if (!fsyncPath(iniPath, 0, false) || !fsyncPath(QFileInfo(iniPath).absolutePath(), O_DIRECTORY, true)) {
        qDebug().noquote() << iniPath << "could not be synced to the drive";
        return 1;
    }
    if (!valuesOnDisk(iniPath, firstPath, secondPath, &first, &second))
        return 1;
    const bool stored = first.isValid() && second.isValid() && first.toString() == firstValue.toString()
        && second.toString() == secondValue.toString();
    return stored ? 0 : 1;
}

} // namespace Function
