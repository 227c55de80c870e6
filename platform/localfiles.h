#pragma once
// Files offered by a drop or by the clipboard, as this platform's file
// managers fill them.
#include <QString>
#include <QStringList>

class QMimeData;
class QUrl;

namespace platform {

// The local path a file URL names, or an empty string: another scheme, a
// host other than none or "localhost", a relative path, or a NUL inside.
// Escapes that are no UTF-8 are the name's own bytes: the path is their
// reading in the local encoding where that gives the same bytes back; where
// it cannot, the entry is the URL itself (isUnreadableName).
QString localFileFromUrl(const QUrl& url);

// Whether entry names a file whose name this process cannot read as text.
bool isUnreadableName(const QString& entry);

// Every file entry the data offers, in order, one per URL: the local path,
// or an empty string for an entry that names no file here. Read from, in
// this order of preference: "text/uri-list", "x-special/gnome-copied-files",
// or the text's lines that begin with "file://" (any letter case).
QStringList fileEntriesFromMime(const QMimeData* mime);

// The entries that name a file on this machine, also those whose name
// cannot be used (a NUL inside: an empty entry; isUnreadableName): what a
// paste offers, each refused later with its own box.
QStringList localFilesFromMime(const QMimeData* mime);

} // namespace platform
