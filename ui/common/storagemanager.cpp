#include "ui/common/storagemanager.h"
#include "app/function.h"
#include "app/startuprules.h"
#include "platform/windowmessage.h"

#include <QWidget>

void notifyStorageManager(const QWidget* closingWindow)
{
    // Read without touching the attributes: the file is another program's.
    const QVariant type =
        Function::ReadForeignIniValue(storageManagerIniPath(), QStringLiteral("Language"), QStringLiteral("Type"));
    const QString title = type.toString() == QLatin1String("CN") ? QStringLiteral("夸尔存储管家")
                                                                 : QStringLiteral("Quorl Storage Manager");
    // The handle the window already has: asking for one would create it.
    const quint64 sender = closingWindow ? quint64(closingWindow->window()->internalWinId()) : 0;
    platform::sendWindowMessage(title, sender, 10000, QStringLiteral("Windows signals").toLocal8Bit());
}
