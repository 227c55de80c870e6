#pragma once
// The keys of the drive's INI and their values, for every layer above: each
// read and write of that file goes through here.
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// The one group of the drive's INI.
extern const QString kConfigGroup;

enum class ConfigKey {
    Language,
    Cipher,
    PassWord,
    PassWordLevel,
    Question1,
    Question2,
    Question3,
    Question4,
    Question5,
    Disk,
    PendingDigest,
};
// A key added after it takes its place here.
constexpr ConfigKey kLastConfigKey = ConfigKey::PendingDigest;

// The key as the file spells it.
QString configKeyText(ConfigKey key);
// The value start-up writes where none is stored; invalid for a key that
// stays absent until someone writes it.
QVariant configKeyDefault(ConfigKey key);
// The key of security question number (1 to 5).
ConfigKey questionKey(int number);

// The key in the drive's INI (absent: invalid).
QVariant readConfig(ConfigKey key);
// 0 when the value reached the file (an invalid value: the key is gone).
int writeConfig(ConfigKey key, const QVariant& value);
// The values written together in one replacement of the file, or none.
using ConfigValues = QList<QPair<ConfigKey, QVariant>>;
int writeConfigs(const ConfigValues& values);

// The cipher name for a stored index: "sm4" for 1; "aes256" for 0, for an
// index out of range and when none is stored, so a task always has a cipher.
QString cipherNameForIndex(const QVariant& stored);
// The cipher name the INI holds now.
QString storedCipherName();
// The level the INI holds now. None stored: current. A level that is not
// 0, 1 or 2 reads as 0, with one diagnostic line, and *known (when given)
// turns false.
int storedPasswordLevel(int current, bool* known = nullptr);
