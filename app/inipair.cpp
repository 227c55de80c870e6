#include "app/inipair.h"

#include "app/configfile_p.h"
#include "platform/fileattr.h"
#include "platform/fileio.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace Function {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

int WriteIniValues(const QString& iniPath, const QString& group, const QList<QPair<QString, QVariant>>& values)
{
    QString why;
    if (configfile::configUse(iniPath, &why) != configfile::Use::Yes) {
        qDebug().noquote() << why;
        return 1;
    }
    platform::setAttributes(native(iniPath).toStdString(), platform::ATTR_NORMAL);
    QStringList keyPaths;
    QVariantList expected;
    for (const auto& value : values) {
        keyPaths.append(QStringLiteral("%1/%2").arg(group, value.first));
        expected.append(value.second);
    }
    {
        QSettings settings(iniPath, QSettings::IniFormat);
        // Written whole under a temporary name and moved over the old file,
        // or not at all.
        settings.setAtomicSyncRequired(true);
        settings.beginGroup(group);
        for (const auto& value : values) {
            if (value.second.isValid())
                settings.setValue(value.first, value.second);
            else
                settings.remove(value.first);
        }
        settings.endGroup();
        settings.sync();
        if (settings.status() == QSettings::AccessError) {
            // The framework would show the lost values to later reads and
            // write them with the next key that reaches the file.
            configfile::restoreFromDisk(settings, iniPath, keyPaths);
            qDebug().noquote() << iniPath << "could not be written";
            return 1;
        }
    }
    // The move is durable only with its folder.
    if (!platform::syncFile(native(iniPath).constData(), platform::LinkRule::NoFollow)
        || !platform::syncFolder(native(QFileInfo(iniPath).absolutePath()).constData(), platform::LinkRule::NoFollow)) {
        qDebug().noquote() << iniPath << "could not be synced to the drive";
        return 1;
    }
    return configfile::confirmOnDisk(iniPath, keyPaths, expected);
}

int WriteIniValuePair(const QString& iniPath, const QString& group, const QString& firstKey, const QVariant& firstValue,
                      const QString& secondKey, const QVariant& secondValue)
{
    return WriteIniValues(iniPath, group, {{firstKey, firstValue}, {secondKey, secondValue}});
}

} // namespace Function
