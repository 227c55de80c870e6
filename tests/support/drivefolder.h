#pragma once
// The program's drive for a test: g_Disk on a folder, and the encrypted
// folder of a temporary drive.
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// g_Disk on drive, and its encrypted folder made: that folder, or empty when
// it cannot be made.
QString enterDrive(const QString& drive);

// The encrypted folder of a temporary drive, this process pointed at the
// drive's folders and g_Disk at the drive.
class DriveFolder
{
public:
    DriveFolder();
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    // The folder (with its trailing separator), or name in it.
    QString path(const QString& name = QString()) const { return m_path + name; }
    // Every entry with its bytes, hidden names included.
    QMap<QString, QByteArray> snapshot() const { return folderSnapshot(m_path); }

private:
    TestEnv m_env;
    QString m_path;
};
