#pragma once
// Files and folders of a test: whole-file reads and writes, listings,
// snapshots, checksums, and a fresh folder below TMPDIR.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Writes data to path (its folder made first) and flushes it; false when any
// step failed.
bool writeFile(const QString& path, const QByteArray& data);
// The bytes of path; a null array when it cannot be read.
QByteArray readFile(const QString& path);
// Every entry of dir, hidden ones included, sorted; empty for a missing dir.
QStringList entryNames(const QString& dir);
// Every entry of dir, hidden ones included: a regular file with its bytes,
// anything else with none. Only regular files are opened, so a FIFO never
// holds it up.
QMap<QString, QByteArray> folderSnapshot(const QString& dir);
// The SHA-256 of path in hex, or "unreadable".
QByteArray fileChecksum(const QString& path);
// Free bytes of the volume holding path; 0 when it cannot be queried.
qint64 volumeFreeBytes(const QString& path);

// A fresh folder below TMPDIR.
class TestFolder
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QByteArray nativePath(const QString& name) const;
    bool write(const QString& name, const QByteArray& data) const { return writeFile(path(name), data); }
    QByteArray read(const QString& name) const { return readFile(path(name)); }
    bool exists(const QString& name) const;
    QMap<QString, QByteArray> snapshot() const { return folderSnapshot(path()); }

private:
    QTemporaryDir m_dir;
};
