#pragma once
#include "account/pwdbasedlg.h"

#include <QString>

// The two windows a start opens with, login and registration: minimise and
// settings in their title row, the language and cipher the settings dialog
// hands back, and the stored cipher and level they judge and run by.
class pwdEntryDlg : public pwdBaseDlg
{
    Q_OBJECT

public:
    // What the settings dialog's acceptance changes here: the language of
    // every window, then this one's texts, and the cipher.
    void applySettings(int language, int cipherIndex);

public slots:
    void slotShowMinimized();
    // Runs the settings dialog, which stores both choices itself, and applies
    // them on acceptance.
    void slotShowSettingsDlg();

protected:
    explicit pwdEntryDlg(QWidget* parent);

    // The stored cipher and level; a level out of range reads as 0.
    void loadPwdSettings();

    QString cipherName;
    int languageIndex = 0;
    int passwordLevel = 0;
    // False while the INI's level is none of 0, 1, 2.
    bool passwordLevelKnown = true;

private:
    // Texts, fonts and places anew, in the language just switched to.
    virtual void updateLanguage() = 0;
};
