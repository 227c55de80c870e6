#pragma once
// Reads the bytes of an INI file as the framework's INI format writes them,
// without a settings object: those share one cache per path, which still
// shows a write that never reached the disk, and they open the file by its
// path, through a link or into a FIFO.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace Function {

// One "key=value" line: its section (empty for the general one), its key
// (a "\" in the file stands for "/") and the bytes after the "=".
struct IniEntry
{
    QString section;
    QString key;
    QByteArray raw;
};

// Every key line of data, in the file's order; comments and lines without
// "=" are left out, lines ending in a backslash joined to the next.
QList<IniEntry> iniEntriesFromBytes(const QByteArray& data);

// The value of the bytes after a "=": a text, a list of texts where the
// line holds several, an invalid value for "@Invalid()". Bytes outside the
// escapes stand for themselves (Latin-1), as the framework reads them.
QVariant iniValueFromRaw(const QByteArray& raw);

// The value of "group/key" in data (a key path without "/" is in the
// general section); an invalid value where the key is absent.
QVariant iniValueFromBytes(const QByteArray& data, const QString& keyPath);

} // namespace Function
