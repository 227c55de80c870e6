#pragma once
// A folder in which nothing can be created, renamed or removed while the
// object lives: read-only for an ordinary user, immutable for root (whom
// permissions do not bind). The old state comes back with the object.
#include "tests/support/immutableflag.h"

#include <QFile>
#include <QString>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString& folder)
        : m_path(QFile::encodeName(folder))
    {
        if (::geteuid() == 0) {
            m_flag = std::make_unique<ImmutableFlag>(folder);
            m_done = m_flag->isSet();
            return;
        }
        struct stat st = {};
        if (::stat(m_path.constData(), &st) == 0 && ::chmod(m_path.constData(), 0555) == 0) {
            m_mode = st.st_mode & 07777;
            m_done = ::access(m_path.constData(), W_OK) != 0;
            if (!m_done)
                ::chmod(m_path.constData(), m_mode);
        }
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
        if (m_flag)
            m_flag->release();
        else
            ::chmod(m_path.constData(), m_mode);
    }

private:
    QByteArray m_path;
    std::unique_ptr<ImmutableFlag> m_flag; // root
    mode_t m_mode = 0755;                  // an ordinary user
    bool m_done = false;
};
