#include "app/function.h"
#include "app/configfile_p.h"
#include "app/iniparse.h"
#include "app/iniwrite.h"
#include "platform/drive.h"
#include "platform/fdutil.h"
#include "platform/fileattr.h"
#include "platform/fileio.h"
#include "platform/folderfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace Function {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool setFileAttributes(const QString& path, std::uint32_t attrs)
{
    return platform::setAttributes(native(path).constData(), attrs);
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

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

void reportRefusal(const QString& why)
{
    if (isNewRefusal(why))
        qDebug().noquote() << why;
}

QString keyPathOf(const QString& group, const QString& key)
{
    return QStringLiteral("%1/%2").arg(group, key);
}

// After a replacement: 0 when every key holds its value on the disk (an
// invalid value: the key is absent), 1 when one does not. A read-back that
// cannot run proves nothing either way: 0, with one diagnostic line.
int confirmOnDisk(const configfile::IniFolder& folder, const QString& iniPath, const QString& group,
                  const QList<QPair<QString, QVariant>>& values)
{
    constexpr int kTries = 3;
    QByteArray bytes;
    bool read = false;
    for (int attempt = 0; attempt < kTries && !read; ++attempt) {
        if (attempt > 0)
            QThread::msleep(20);
        QString why;
        read = folder.read(&bytes, &why) == configfile::Use::Yes;
    }
    if (!read) {
        qDebug().noquote() << iniPath << "could not be read back after a write";
        return 0;
    }
    for (const auto& value : values) {
        const QVariant have = iniValueFromBytes(bytes, keyPathOf(group, value.first));
        const QVariant& want = value.second;
        if (want.isValid() ? !have.isValid() || have.toString() != want.toString() : have.isValid())
            return 1;
    }
    return 0;
}

// The program's writers of an INI take turns here; the drive lock keeps
// other programs away. Nothing on the drive, which anyone who can read it
// could lock, is waited for.
QMutex g_writeTurns;

// The one writer of an INI: read, changed, replaced whole, read back.
int writeIniKeys(const QString& iniPath, const QString& group, const QList<QPair<QString, QVariant>>& values)
{
    const configfile::IniFolder folder(iniPath);
    if (folder.use() != configfile::Use::Yes) {
        reportRefusal(folder.why());
        return 1;
    }
    const QMutexLocker turn(&g_writeTurns);
    QByteArray old;
    QString why;
    if (folder.read(&old, &why) != configfile::Use::Yes) {
        // What cannot be read cannot be kept: nothing is written over it.
        reportRefusal(why);
        return 1;
    }
    forgetRefusal();
    const QByteArray text = iniTextWith(old, group, values);
    // The file holds these bytes already: nothing to replace or sync.
    if (text == old && folder.exists()) {
        setFileAttributes(iniPath, platform::kAttrNormal);
        return 0;
    }
    if (!folder.replace(text)) {
        qDebug().noquote() << iniPath << "could not be written:" << errorText(errno);
        return 1;
    }
    setFileAttributes(iniPath, platform::kAttrNormal);
    // A lost write (a password above all) must not pass for a stored one.
    return confirmOnDisk(folder, iniPath, group, values);
}

} // namespace

namespace configfile {

IniFolder::IniFolder(const QString& iniPath)
    : m_iniPath(iniPath)
{
    const QFileInfo file(iniPath);
    const QString folderPath = file.absolutePath();
    const QFileInfo folderInfo(folderPath);
    m_fileName = native(file.fileName()).toStdString();
    m_fd = platform::openFolderAt(native(folderInfo.absolutePath()).constData(),
                                  native(folderInfo.fileName()).constData());
    if (m_fd) {
        m_use = Use::Yes;
        return;
    }
    struct stat st;
    if (errno == ENOENT || !platform::lstatPath(native(folderPath).constData(), st)) {
        m_use = Use::NoFolder;
        m_why = QStringLiteral("%1 not used: its folder does not exist").arg(iniPath);
        return;
    }
    m_use = Use::Refused;
    m_why = S_ISDIR(st.st_mode)
        ? QStringLiteral("%1 not used: its folder cannot be opened (%2)").arg(iniPath, errorText(errno))
        : folderRefusal(folderPath, st);
}

Use IniFolder::read(QByteArray* bytes, QString* why) const
{
    bytes->clear();
    std::string data;
    if (platform::readFileAt(fd(), m_fileName.c_str(), data)) {
        *bytes = QByteArray(data.data(), int(data.size()));
        return Use::Yes;
    }
    const int error = errno;
    if (error == ENOENT)
        return Use::Yes; // made by the first write
    struct stat st;
    if (platform::statEntryAt(fd(), m_fileName.c_str(), st) && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 not used: it is %2, not a regular file").arg(m_iniPath, kindOf(st));
        return Use::Refused;
    }
    *why = QStringLiteral("%1 could not be read (%2)").arg(m_iniPath, errorText(error));
    return Use::Unreadable;
}

bool IniFolder::exists() const
{
    struct stat st;
    return platform::statEntryAt(fd(), m_fileName.c_str(), st) && S_ISREG(st.st_mode);
}

bool IniFolder::replace(const QByteArray& bytes) const
{
    return platform::replaceFileAt(fd(), m_fileName.c_str(), bytes.constData(), size_t(bytes.size()));
}

} // namespace configfile

using configfile::IniFolder;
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
    const std::uint32_t hiddenSystem = platform::kAttrHidden | platform::kAttrSystem;
    const QFileInfo folder(folderPath);
    bool synced = false;
    if (platform::createFolderAt(native(folder.absolutePath()).constData(), native(folder.fileName()).constData(),
                                 &synced)) {
        // A power cut must not undo the folder beside what is stored in it.
        if (!synced)
            qDebug().noquote() << folder.absoluteFilePath() << "was made but could not be synced to the drive";
        setFileAttributes(folderPath, hiddenSystem);
    }
    struct stat st;
    if (platform::lstatPath(native(folderPath).constData(), st) && !S_ISDIR(st.st_mode)) {
        // Not ours to mark: the INI inside it is refused as well.
        reportRefusal(folderRefusal(folder.absoluteFilePath(), st));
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
    platform::FileDescriptor fd = platform::openRegularFile(native(iniPath).constData(), platform::FileAccess::Read,
                                                            platform::LinkRule::Follow, &st);
    if (!fd) {
        if (errno != ENOENT)
            reportRefusal(QStringLiteral("%1 not read: it is not a regular file").arg(iniPath));
        return QVariant();
    }
    QFile source;
    if (!source.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QVariant();
    fd.release(); // the file closes it now
    return iniValueFromBytes(source.readAll(), keyPathOf(group, key));
}

QVariant ReadIniValue(QString iniPath, QString group, QString key, QVariant& value)
{
    value = QVariant();
    const IniFolder folder(iniPath);
    if (folder.use() != Use::Yes) {
        if (folder.use() == Use::Refused)
            reportRefusal(folder.why());
        return value;
    }
    QByteArray bytes;
    QString why;
    if (folder.read(&bytes, &why) != Use::Yes) {
        reportRefusal(why);
        return value;
    }
    forgetRefusal();
    setFileAttributes(iniPath, platform::kAttrHidden | platform::kAttrSystem);
    value = iniValueFromBytes(bytes, keyPathOf(group, key));
    return value;
}

bool HideIniFile(const QString& iniPath)
{
    const IniFolder folder(iniPath);
    struct stat st;
    return folder.use() == Use::Yes
        && platform::statEntryAt(folder.fd(), native(QFileInfo(iniPath).fileName()).constData(), st)
        && S_ISREG(st.st_mode) && setFileAttributes(iniPath, platform::kAttrHidden | platform::kAttrSystem);
}

int WriteIniValue(QString iniPath, QString group, QString key, QVariant value)
{
    return writeIniKeys(iniPath, group, {{key, value}});
}

int WriteIniValues(const QString& iniPath, const QString& group, const QList<QPair<QString, QVariant>>& values)
{
    return writeIniKeys(iniPath, group, values);
}

} // namespace Function
