#include "app/startuprules.h"

#include <QStandardPaths>
#include <cctype>

void installMessagePattern()
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{function} %{line} %{message}"));
}

int chooseStartLanguage(const QVariant& managerType, const QVariant& ownLanguage, bool* writeDisk)
{
    *writeDisk = managerType.isValid();
    if (managerType.isValid()) {
        const QString type = managerType.toString();
        if (type == QLatin1String("CN"))
            return 0;
        if (type == QLatin1String("EN"))
            return 2;
        return 0;
    }
    if (ownLanguage.isValid()) {
        bool ok = false;
        const int language = ownLanguage.toString().toInt(&ok);
        // A value no table has would blank every text: read it as no number.
        return (ok && language >= 0 && language <= 2) ? language : 0;
    }
    return 0;
}

bool reStartIsOne(const std::string& value)
{
    // White space, then digits only: a sign is no digit.
    std::size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
        ++i;
    const std::size_t first = i;
    unsigned number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + unsigned(value[i] - '0');
        if (number > 1)
            return false; // more digits only make it larger
    }
    return i > first && number == 1;
}

QString storageManagerIniPath()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    return QStringLiteral("%1/Quorl Storage Manager/Quorl Storage Manager.ini").arg(locations.value(0));
}
