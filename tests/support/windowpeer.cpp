#include "platform/windowmessage.h"
#include "tests/support/windowpeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Waits up to 50 ms, so that the stop flag is seen soon.
bool readable(int fd)
{
    pollfd p {fd, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
}

} // namespace

WindowPeer::WindowPeer(const QString& windowTitle, Mode mode)
    : m_mode(mode)
    , m_path(platform::windowMessageSocketPath(windowTitle))
{
    if (m_path.isEmpty())
        return;
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).path());
    ::mkdir(folder.constData(), 0700);
    const QByteArray encoded = m_path.toUtf8();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (encoded.size() >= int(sizeof(address.sun_path)))
        return;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ::unlink(encoded.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_thread = std::thread([this] { run(); });
}

WindowPeer::~WindowPeer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.toUtf8().constData());
    }
}

QList<QByteArray> WindowPeer::frames() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

void WindowPeer::run()
{
    while (!m_stop) {
        if (m_mode == NoAccept || !readable(m_listenFd)) {
            if (m_mode == NoAccept)
                ::usleep(50 * 1000);
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void WindowPeer::serve(int fd)
{
    // Header: sender id (8), data id (8), byte count (4), then the bytes.
    QByteArray frame;
    qint64 expected = 20;
    while (!m_stop && frame.size() < expected) {
        if (!readable(fd))
            continue;
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, size_t(qMin<qint64>(sizeof buffer, expected - frame.size())), 0);
        if (n <= 0)
            return;
        frame.append(buffer, int(n));
        if (expected == 20 && frame.size() == 20) {
            quint32 count = 0;
            for (int i = 0; i < 4; ++i)
                count |= quint32(quint8(frame[16 + i])) << (8 * i);
            expected = 20 + qMin<quint32>(count, 4096);
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_frames.append(frame);
    }
    if (m_mode == Answer) {
        const char answer = 1;
        (void)::send(fd, &answer, 1, MSG_NOSIGNAL);
        return;
    }
    // Silent: keep the line open until the sender gives up.
    while (!m_stop) {
        if (!readable(fd))
            continue;
        char byte;
        if (::recv(fd, &byte, 1, 0) <= 0)
            return;
    }
}
