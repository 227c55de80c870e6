#include "app/configvalues.h"

#include "app/function.h"

namespace {
const QString kGroup = QStringLiteral("QuorlSafe");
}

QVariant readConfig(const QString& key)
{
    QVariant value;
    return Function::ReadIniValue(Function::ConfigFilePath(), kGroup, key, value);
}

int writeConfig(const QString& key, const QVariant& value)
{
    return Function::WriteIniValue(Function::ConfigFilePath(), kGroup, key, value);
}

QString cipherNameForIndex(const QVariant& stored)
{
    bool ok = false;
    const int index = stored.toString().toInt(&ok);
    return ok && index == 1 ? QStringLiteral("sm4") : QStringLiteral("aes256");
}

QString storedCipherName()
{
    return cipherNameForIndex(readConfig(QStringLiteral("Cipher")));
}

int storedPasswordLevel(int current)
{
    bool ok = false;
    const int level = readConfig(QStringLiteral("PassWordLevel")).toString().toInt(&ok);
    return ok && level >= 0 && level <= 2 ? level : current;
}
