#pragma once
// A folder in which nothing can be created, renamed or removed while the
// object lives: read-only for an ordinary user, immutable for root (whom
// permissions do not bind). The old state comes back with the object.
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString& folder)
        : m_path(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            struct stat st{};
            if (::stat(m_path.constData(), &st) == 0 && ::chmod(m_path.constData(), 0555) == 0) {
                m_mode = st.st_mode & 07777;
                m_done = ::access(m_path.constData(), W_OK) != 0;
                if (!m_done)
                    ::chmod(m_path.constData(), m_mode);
            }
            return;
        }
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            m_flags = flags;
            flags |= FS_IMMUTABLE_FL;
            m_done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~UnwritableFolder() { release(); }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool isUnwritable() const { return m_done; }

    void release()
    {
        if (!m_done)
            return;
        m_done = false;
        if (::geteuid() != 0) {
            ::chmod(m_path.constData(), m_mode);
            return;
        }
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::ioctl(fd, FS_IOC_SETFLAGS, &m_flags);
            ::close(fd);
        }
    }

private:
    QByteArray m_path;
    int m_flags = 0;
    mode_t m_mode = 0755;
    bool m_done = false;
};
