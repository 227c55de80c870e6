/*
 * Points g_Disk at a drive and makes its encrypted folder; DriveFolder applies its test
 * environment first, then keeps that folder's path.
 */
#include "tests/support/drivefolder.h"

#include "app/function.h"
#include "platform/drive.h"

#include <QDir>

QString enterDrive(const QString& drive)
{
    g_Disk = drive;
    const QString folder = platform::encryptedFolder(g_Disk);
    return QDir().mkpath(folder) ? folder : QString();
}

DriveFolder::DriveFolder()
{
    m_env.applyToThisProcess();
    enterDrive(m_env.drive());
    m_path = platform::encryptedFolder(g_Disk);
}
