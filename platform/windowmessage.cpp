/*
 * Delivers one framed message to another window through the Unix socket named after its title in
 * the runtime folder, then waits for a one-byte answer. windowMessageSocketPath turns the title
 * into a socket path, and sendWindowMessage connects without blocking, writes the whole frame and
 * reads the answer. Every wait goes through waitFor against one clock started at the call's entry,
 * so waitMs bounds the whole exchange. Fd closes the socket on every return path.
 */
#include "platform/windowmessage.h"
#include "platform/volume.h"

#include <QDebug>
#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// Owns one descriptor and closes it when destroyed; copying is deleted so it is never closed
// twice.
class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void appendLittleEndian(QByteArray& out, quint64 value, int bytes)
{
    // Lowest byte first: value 0x0102 with bytes 2 appends 0x02 then 0x01.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// Waits for events on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, const QElapsedTimer& clock, int waitMs)
{
    for (;;) {
        // The remaining time is worked out again on each pass, so retries after EINTR never
        // stretch the deadline.
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p {fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

QString windowMessageSocketPath(const QString& windowTitle)
{
    const QString folder = runtimeFolder();
    // Refusing "/", NUL, "." and ".." keeps the title a single file name inside the folder.
    if (folder.isEmpty() || windowTitle.isEmpty() || windowTitle.contains(QLatin1Char('/'))
        || windowTitle.contains(QChar(0)) || windowTitle == QLatin1String(".") || windowTitle == QLatin1String(".."))
        return QString();
    return folder + QStringLiteral("/QuorlSafe-windows/") + windowTitle;
}

WindowMessageResult sendWindowMessage(const QString& windowTitle, quint64 senderWindowId, quint64 dataId,
                                      const QByteArray& data, int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    const QString path = windowMessageSocketPath(windowTitle);
    if (path.isEmpty())
        return WindowMessageResult::NotFound;

    // The title is UTF-8 on every system here, whatever the locale says.
    const QByteArray encoded = path.toUtf8();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address is zeroed first, so a path shorter than sun_path keeps its terminating NUL; at
    // equal size it would have none.
    if (encoded.size() >= int(sizeof(address.sun_path))) {
        qDebug().noquote() << QStringLiteral("window message not sent: socket path of %1 bytes is longer than %2")
                                  .arg(encoded.size())
                                  .arg(sizeof(address.sun_path) - 1);
        return WindowMessageResult::PathTooLong;
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    // Non-blocking, so that connect, send and recv never wait past the deadline; they wait only in
    // waitFor.
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return WindowMessageResult::Failed;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // A full backlog: the window exists but does not take messages now.
        if (errno == EAGAIN || errno == EINPROGRESS)
            return WindowMessageResult::NoAnswer;
        return WindowMessageResult::NotFound;
    }

    QByteArray frame;
    appendLittleEndian(frame, senderWindowId, 8);
    appendLittleEndian(frame, dataId, 8);
    // Frame: 8-byte sender id, 8-byte data id and a 4-byte length, all little-endian, then the
    // data; 5 data bytes make a 25-byte frame.
    appendLittleEndian(frame, quint64(quint32(data.size())), 4);
    frame.append(data);

    qint64 sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(socket.get(), frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(socket.get(), POLLOUT, clock, waitMs))
                return WindowMessageResult::NoAnswer;
            continue;
        }
        return WindowMessageResult::Failed;
    }

    for (;;) {
        char answer = 0;
        const ssize_t n = ::recv(socket.get(), &answer, 1, 0);
        // Any single byte counts as the answer; its value is not looked at.
        if (n == 1)
            return WindowMessageResult::Delivered;
        // The peer closed without answering.
        if (n == 0)
            return WindowMessageResult::NoAnswer;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return WindowMessageResult::Failed;
        // Reached only for EAGAIN or EWOULDBLOCK: nothing has arrived yet, so it waits for input
        // within what is left of waitMs.
        if (!waitFor(socket.get(), POLLIN, clock, waitMs))
            return WindowMessageResult::NoAnswer;
    }
}

} // namespace platform
