#pragma once
// Reads the bytes of an INI file as the framework's INI format reads them,
// without a settings object: those share one cache per path, which still
// shows a write that never reached the disk, and they open the file by its
// path, through a link or into a FIFO.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Function {

// One "key=value" line as the framework takes it.
struct IniEntry
{
    QString prefix;    // its section's name and "/" (empty for the general section)
    QString key;       // the full key: the prefix, then the key ("\" in the file stands for "/")
    QByteArray rawKey; // the key's bytes in the file
    QByteArray raw;    // the value's bytes, from after the "=" to the line's end
    QVariant value;
};

struct IniFile
{
    // A UTF-8 byte order mark opened the file: bytes outside the escapes of
    // a value are UTF-8 then, else each stands for itself (Latin-1).
    bool utf8 = false;
    // Every key line, section by section in the order of their names, each
    // section's lines in the file's order (a section written twice is one):
    // of two lines of one key the later wins.
    QList<IniEntry> entries;
};

IniFile iniFileFromBytes(const QByteArray& data);

// The texts of the bytes after a "=", before the framework's "@" types are
// read: several where the line is a list.
struct IniTexts
{
    bool isList = false;
    QStringList texts;
    bool operator==(const IniTexts& other) const { return isList == other.isList && texts == other.texts; }
};

IniTexts iniTextsFromRaw(const QByteArray& raw, bool utf8);

// The value of those texts: a text, a list, an invalid value for
// "@Invalid()", and the framework's typed values ("@ByteArray(...)",
// "@Variant(...)" and the like) as it reads them.
QVariant iniValueFromTexts(const IniTexts& texts);

// The value of "group/key" in data (a key path without "/" is in the
// general section); an invalid value where the key is absent.
QVariant iniValueFromBytes(const QByteArray& data, const QString& keyPath);

} // namespace Function
