#include "account/pwdentrydlg.h"

#include "app/configvalues.h"
#include "ui/common/settingsdlg.h"
#include "ui/common/uitexts.h"

pwdEntryDlg::pwdEntryDlg(QWidget* parent)
    : pwdBaseDlg(parent, ClosingNotice::Sent)
{
}

void pwdEntryDlg::loadPwdSettings()
{
    cipherName = storedCipherName();
    passwordLevel = storedPasswordLevel(passwordLevel, &passwordLevelKnown);
}

void pwdEntryDlg::slotShowMinimized()
{
    showMinimizedAndUpdate(this);
}

void pwdEntryDlg::slotShowSettingsDlg()
{
    settingsDlg dialog;
    if (dialog.exec() == QDialog::Accepted)
        applySettings(dialog.languageIndex, dialog.cipherIndex);
}

void pwdEntryDlg::applySettings(int language, int cipherIndex)
{
    languageIndex = language;
    Function::SetLanguage(languageIndex);
    cipherName = cipherNameForIndex(cipherIndex);
    updateLanguage();
}
