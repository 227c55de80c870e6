#pragma once
// The values of group QuorlSafe in the drive's INI, for every layer above.
#include <QString>
#include <QVariant>

// The key of group QuorlSafe in the drive's INI (absent: invalid).
QVariant readConfig(const QString& key);
// 0 when the value reached the file.
int writeConfig(const QString& key, const QVariant& value);

// The cipher name for a stored index: "sm4" for 1; "aes256" for 0, for an
// index out of range and when none is stored, so a task always has a cipher.
QString cipherNameForIndex(const QVariant& stored);
// The cipher name the INI holds now.
QString storedCipherName();
// The level the INI holds now; current when none or none in range is stored.
int storedPasswordLevel(int current);
