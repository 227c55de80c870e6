#pragma once
// The settings dialog as the password dialogs run it.
#include "app/configvalues.h"

#include <QString>

#include <functional>

// Runs the settings dialog, which stores both choices itself; on acceptance
// apply gets the language and the cipher index chosen.
void runSettingsDialog(const std::function<void(int language, int cipherIndex)>& apply);
// Switches every window to language; the cipher name for cipherIndex.
QString switchLanguageAndCipher(int language, int cipherIndex);
