#include "platform/localfiles.h"

#include <QMimeData>
#include <QUrl>

namespace platform {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnomeCopied = QStringLiteral("x-special/gnome-copied-files");

// Lines without their end, CRLF or LF alike, empty ones dropped.
QStringList lines(const QString& text)
{
    QStringList result;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            result << line;
    }
    return result;
}

QString entryFromText(const QString& line)
{
    return localFileFromUrl(QUrl(line, QUrl::TolerantMode));
}

QStringList fromUriList(const QByteArray& bytes)
{
    QStringList entries;
    for (const QString& line : lines(QString::fromUtf8(bytes))) {
        if (!line.startsWith(QLatin1Char('#')))
            entries << entryFromText(line);
    }
    return entries;
}

// "copy" or "cut", then one URL a line. A cut is taken as a copy: the
// original always stays where it is.
bool fromGnomeCopied(const QByteArray& bytes, QStringList& entries)
{
    QStringList all = lines(QString::fromUtf8(bytes));
    if (all.isEmpty() || (all.first() != QLatin1String("copy") && all.first() != QLatin1String("cut")))
        return false;
    all.removeFirst();
    for (const QString& line : all)
        entries << entryFromText(line);
    return true;
}

QStringList fromText(const QString& text)
{
    QStringList entries;
    for (const QString& line : lines(text)) {
        if (line.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            entries << entryFromText(line);
    }
    return entries;
}

} // namespace

QString localFileFromUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return QString();
    // "file://host/x" names a file on another machine, never "/host/x" here.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QString();
    const QString path = url.path(QUrl::FullyDecoded);
    // A NUL would cut the name short and name another file.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return QString();
    return path;
}

QStringList fileEntriesFromMime(const QMimeData* mime)
{
    if (!mime)
        return QStringList();
    if (mime->hasFormat(kUriList))
        return fromUriList(mime->data(kUriList));
    QStringList entries;
    if (mime->hasFormat(kGnomeCopied) && fromGnomeCopied(mime->data(kGnomeCopied), entries))
        return entries;
    if (mime->hasText())
        return fromText(mime->text());
    return QStringList();
}

QStringList localFilesFromMime(const QMimeData* mime)
{
    QStringList paths;
    for (const QString& entry : fileEntriesFromMime(mime)) {
        if (!entry.isEmpty())
            paths << entry;
    }
    return paths;
}

} // namespace platform
