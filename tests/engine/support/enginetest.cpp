/*
 * Shared helpers for engine and worker tests: deterministic random data, a throwaway folder, one
 * processContainerJob run with progress recording, building and opening containers, a
 * file-operations table that fails on request, and capture of a descriptor's output. runConversion
 * is the central path: it fills a CryptJob from JobOptions, routes both progress callbacks into a
 * ConversionRun and returns its result. makeContainer and openContainer go through runConversion
 * on files in a fresh folder. FaultyFiles wraps realCryptFileOps and injects errors as its
 * FaultPlan says, keeping per-descriptor byte counts under a mutex.
 */
#include "tests/engine/support/enginetest.h"

#include "engine/cryptfileops.h"
#include "platform/partialfile.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The count is chosen at compile time, returning the sanitized one when QUORL_SANITIZED_BUILD is
// defined.
int scaledCount(int normal, int sanitized)
{
#ifdef QUORL_SANITIZED_BUILD
    Q_UNUSED(normal);
    return sanitized;
#else
    Q_UNUSED(sanitized);
    return normal;
#endif
}

// The same size and seed always give the same bytes, so failures can be reproduced; each byte is
// drawn uniformly from 0 to 255.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char& c : data)
        c = static_cast<char>(rng.bounded(256));
    return data;
}

QByteArray TestFolder::nativePath(const QString& name) const
{
    return QFile::encodeName(path(name));
}

bool TestFolder::write(const QString& name, const QByteArray& data) const
{
    QFile file(path(name));
    // Returns false if opening fails or the write is short; Truncate drops any earlier content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray TestFolder::read(const QString& name) const
{
    QFile file(path(name));
    // A file that cannot be opened gives a null array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestFolder::exists(const QString& name) const
{
    return QFileInfo::exists(path(name));
}

QMap<QString, QByteArray> TestFolder::snapshot() const
{
    QMap<QString, QByteArray> files;
    // Hidden and System also list dot-files, FIFOs and broken symlinks, so any leftover or special
    // entry shows up when snapshots are compared.
    const QStringList names = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        files.insert(name, read(name));
    return files;
}

namespace {

// Context object for the per-call progress callback. It records each percent into the run and
// forwards it, together with the job, to options.onProgress when that is set.
class ProgressRecorder : public QObject
{
public:
    ConversionRun* run = nullptr;
    CryptJob* job = nullptr;
    const JobOptions* options = nullptr;

    static void progress(int percent, QObject* context)
    {
        auto* self = static_cast<ProgressRecorder*>(context);
        self->run->percents.push_back(percent);
        if (self->options->onProgress)
            self->options->onProgress(percent, self->job);
    }
};

// progressFn has no context: each thread records into its own run.
thread_local ConversionRun* t_run = nullptr;

// Serves as job.progressFn: appends to the current thread's run while one is active and returns
// the percent unchanged.
int recordJobPercent(int percent)
{
    if (t_run)
        t_run->jobPercents.push_back(percent);
    return percent;
}

} // namespace

ConversionRun runConversion(const QByteArray& source, const QByteArray& dest, const JobOptions& options)
{
    ConversionRun run;
    // These local copies keep the char pointers stored in job valid for the whole
    // processContainerJob call.
    QByteArray password = options.password;
    QByteArray src = source;
    QByteArray dst = dest;
    CryptJob job;
    job.cipherId = options.cipherId;
    job.operation = options.operation;
    job.password = password.data();
    job.sourcePath = src.data();
    job.destPath = dst.data();
    job.progressOn = options.progressOn ? 1 : 0;
    job.progressFn = recordJobPercent;
    job.fileOps = options.fileOps;
    job.cancel = options.cancelBefore;
    ProgressRecorder recorder;
    recorder.run = &run;
    recorder.job = &job;
    recorder.options = &options;
    // t_run is set only around the call, so later progressFn calls on this thread record nothing.
    t_run = &run;
    // A negative length means the real byte count; a sourceLength of 3 passes 3 even when src is
    // longer.
    const int sourceLength = options.sourceLength < 0 ? src.size() : options.sourceLength;
    const int destLength = options.destLength < 0 ? dst.size() : options.destLength;
    run.result = processContainerJob(&job, sourceLength, destLength, ProgressRecorder::progress, &recorder);
    t_run = nullptr;
    run.lastPercent = job.lastPercent;
    return run;
}

namespace {

// The output of one conversion of input in a folder of its own, or a null
// array when it fails.
QByteArray convertBytes(const QByteArray& input, int operation, int cipherId, const QByteArray& password)
{
    TestFolder folder;
    if (!folder.write(QStringLiteral("in"), input))
        return QByteArray();
    JobOptions options;
    options.operation = operation;
    options.cipherId = cipherId;
    options.password = password;
    if (runConversion(folder.nativePath(QStringLiteral("in")), folder.nativePath(QStringLiteral("out")), options).result
        != CRYPT_OK)
        return QByteArray();
    const QByteArray output = folder.read(QStringLiteral("out"));
    // A null read becomes an empty but non-null array, so a successful empty output is not
    // mistaken for failure, which returns null.
    return output.isNull() ? QByteArray("") : output;
}

} // namespace

QByteArray makeContainer(const QByteArray& plain, int cipherId, const QByteArray& password)
{
    return convertBytes(plain, QRLP_ENCRYPT, cipherId, password);
}

QByteArray openContainer(const QByteArray& container, const QByteArray& password)
{
    return convertBytes(container, QRLP_DECRYPT, 0, password);
}

FaultyFiles::FaultyFiles(const FaultPlan& plan)
    : m_plan(plan)
    , m_ops{this, openRead, createOutput, read, write, commitOutput, close, remove, clearAttributes}
{
}

// Grants at most what remains of the per-descriptor limit, and a negative limit means no cap. With
// limit 1000, 900 bytes already moved and 4096 wanted, it gives 100, and the next call gets 0.
qint64 FaultyFiles::take(int fd, qint64 wanted, qint64 limit)
{
    QMutexLocker lock(&m_mutex);
    qint64& done = m_transferred[fd];
    const qint64 allowed = limit < 0 ? wanted : qBound<qint64>(0, limit - done, wanted);
    done += allowed;
    return allowed;
}

// Resets the count for a freshly opened descriptor; failed opens pass their negative value through
// unchanged.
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
    // A nonzero openReadErrno fails every open with that errno; otherwise the real open runs and
    // its descriptor starts a fresh count.
    if (self(context)->m_plan.openReadErrno) {
        errno = self(context)->m_plan.openReadErrno;
        return -1;
    }
    return self(context)->opened(realCryptFileOps()->openRead(nullptr, path));
}

int FaultyFiles::createOutput(void* context, const char* destPath, mode_t mode, std::string& partialPath)
{
    if (self(context)->m_plan.createOutputErrno) {
        errno = self(context)->m_plan.createOutputErrno;
        return -1;
    }
    return self(context)->opened(realCryptFileOps()->createOutput(nullptr, destPath, mode, partialPath));
}

ssize_t FaultyFiles::read(void* context, int fd, void* buffer, size_t size)
{
    const qint64 allowed = self(context)->take(fd, static_cast<qint64>(size), self(context)->m_plan.readLimit);
    // A zero allowance for a non-empty read becomes EIO, while a partial allowance passes a
    // smaller size to the real read and so yields a short read.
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
    // discardWrites reports the bytes as written without touching the file.
    if (self(context)->m_plan.discardWrites)
        return static_cast<ssize_t>(allowed);
    return realCryptFileOps()->write(nullptr, fd, buffer, static_cast<size_t>(allowed));
}

int FaultyFiles::commitOutput(void* context, int fd, const std::string& partialPath, const char* destPath)
{
    // commitErrno closes the descriptor and fails without renaming, so the partial file is left
    // for the caller to handle.
    if (self(context)->m_plan.commitErrno) {
        ::close(fd);
        errno = self(context)->m_plan.commitErrno;
        return -1;
    }
    // noSync closes the descriptor and renames through platform::renameNoReplace instead of
    // calling the real commit.
    if (self(context)->m_plan.noSync) {
        ::close(fd);
        return platform::renameNoReplace(partialPath, destPath);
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
    // With removeFailures at 0 every remove fails; otherwise only the first removeFailures calls
    // fail, so with 2 the third call reaches the real remove. The atomic fetch_add keeps the count
    // right across threads.
    if (files->m_plan.removeErrno
        && (files->m_plan.removeFailures == 0 || files->m_removeFailures.fetch_add(1) < files->m_plan.removeFailures)) {
        errno = files->m_plan.removeErrno;
        return -1;
    }
    return realCryptFileOps()->remove(nullptr, path);
}

int FaultyFiles::clearAttributes(void* context, const char* path)
{
    // Counts calls so tests can check whether attributes were cleared.
    self(context)->m_clearCalls.fetch_add(1);
    return realCryptFileOps()->clearAttributes(nullptr, path);
}

OutputCapture::OutputCapture(int fd)
    : m_fd(fd)
{
    // Flushes stdio buffers first so that earlier output still goes to the original target.
    std::fflush(nullptr);
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/capture-XXXXXX";
    m_file = ::mkstemp(templ.data());
    if (m_file < 0)
        return;
    ::unlink(templ.constData());
    // The original descriptor is saved for restoring, and dup2 then sends everything written to fd
    // into the file.
    m_saved = ::dup(fd);
    ::dup2(m_file, fd);
}

OutputCapture::~OutputCapture()
{
    // Restores fd only if text() has not already done so.
    if (m_saved >= 0) {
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
    // Restores fd first, so capture ends at the first text() call and later output goes to the
    // original target.
    if (m_saved >= 0) {
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }
    QByteArray data;
    if (m_file < 0)
        return data;
    ::lseek(m_file, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(m_file, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<int>(n));
    return data;
}
