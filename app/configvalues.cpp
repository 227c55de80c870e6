/*
 * Maps each ConfigKey to its spelling in the INI and its start-up default through one table
 * indexed by the key's enum value, and sends every read and write of a key to the Function INI
 * helpers on ConfigFilePath under kConfigGroup. The static_asserts make the table and the enum
 * agree at compile time, which is what lets rowOf index the table directly. The cipher and
 * password-level helpers turn stored text into a usable value and fall back when nothing usable is
 * stored.
 */
#include "app/configvalues.h"

#include "app/function.h"

#include <QDebug>
#include <iterator>

const QString kConfigGroup = QStringLiteral("QuorlSafe");

namespace {

struct KeyRow
{
    ConfigKey key;
    const char* text;
    const char* defaultValue; // null: none
};

// In the order of the enum.
constexpr KeyRow kKeys[] = {
    {ConfigKey::Language, "Language", nullptr},
    {ConfigKey::Cipher, "Cipher", "0"},
    {ConfigKey::PassWord, "PassWord", ""},
    {ConfigKey::PassWordLevel, "PassWordLevel", "0"},
    {ConfigKey::Question1, "Question1", nullptr},
    {ConfigKey::Question2, "Question2", nullptr},
    {ConfigKey::Question3, "Question3", nullptr},
    {ConfigKey::Question4, "Question4", nullptr},
    {ConfigKey::Question5, "Question5", nullptr},
    {ConfigKey::Disk, "Disk", ""},
    {ConfigKey::PendingDigest, "PendingDigest", nullptr},
};

// Fails the build when a row sits out of place, for example when a row is swapped with its
// neighbour or a key is skipped.
constexpr bool rowsFollowTheEnum()
{
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        if (static_cast<size_t>(kKeys[i].key) != i)
            return false;
    }
    return true;
}
static_assert(rowsFollowTheEnum(), "one row per key, in the order of the enum");
// Together with the check above, each key has exactly one row, and rowOf never reads past the end.
static_assert(std::size(kKeys) == static_cast<size_t>(kLastConfigKey) + 1, "a row for every key");

const KeyRow& rowOf(ConfigKey key)
{
    return kKeys[static_cast<size_t>(key)];
}

} // namespace

QString configKeyText(ConfigKey key)
{
    return QString::fromLatin1(rowOf(key).text);
}

QVariant configKeyDefault(ConfigKey key)
{
    const char* value = rowOf(key).defaultValue;
    return value ? QVariant(QString::fromLatin1(value)) : QVariant();
}

ConfigKey questionKey(int number)
{
    // The number is clamped first: 7 gives Question5, and 0 or -3 give Question1.
    return static_cast<ConfigKey>(static_cast<int>(ConfigKey::Question1) + qBound(1, number, 5) - 1);
}

QVariant readConfig(ConfigKey key)
{
    QVariant value;
    return Function::ReadIniValue(Function::ConfigFilePath(), kConfigGroup, configKeyText(key), value);
}

int writeConfig(ConfigKey key, const QVariant& value)
{
    return Function::WriteIniValue(Function::ConfigFilePath(), kConfigGroup, configKeyText(key), value);
}

int writeConfigs(const ConfigValues& values)
{
    QList<QPair<QString, QVariant>> texts;
    for (const auto& value : values)
        texts.append({configKeyText(value.first), value.second});
    return Function::WriteIniValues(Function::ConfigFilePath(), kConfigGroup, texts);
}

QString cipherNameForIndex(const QVariant& stored)
{
    bool ok = false;
    const int index = stored.toString().toInt(&ok);
    // "1" and "01" both parse to 1 and give "sm4". "2", non-numeric text and an absent value,
    // whose text is empty so ok stays false, all give "aes256".
    return ok && index == 1 ? QStringLiteral("sm4") : QStringLiteral("aes256");
}

QString storedCipherName()
{
    return cipherNameForIndex(readConfig(ConfigKey::Cipher));
}

int storedPasswordLevel(int current, bool* known)
{
    // Set up front, so that only the out-of-range path below clears it. An absent value returns
    // current with *known still true.
    if (known)
        *known = true;
    const QVariant stored = readConfig(ConfigKey::PassWordLevel);
    if (!stored.isValid())
        return current;
    bool ok = false;
    const int level = stored.toString().toInt(&ok);
    if (ok && level >= 0 && level <= 2)
        return level;
    if (known)
        *known = false;
    qDebug().noquote() << QStringLiteral("PassWordLevel \"%1\" is not a level: read as level 0")
                              .arg(stored.toStringList().join(QLatin1Char(',')));
    return 0;
}
