/*
 * Stores each per-user value as its own file, named after the value, in a folder under the user's
 * generic configuration location; names are checked first so none reaches outside it. Writes go
 * through QSaveFile, so readers see the old value or the whole new one.
 */
#include "platform/regstore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {
namespace {

QString valuePath(const std::string& name)
{
    return userValueFolder() + QLatin1Char('/') + QString::fromStdString(name);
}

} // namespace

QString userValueFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/QuorlSafe/Software/QuorlSafe");
}

bool isSafeValueName(const std::string& name)
{
    // Dot names, and slashes or backslashes below, would name the folder itself, its parent or a
    // path elsewhere.
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

bool readUserValue(const std::string& name, std::string* value)
{
    if (!isSafeValueName(name))
        return false;
    QFile f(valuePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    value->assign(data.constData(), static_cast<size_t>(data.size()));
    return true;
}

bool writeUserValue(const std::string& name, const std::string& value)
{
    if (!isSafeValueName(name) || !QDir().mkpath(userValueFolder()))
        return false;
    QSaveFile f(valuePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(value.data(), static_cast<qint64>(value.size())) != static_cast<qint64>(value.size())) {
        // Dropping the temporary means a short write never replaces the stored value.
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace platform
