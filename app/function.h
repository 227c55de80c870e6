#pragma once
// Free functions shared by every layer: configuration, the per-user value
// store, and file and volume helpers. All file helpers are stateless and may
// be called from any thread.
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <string>

// The drive the program runs from, as a root path (never empty; "/" for the
// root). Set once by start-up from platform::driveRoot; "/" until then.
extern QString g_Disk;

namespace Function {

// Configuration
QString ConfigFolderPath(); // the hidden folder "QuorlSafe.qs" on g_Disk
QString ConfigFilePath();   // its "QuorlSafe.ini"
// Makes the folder (synced into its parent) and marks it hidden and system.
bool initConfigFile(QString folderPath);
// The program's INI. Every access below opens the INI's folder once, never
// through a link at the folder's name, and works inside it: the INI is read
// only as a regular file (a link, FIFO or folder there is refused: reads
// find nothing, writes return 1 and change nothing, and one diagnostic line
// says why). A write takes an advisory lock on the folder itself, keeps
// every other group and key, puts the new text in a new file there, syncs
// it, moves it over the INI (replacing whatever name stands there, never
// writing through it), syncs the folder and reads the keys back: the text is
// the framework's INI format, byte for byte.
QVariant ReadIniValue(QString iniPath, QString group, QString key, QVariant& value);
// 0 when the value reached the file, 1 otherwise. An invalid value removes
// the key.
int WriteIniValue(QString iniPath, QString group, QString key, QVariant value);
// Writes keys of group together, the same way: one replacement of the file
// (a kill leaves the old file or the new one, never one key without the
// others).
int WriteIniValues(const QString& iniPath, const QString& group, const QList<QPair<QString, QVariant>>& values);
// Marks the INI hidden and system again (as a read leaves it).
bool HideIniFile(const QString& iniPath);
// Reads another program's INI and leaves its attributes as they are.
QVariant ReadForeignIniValue(const QString& iniPath, const QString& group, const QString& key);

// The per-user value store (HKEY_CURRENT_USER\Software\QuorlSafe)
std::string ReadRegValue(std::string valueName);
bool WriteRegValue(std::string valueName, std::string value);

// Files and volumes
QString GetFileTypeName(QString path);
bool MakeDirPath(QString path);
bool IsFileExist(QString path);
bool IsNotDirectory(QString path);
// Kept because the design names them: the program's own listings do not
// use them, and only tests call them.
QStringList GetFiles(QString dir);
QStringList GetSubDirs(QString dir);
QStringList GetDirEntries(QString dir);
quint64 GetDiskFreeSpace(const QString& directory);

} // namespace Function

bool DeleteFileOrFolder2(QString path);
// The same for name in the folder open as dirfd: the entry is looked up, its
// attributes cleared and it is removed relative to that descriptor, so that
// nothing above it is looked up again. False for a name that holds a "/",
// is "." or "..", or is not there.
bool DeleteFileOrFolderAt(int dirfd, const QString& name);
