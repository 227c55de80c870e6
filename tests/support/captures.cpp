/*
 * Captures what the process writes while a test runs. OutputCapture points a file descriptor at an
 * unlinked temporary file, and text() restores the descriptor and reads the file back.
 * MessageCapture installs a Qt message handler that appends each message to a mutex-guarded list
 * before passing it on to the previous handler. The list and the saved handler are process-wide,
 * shared by every MessageCapture.
 */
#include "tests/support/captures.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cstdio>
#include <cstdlib>

OutputCapture::OutputCapture(int fd)
    : m_fd(fd)
{
    // Flushes stdio buffers first, so output written before the capture reaches the real
    // descriptor and not the file.
    std::fflush(nullptr);
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/capture-XXXXXX";
    // On failure nothing is redirected: m_saved stays -1 and text() returns an empty array.
    m_file = ::mkstemp(templ.data());
    if (m_file < 0)
        return;
    ::unlink(templ.constData());
    // Keeps the original descriptor so text() or the destructor can put it back.
    m_saved = ::dup(fd);
    ::dup2(m_file, fd);
}

OutputCapture::~OutputCapture()
{
    if (m_saved >= 0) {
        // Restores the descriptor only if text() has not already done so.
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }
    if (m_file >= 0)
        ::close(m_file);
}

QByteArray OutputCapture::text()
{
    std::fflush(nullptr);
    if (m_saved >= 0) {
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        // Marks the descriptor restored, so the destructor and later calls to text() do not
        // restore it again.
        m_saved = -1;
    }
    QByteArray data;
    if (m_file < 0)
        return data;
    ::lseek(m_file, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    // The read starts at offset 0 because the redirected descriptor shares the file's offset,
    // which the writes left at the end.
    while ((n = ::read(m_file, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<int>(n));
    return data;
}

namespace {

QMutex g_messageMutex;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&g_messageMutex);
        g_messages.append(text);
    }
    // Forwards outside the lock, so the previous handler never runs while the mutex is held.
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

MessageCapture::MessageCapture()
{
    QMutexLocker lock(&g_messageMutex);
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(g_previousHandler);
    QMutexLocker lock(&g_messageMutex);
    g_previousHandler = nullptr;
    g_messages.clear();
}

QStringList MessageCapture::lines() const
{
    QMutexLocker lock(&g_messageMutex);
    return g_messages;
}

QStringList MessageCapture::linesWith(const QString& text, Qt::CaseSensitivity cs) const
{
    // Keeps the lines containing text as a substring.
    return lines().filter(text, cs);
}

void MessageCapture::clear()
{
    QMutexLocker lock(&g_messageMutex);
    g_messages.clear();
}
