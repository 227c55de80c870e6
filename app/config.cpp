#include "app/function.h"
#include "app/configfile_p.h"
#include "app/iniparse.h"
#include "platform/drive.h"
#include "platform/fdutil.h"
#include "platform/fileattr.h"
#include "platform/fileio.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace Function {
namespace {

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

bool setFileAttributes(const QString& path, std::uint32_t attrs)
{
    return platform::setAttributes(native(path), attrs);
}

QString kindOf(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("a file");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

// The same words from the folder's set-up and from every access through it.
QString folderRefusal(const QString& folder, const struct stat& st)
{
    return QStringLiteral("%1 not used: it is %2, not a real folder").arg(folder, kindOf(st));
}

// A start-up reads and writes a refused INI many times: say why once, until
// an access succeeds or the reason changes.
QMutex g_refusalMutex;
QString g_lastRefusal;

bool isNewRefusal(const QString& why)
{
    QMutexLocker lock(&g_refusalMutex);
    if (why == g_lastRefusal)
        return false;
    g_lastRefusal = why;
    return true;
}

void forgetRefusal()
{
    QMutexLocker lock(&g_refusalMutex);
    g_lastRefusal.clear();
}

} // namespace

namespace configfile {

Use configUse(const QString& iniPath, QString* why)
{
    const QString folder = QFileInfo(iniPath).absolutePath();
    struct stat st;
    if (!platform::lstatPath(native(folder).c_str(), st)) {
        *why = QStringLiteral("%1 not used: its folder does not exist").arg(iniPath);
        return Use::NoFolder;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = folderRefusal(folder, st);
        return Use::Refused;
    }
    if (!platform::lstatPath(native(iniPath).c_str(), st))
        return Use::Yes; // created by the first write
    if (S_ISREG(st.st_mode))
        return Use::Yes;
    *why = QStringLiteral("%1 not used: it is %2, not a regular file").arg(iniPath, kindOf(st));
    return Use::Refused;
}

OnDisk valuesOnDisk(const QString& iniPath, const QStringList& keyPaths, QVariantList* values)
{
    values->clear();
    for (int i = 0; i < keyPaths.size(); ++i)
        values->append(QVariant());
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0)
            QThread::msleep(20);
        platform::FileDescriptor fd = platform::openRegularFile(native(iniPath).c_str(), platform::FileAccess::Read,
                                                                platform::LinkRule::NoFollow);
        if (!fd) {
            if (errno == ENOENT)
                return OnDisk::Read;
            continue;
        }
        QFile source;
        if (!source.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            continue;
        fd.release(); // the file closes it now
        const QByteArray data = source.readAll();
        if (source.error() != QFileDevice::NoError)
            continue;
        for (int i = 0; i < keyPaths.size(); ++i)
            (*values)[i] = iniValueFromBytes(data, keyPaths[i]);
        return OnDisk::Read;
    }
    return OnDisk::Unknown;
}

int confirmOnDisk(const QString& iniPath, const QStringList& keyPaths, const QVariantList& expected)
{
    QVariantList stored;
    if (valuesOnDisk(iniPath, keyPaths, &stored) == OnDisk::Unknown) {
        qDebug().noquote() << iniPath << "could not be read back after a write";
        return 0;
    }
    for (int i = 0; i < keyPaths.size(); ++i) {
        const QVariant& want = expected[i];
        const QVariant& have = stored[i];
        if (want.isValid() ? !have.isValid() || have.toString() != want.toString() : have.isValid())
            return 1;
    }
    return 0;
}

void restoreFromDisk(QSettings& settings, const QString& iniPath, const QStringList& keyPaths)
{
    QVariantList values;
    if (valuesOnDisk(iniPath, keyPaths, &values) != OnDisk::Read)
        return;
    for (int i = 0; i < keyPaths.size(); ++i) {
        if (values[i].isValid())
            settings.setValue(keyPaths[i], values[i]);
        else
            settings.remove(keyPaths[i]);
    }
}

} // namespace configfile

using configfile::configUse;
using configfile::Use;

QString ConfigFolderPath()
{
    return platform::joinDrivePath(g_Disk, QStringLiteral("QuorlSafe.qs"));
}

QString ConfigFilePath()
{
    return platform::joinDrivePath(g_Disk, QStringLiteral("QuorlSafe.qs/QuorlSafe.ini"));
}

bool initConfigFile(QString folderPath)
{
    if (folderPath.isEmpty())
        return false;
    const std::uint32_t hiddenSystem = platform::ATTR_HIDDEN | platform::ATTR_SYSTEM;
    if (platform::createFolder(QFile::encodeName(folderPath).constData()))
        setFileAttributes(folderPath, hiddenSystem);
    struct stat st;
    if (platform::lstatPath(native(folderPath).c_str(), st) && !S_ISDIR(st.st_mode)) {
        // Not ours to mark: the INI inside it is refused as well.
        const QString why = folderRefusal(QFileInfo(folderPath).absoluteFilePath(), st);
        if (isNewRefusal(why))
            qDebug().noquote() << why;
        return true;
    }
    if (!setFileAttributes(folderPath, hiddenSystem)) {
        QThread::msleep(1000);
        const int retCode = setFileAttributes(folderPath, hiddenSystem) ? 1 : 0;
        const long errorCode = platform::lastAttributeError();
        std::fprintf(stderr, "%s:%d, Error:SetFileAttributes ini file failed, retCode = %d, ErrorCode=%ld!\n",
                     "Function::initConfigFile", 565, retCode, errorCode);
    }
    return true;
}

QVariant ReadForeignIniValue(const QString& iniPath, const QString& group, const QString& key)
{
    // Another program's file may be a link, but never something that blocks.
    struct stat st;
    if (platform::statPath(QFile::encodeName(iniPath).constData(), st) && !S_ISREG(st.st_mode)) {
        const QString why = QStringLiteral("%1 not read: it is not a regular file").arg(iniPath);
        if (isNewRefusal(why))
            qDebug().noquote() << why;
        return QVariant();
    }
    QSettings settings(iniPath, QSettings::IniFormat);
    return settings.value(QStringLiteral("%1/%2").arg(group, key));
}

QVariant ReadIniValue(QString iniPath, QString group, QString key, QVariant& value)
{
    QString why;
    const Use use = configUse(iniPath, &why);
    if (use != Use::Yes) {
        if (use == Use::Refused && isNewRefusal(why))
            qDebug().noquote() << why;
        value = QVariant();
        return value;
    }
    forgetRefusal();
    setFileAttributes(iniPath, platform::ATTR_HIDDEN | platform::ATTR_SYSTEM);
    QSettings settings(iniPath, QSettings::IniFormat);
    value = settings.value(QStringLiteral("%1/%2").arg(group, key));
    return value;
}

bool HideIniFile(const QString& iniPath)
{
    QString why;
    return configUse(iniPath, &why) == Use::Yes
        && setFileAttributes(iniPath, platform::ATTR_HIDDEN | platform::ATTR_SYSTEM);
}

int WriteIniValue(QString iniPath, QString group, QString key, QVariant value)
{
    QString why;
    if (configUse(iniPath, &why) != Use::Yes) {
        // The settings object would create the folders, or write through the link.
        if (isNewRefusal(why))
            qDebug().noquote() << why;
        return 1;
    }
    forgetRefusal();
    setFileAttributes(iniPath, platform::ATTR_NORMAL);
    const QString keyPath = QStringLiteral("%1/%2").arg(group, key);
    {
        QSettings settings(iniPath, QSettings::IniFormat);
        settings.beginGroup(group);
        settings.setValue(key, value);
        settings.endGroup();
        settings.sync();
        // A line that could not be parsed leaves a format error behind, though
        // the file was written; only an access error means it was not.
        if (settings.status() == QSettings::AccessError) {
            configfile::restoreFromDisk(settings, iniPath, {keyPath});
            return 1;
        }
    }
    // A lost write (a password above all) must not pass for a stored one.
    return configfile::confirmOnDisk(iniPath, {keyPath}, {value.isValid() ? value : QVariant(QString())});
}

} // namespace Function
