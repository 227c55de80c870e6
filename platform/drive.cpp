/*
 * Decides which drive the program works on and builds paths on it, keeping one form for drive
 * roots: absolute, cleaned, no trailing slash, except that the root stays "/".
 */
#include "platform/drive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <sys/stat.h>

namespace platform {

QString normaliseDrive(const QString& path)
{
    // A relative path is taken from the current folder: "usb/" seen from /media becomes
    // "/media/usb".
    QString p = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

QString driveRoot()
{
    const QString fromEnv = qEnvironmentVariable("QUORLSAFE_DRIVE");
    if (!fromEnv.isEmpty())
        return normaliseDrive(fromEnv);
    // An empty root path falls back to "/".
    QString root = QStorageInfo(QCoreApplication::applicationDirPath()).rootPath();
    return normaliseDrive(root.isEmpty() ? QStringLiteral("/") : root);
}

bool driveIsPresent(const QString& disk)
{
    struct stat st;
    return !disk.isEmpty() && ::stat(QFile::encodeName(disk).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString joinDrivePath(const QString& disk, const QString& relative)
{
    // Avoids "//": ("/", "Quorl/encrypt") gives "/Quorl/encrypt".
    if (disk == QLatin1String("/"))
        return QLatin1Char('/') + relative;
    return disk + QLatin1Char('/') + relative;
}

QString encryptedFolder(const QString& disk)
{
    // cleanPath merges the doubled slash for the root drive, so "/" gives "/Quorl/encrypt/".
    return QDir::cleanPath(disk + QStringLiteral("/Quorl/encrypt")) + QLatin1Char('/');
}

} // namespace platform
