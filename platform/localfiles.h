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
QString localFileFromUrl(const QUrl& url);

// Every file entry the data offers, in order, one per URL: the local path,
// or an empty string for an entry that names no file here. Read from, in
// this order of preference: "text/uri-list", "x-special/gnome-copied-files",
// or the text's lines that begin with "file://" (any letter case).
QStringList fileEntriesFromMime(const QMimeData* mime);

// The local paths among those entries.
QStringList localFilesFromMime(const QMimeData* mime);

} // namespace platform
