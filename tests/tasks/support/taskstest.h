#pragma once
// Shared helpers of the task tests: files, folder listings, and a file table
// for the conversion that can hold it.
#include "engine/cryptfileops.h"
#include "tests/engine/support/enginetest.h" // randomBytes, scaledCount

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

// The variables a TestEnv points at its folders. Restored after each test:
// with TMPDIR naming a removed folder, the next temporary folder would be
// made in "/".
class SavedEnvironment
{
public:
    SavedEnvironment();
    void restore() const;

private:
    QList<QPair<QByteArray, QByteArray>> m_values;
};

bool writeBytes(const QString& path, const QByteArray& data);
QByteArray readBytes(const QString& path);
// Every entry of dir, hidden ones included, sorted; empty for a missing dir.
QStringList entryNames(const QString& dir);

// The real files, except that creating an output whose final path contains
// a marker waits until release().
class ConversionFiles
{
public:
    ConversionFiles();
    const CryptFileOps* ops() const { return &m_ops; }

    void holdOutputOf(const QByteArray& marker);
    // True once a conversion waits at the hold.
    bool waitUntilHeld(int timeoutMs);
    void release();

private:
    static ConversionFiles* self(void* context) { return static_cast<ConversionFiles*>(context); }
    static int createOutput(void* context, const char* destPath, mode_t mode, std::string& partialPath);

    CryptFileOps m_ops;
    QByteArray m_marker;
    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_released = true;
    bool m_held = false;
};
