#pragma once
// Shared helpers of the engine tests: a temporary folder, conversions with
// their progress recorded, and a file table that injects faults.
#include "engine/conversion.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <vector>

// Iteration counts: the smaller one under the sanitizers.
int scaledCount(int normal, int sanitized);

QByteArray randomBytes(int size, quint32 seed);

// A fresh folder below TMPDIR.
class TestFolder
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QByteArray nativePath(const QString& name) const;
    bool write(const QString& name, const QByteArray& data) const;
    QByteArray read(const QString& name) const;
    bool exists(const QString& name) const;
    // Every entry of the folder, hidden ones included, with its bytes.
    QMap<QString, QByteArray> snapshot() const;

private:
    QTemporaryDir m_dir;
};

struct JobOptions
{
    int operation = QRLP_ENCRYPT;
    int cipherId = CIPHER_ALGO_AES256;
    QByteArray password = "correct horse";
    const CryptFileOps* fileOps = nullptr;
    bool progressOn = true;
    bool cancelBefore = false;
    // The lengths handed over with the paths; -1: their full lengths.
    int sourceLength = -1;
    int destLength = -1;
    // Called after each progress report, with the job (to cancel it).
    std::function<void(int percent, CryptJob* job)> onProgress;
};

struct ConversionRun
{
    int result = -1;
    std::vector<int> percents;    // the progress function's reports
    std::vector<int> jobPercents; // the job's progressFn calls
    int lastPercent = -1;
};

ConversionRun runConversion(const QByteArray& source, const QByteArray& dest, const JobOptions& options = {});

// The container of plain under cipherId and password.
QByteArray makeContainer(const QByteArray& plain, int cipherId, const QByteArray& password);
// The plain bytes of a container, or a null array when it does not decrypt.
QByteArray openContainer(const QByteArray& container, const QByteArray& password);

// What to break. Byte limits count per descriptor; -1 never.
struct FaultPlan
{
    int openReadErrno = 0;      // every openRead fails so
    int createOutputErrno = 0;  // createOutput fails so
    qint64 writeLimit = -1;     // output bytes after which writes fail with ENOSPC
    qint64 readLimit = -1;      // bytes per descriptor after which reads fail with EIO
    int commitErrno = 0;        // commitOutput closes and fails so (before the move)
    int removeErrno = 0;        // every remove fails so ...
    int removeFailures = 0;     // ... this many times (0 = always)
    bool discardWrites = false; // writes succeed without reaching the file
    bool noSync = false;        // commitOutput moves without the fsyncs (speed only)
};

// A file table that passes to the real files except where the plan says.
class FaultyFiles
{
public:
    explicit FaultyFiles(const FaultPlan& plan);
    const CryptFileOps* ops() const { return &m_ops; }
    int clearAttributeCalls() const { return m_clearCalls.load(); }

private:
    static FaultyFiles* self(void* context) { return static_cast<FaultyFiles*>(context); }
    static int openRead(void* context, const char* path);
    static int createOutput(void* context, const char* destPath, mode_t mode, std::string& partialPath);
    static ssize_t read(void* context, int fd, void* buffer, size_t size);
    static ssize_t write(void* context, int fd, const void* buffer, size_t size);
    static int commitOutput(void* context, int fd, const std::string& partialPath, const char* destPath);
    static int close(void* context, int fd);
    static int remove(void* context, const char* path);
    static int clearAttributes(void* context, const char* path);
    int opened(int fd);
    // Bytes allowed for fd of count wanted under limit; counts them.
    qint64 take(int fd, qint64 wanted, qint64 limit);

    FaultPlan m_plan;
    CryptFileOps m_ops;
    QMutex m_mutex;
    QHash<int, qint64> m_transferred;
    std::atomic<int> m_clearCalls{0};
    std::atomic<int> m_removeFailures{0};
};

// Collects what this process writes to stdout or stderr meanwhile.
class OutputCapture
{
public:
    explicit OutputCapture(int fd);
    ~OutputCapture();
    QByteArray text();

private:
    int m_fd;
    int m_saved = -1;
    int m_file = -1;
};
