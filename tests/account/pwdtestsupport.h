#pragma once
// What the password-dialog tests share: a fresh drive, the message boxes
// they show, and finding their windows and buttons.
#include "account/pwdrules.h"
#include "app/function.h"
#include "tests/support/digestfixture.h"
#include "tests/support/messageboxlog.h"
#include "tests/support/testenv.h"
#include "tests/support/widgetfinders.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QDir>
#include <QList>

namespace pwdtest {

using digestfixture::digestOf;

// A fresh drive with its configuration folder, in the Chinese layout; every
// message box is recorded in boxes and answered OK. False when the folder
// could not be made.
inline bool startOnFreshDrive(TestEnv*& env, QList<MessageBoxRecord>* boxes)
{
    env = new TestEnv;
    env->applyToThisProcess();
    g_Disk = env->drive();
    const bool made = QDir().mkpath(Function::ConfigFolderPath());
    Function::SetLanguage(0);
    recordMessageBoxes(boxes);
    return made;
}

} // namespace pwdtest
