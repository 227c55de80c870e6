#pragma once
// The one road to the INI's bytes: its folder opened once per access,
// without a link at the folder's name, and every step inside that
// descriptor.
#include "platform/fileio.h"

#include <QByteArray>
#include <QString>
#include <string>

namespace Function {
namespace configfile {

enum class Use { Yes, NoFolder, Refused, Unreadable };

// The folder of an INI path, open for one read or write.
class IniFolder
{
public:
    explicit IniFolder(const QString& iniPath);

    // Yes: the folder is open. NoFolder: it is not there. Refused: a link or
    // something else than a folder stands at its name; why() says so.
    Use use() const { return m_use; }
    const QString& why() const { return m_why; }
    int fd() const { return m_fd.get(); }

    // The INI's bytes (none yet: empty, Yes). Refused for a link, FIFO,
    // folder or anything else that is not a regular file, Unreadable when a
    // regular file cannot be read; why says so.
    Use read(QByteArray* bytes, QString* why) const;
    // A regular file stands at the INI's name.
    bool exists() const;
    // The INI replaced by bytes: a new file in this folder, synced, moved
    // over it, the folder synced. False with errno.
    bool replace(const QByteArray& bytes) const;

private:
    QString m_iniPath;
    std::string m_fileName;
    platform::FileDescriptor m_fd;
    Use m_use = Use::NoFolder;
    QString m_why;
};

} // namespace configfile
} // namespace Function
