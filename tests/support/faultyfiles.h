#pragma once
// A conversion's file table for tests: the real files, except where a plan
// breaks a step, and an output that can be held until the test lets it go.
#include "engine/cryptfileops.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <string>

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
    explicit FaultyFiles(const FaultPlan& plan = {});
    FaultyFiles(const FaultyFiles&) = delete;
    FaultyFiles& operator=(const FaultyFiles&) = delete;
    const CryptFileOps* ops() const { return &m_ops; }
    int clearAttributeCalls() const { return m_clearCalls.load(); }

    // From now on, creating an output whose final path contains marker waits
    // until release().
    void holdOutputOf(const QByteArray& marker);
    // True once a conversion waits at the hold.
    bool waitUntilHeld(int timeoutMs);
    void release();

private:
    static FaultyFiles* self(void* context) { return static_cast<FaultyFiles*>(context); }
    static int openRead(void* context, const char* path);
    static int reopenRead(void* context, int fd);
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
    // Waits while the output of destPath is held.
    void passHold(const char* destPath);

    FaultPlan m_plan;
    CryptFileOps m_ops;
    QMutex m_mutex;
    QHash<int, qint64> m_transferred;
    std::atomic<int> m_clearCalls {0};
    std::atomic<int> m_removeFailures {0};

    QMutex m_holdMutex;
    QWaitCondition m_holdChanged;
    QByteArray m_holdMarker;
    bool m_released = true;
    bool m_held = false;
};
