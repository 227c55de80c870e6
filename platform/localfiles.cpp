#include "platform/localfiles.h"

#include <QFile>
#include <QMimeData>
#include <QTextCodec>
#include <QUrl>

namespace platform {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnomeCopied = QStringLiteral("x-special/gnome-copied-files");

bool isUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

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

// The local path of a file URL, as localFileFromUrl; namesFileHere tells
// whether the URL names a file on this machine at all, whether or not its
// name can be used.
QString pathOfUrl(const QUrl& url, bool& namesFileHere)
{
    namesFileHere = false;
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return QString();
    // "file://host/x" names a file on another machine, never "/host/x" here.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QString();
    // The escapes stand for the name's bytes, in whatever encoding the name
    // was given.
    const QString encoded = url.path(QUrl::FullyEncoded);
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toLatin1());
    if (!bytes.startsWith('/'))
        return QString();
    namesFileHere = true;
    // A NUL would cut the name short and name another file.
    if (bytes.contains('\0'))
        return QString();
    if (isUtf8(bytes))
        return QString::fromUtf8(bytes);
    // A legacy name (GBK, Latin-1): taken where the local encoding gives
    // back these very bytes, else kept as its URL for the intake to refuse.
    const QString local = QFile::decodeName(bytes);
    if (QFile::encodeName(local) == bytes)
        return local;
    return QStringLiteral("file://") + encoded;
}

QUrl urlFromText(const QString& line)
{
    return QUrl(line, QUrl::TolerantMode);
}

QList<QUrl> fromUriList(const QByteArray& bytes)
{
    QList<QUrl> urls;
    for (const QString& line : lines(QString::fromUtf8(bytes))) {
        if (!line.startsWith(QLatin1Char('#')))
            urls << urlFromText(line);
    }
    return urls;
}

// "copy" or "cut", then one URL a line. A cut is taken as a copy: the
// original always stays where it is.
bool fromGnomeCopied(const QByteArray& bytes, QList<QUrl>& urls)
{
    QStringList all = lines(QString::fromUtf8(bytes));
    if (all.isEmpty() || (all.first() != QLatin1String("copy") && all.first() != QLatin1String("cut")))
        return false;
    all.removeFirst();
    for (const QString& line : all)
        urls << urlFromText(line);
    return true;
}

QList<QUrl> fromText(const QString& text)
{
    QList<QUrl> urls;
    for (const QString& line : lines(text)) {
        if (line.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            urls << urlFromText(line);
    }
    return urls;
}

QList<QUrl> urlsFromMime(const QMimeData* mime)
{
    if (!mime)
        return {};
    if (mime->hasFormat(kUriList))
        return fromUriList(mime->data(kUriList));
    QList<QUrl> urls;
    if (mime->hasFormat(kGnomeCopied) && fromGnomeCopied(mime->data(kGnomeCopied), urls))
        return urls;
    if (mime->hasText())
        return fromText(mime->text());
    return {};
}

} // namespace

QString localFileFromUrl(const QUrl& url)
{
    bool namesFileHere = false;
    return pathOfUrl(url, namesFileHere);
}

bool isUnreadableName(const QString& entry)
{
    return entry.startsWith(QLatin1String("file:"));
}

QStringList fileEntriesFromMime(const QMimeData* mime)
{
    QStringList entries;
    for (const QUrl& url : urlsFromMime(mime))
        entries << localFileFromUrl(url);
    return entries;
}

QStringList localFilesFromMime(const QMimeData* mime)
{
    QStringList entries;
    for (const QUrl& url : urlsFromMime(mime)) {
        bool namesFileHere = false;
        const QString entry = pathOfUrl(url, namesFileHere);
        if (namesFileHere)
            entries << entry;
    }
    return entries;
}

} // namespace platform
