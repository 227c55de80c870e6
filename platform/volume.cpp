#include "platform/volume.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QStandardPaths>
#include <QFile>
#include <atomic>
#include <limits>
#include <sys/statvfs.h>

namespace platform {
namespace {

std::atomic<const FreeBytesSeam*> g_freeBytesSeam {nullptr};

} // namespace

quint64 freeBytes(const QString& dir, bool* ok)
{
    if (const FreeBytesSeam* seam = g_freeBytesSeam.load(); seam && seam->query)
        return seam->query(seam->context, dir, ok);
    // statvfs asks the volume itself: no mount table needed (containers and
    // chroots often show none).
    struct statvfs fs;
    const bool valid = !dir.isEmpty() && ::statvfs(QFile::encodeName(dir).constData(), &fs) == 0;
    if (ok)
        *ok = valid;
    if (!valid)
        return 0;
    // A volume of no size says nothing of its room (fusefat, say): the
    // writes themselves stop safely on a full drive, so no task is refused.
    if (fs.f_blocks == 0)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(fs.f_bfree) * fs.f_frsize;
}

void setFreeBytesSeamForTesting(const FreeBytesSeam* seam)
{
    g_freeBytesSeam.store(seam);
}

QString fileTypeName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return QStringLiteral("File");
    const QString key = suffix.toLower();

    // Listing threads ask for every entry: one lookup per extension.
    static QMutex mutex;
    static QHash<QString, QString> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();

    static const QMimeDatabase db;
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + key);
    QString name = types.isEmpty() ? QString() : types.first().comment();
    if (name.isEmpty())
        name = suffix.toUpper() + QStringLiteral(" File");
    cache.insert(key, name);
    return name;
}

QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace platform
