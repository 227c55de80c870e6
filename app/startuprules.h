#pragma once
#include <QString>
#include <QVariant>
#include <string>

// The four-item diagnostic line: local time, function, line, message, with
// the message's control characters escaped, so that each event is one line.
void installMessagePattern();

// message with line breaks, tabs and the other control characters written
// as escapes ("\n", "\r", "\t", "\x1b", "\u2028").
QString escapeControlCharacters(const QString& message);

// The start language from the storage manager's Type and the own Language
// (invalid QVariant = key absent). writeDisk tells whether the own INI gets
// its empty Disk key (whenever the storage manager names a Type).
int chooseStartLanguage(const QVariant& managerType, const QVariant& ownLanguage, bool* writeDisk);

// ReStart read as a decimal number from its beginning (white space skipped,
// then digits only, so "+1" holds no number): true only for 1.
bool reStartIsOne(const std::string& value);

// The storage manager's INI in the user's configuration folder.
QString storageManagerIniPath();

// The lock file of the single-instance guard, in the user's runtime folder
// and in the drive's configuration folder alike.
constexpr char kLockFileName[] = "QuorlSafe.lock";
