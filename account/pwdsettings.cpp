/*
 * Runs the settings dialog modally and passes on its two choices only when it is accepted;
 * switchLanguageAndCipher applies the language and names the cipher.
 */
#include "account/pwdsettings.h"

#include "ui/common/settingsdlg.h"
#include "ui/common/uitexts.h"

void runSettingsDialog(const std::function<void(int language, int cipherIndex)>& apply)
{
    settingsDlg dialog;
    if (dialog.exec() == QDialog::Accepted)
        apply(dialog.languageIndex, dialog.cipherIndex);
}

QString switchLanguageAndCipher(int language, int cipherIndex)
{
    Function::SetLanguage(language);
    return cipherNameForIndex(cipherIndex);
}
