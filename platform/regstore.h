#pragma once
// The per-user value store that stands in for the registry key
// HKEY_CURRENT_USER\Software\QuorlSafe: one file per value under the user's
// configuration folder, written atomically.
#include <QString>
#include <string>

namespace platform {

// The folder that holds the values.
QString userValueFolder();

// True when the name can only address a value inside the store.
bool isSafeValueName(const std::string& name);

// False when the value is missing, unreadable or its name is refused.
bool readUserValue(const std::string& name, std::string* value);
bool writeUserValue(const std::string& name, const std::string& value);

} // namespace platform
