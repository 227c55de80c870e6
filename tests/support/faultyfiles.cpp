/*
 * Builds a crypt file table whose context is this object, so each static entry reads the plan and
 * either fails with the planned errno or passes on to realCryptFileOps with a null context. Read
 * and write byte limits are counted per descriptor under m_mutex and reset when a descriptor
 * number is opened again. A second mutex and wait condition hold createOutput for a matching path:
 * holdOutputOf arms it, the converting thread blocks in passHold, waitUntilHeld sees it arrive,
 * and release lets it go.
 */
#include "tests/support/faultyfiles.h"

#include "platform/partialfile.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <unistd.h>

FaultyFiles::FaultyFiles(const FaultPlan& plan)
    : m_plan(plan)
    , m_ops {this, openRead, createOutput, read, write, commitOutput, close, remove, clearAttributes}
{
    m_ops.reopenRead = reopenRead;
}

void FaultyFiles::holdOutputOf(const QByteArray& marker)
{
    QMutexLocker lock(&m_holdMutex);
    m_holdMarker = marker;
    m_released = false;
    m_held = false;
}

bool FaultyFiles::waitUntilHeld(int timeoutMs)
{
    QMutexLocker lock(&m_holdMutex);
    while (!m_held) {
        // Each wait gets the full timeout afresh; on timeout the flag is read again, so a hold
        // that arrived just then still counts.
        if (!m_holdChanged.wait(&m_holdMutex, static_cast<unsigned long>(timeoutMs)))
            return m_held;
    }
    return true;
}

void FaultyFiles::release()
{
    QMutexLocker lock(&m_holdMutex);
    m_released = true;
    m_holdChanged.wakeAll();
}

void FaultyFiles::passHold(const char* destPath)
{
    QMutexLocker lock(&m_holdMutex);
    // With no marker, or a path without it, creation goes straight on; strstr matches the marker
    // anywhere in the path.
    if (m_holdMarker.isEmpty() || !std::strstr(destPath, m_holdMarker.constData()))
        return;
    m_held = true;
    m_holdChanged.wakeAll();
    // Blocks, with the mutex given up during each wait, until release() sets m_released, which
    // holdOutputOf cleared beforehand.
    while (!m_released)
        m_holdChanged.wait(&m_holdMutex);
}

qint64 FaultyFiles::take(int fd, qint64 wanted, qint64 limit)
{
    QMutexLocker lock(&m_mutex);
    qint64& done = m_transferred[fd];
    // A negative limit allows all that is wanted but still counts it; otherwise, with limit 100,
    // 80 done and 50 wanted, 20 are allowed, and the next call gets 0.
    const qint64 allowed = limit < 0 ? wanted : qBound<qint64>(0, limit - done, wanted);
    done += allowed;
    return allowed;
}

int FaultyFiles::opened(int fd)
{
    if (fd >= 0) {
        QMutexLocker lock(&m_mutex);
        m_transferred.remove(fd); // a reused number starts from zero
    }
    return fd;
}

int FaultyFiles::openRead(void* context, const char* path)
{
    if (self(context)->m_plan.openReadErrno) {
        errno = self(context)->m_plan.openReadErrno;
        return -1;
    }
    return self(context)->opened(realCryptFileOps()->openRead(nullptr, path));
}

int FaultyFiles::reopenRead(void* context, int fd)
{
    return self(context)->opened(realCryptFileOps()->reopenRead(nullptr, fd));
}

int FaultyFiles::createOutput(void* context, const char* destPath, mode_t mode, std::string& partialPath)
{
    self(context)->passHold(destPath);
    if (self(context)->m_plan.createOutputErrno) {
        errno = self(context)->m_plan.createOutputErrno;
        return -1;
    }
    return self(context)->opened(realCryptFileOps()->createOutput(nullptr, destPath, mode, partialPath));
}

ssize_t FaultyFiles::read(void* context, int fd, void* buffer, size_t size)
{
    const qint64 allowed = self(context)->take(fd, static_cast<qint64>(size), self(context)->m_plan.readLimit);
    // A nonzero request with no allowance left becomes an I/O error; a zero-size request still
    // reaches the real read.
    if (size > 0 && allowed == 0) {
        errno = EIO;
        return -1;
    }
    return realCryptFileOps()->read(nullptr, fd, buffer, static_cast<size_t>(allowed));
}

ssize_t FaultyFiles::write(void* context, int fd, const void* buffer, size_t size)
{
    const qint64 allowed = self(context)->take(fd, static_cast<qint64>(size), self(context)->m_plan.writeLimit);
    if (size > 0 && allowed == 0) {
        errno = ENOSPC;
        return -1;
    }
    // Discarded writes still count against writeLimit and report the allowed count as written.
    if (self(context)->m_plan.discardWrites)
        return static_cast<ssize_t>(allowed);
    return realCryptFileOps()->write(nullptr, fd, buffer, static_cast<size_t>(allowed));
}

int FaultyFiles::commitOutput(void* context, int fd, const std::string& partialPath, const char* destPath)
{
    if (self(context)->m_plan.commitErrno) {
        ::close(fd);
        errno = self(context)->m_plan.commitErrno;
        return -1;
    }
    if (self(context)->m_plan.noSync) {
        ::close(fd);
        // Skips the real commit's syncing: closes, then renames without replacing and returns the
        // rename's result.
        return platform::renameNoReplace(partialPath.c_str(), destPath);
    }
    return realCryptFileOps()->commitOutput(nullptr, fd, partialPath, destPath);
}

int FaultyFiles::close(void*, int fd)
{
    return realCryptFileOps()->close(nullptr, fd);
}

int FaultyFiles::remove(void* context, const char* path)
{
    FaultyFiles* files = self(context);
    if (files->m_plan.removeErrno
        && (files->m_plan.removeFailures == 0 || files->m_removeFailures.fetch_add(1) < files->m_plan.removeFailures)) {
        errno = files->m_plan.removeErrno;
        return -1;
    }
    return realCryptFileOps()->remove(nullptr, path);
}

int FaultyFiles::clearAttributes(void* context, const char* path)
{
    // Counted before the real call, so failed calls count too.
    self(context)->m_clearCalls.fetch_add(1);
    return realCryptFileOps()->clearAttributes(nullptr, path);
}
