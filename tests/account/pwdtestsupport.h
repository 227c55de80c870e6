#pragma once
// What the password-dialog tests share: a fresh drive, the message boxes
// they show, and finding their windows and buttons.
#include "account/pwdrules.h"
#include "app/function.h"
#include "tests/support/testenv.h"
#include "ui/common/msgdlg.h"
#include "ui/common/uitexts.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QPushButton>
#include <QStringList>

namespace pwdtest {

inline QString digestOf(const QString& password)
{
    return Function::GetPwdDigest(password.toLocal8Bit());
}

// The visible top-level window of class T, or nullptr.
template <typename T>
T* shownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

inline QPushButton* buttonWithText(QWidget* w, unsigned int text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == Function::GetUiText(text))
            return b;
    }
    return nullptr;
}

inline QPushButton* buttonWithTooltip(QWidget* w, unsigned int text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->toolTip() == Function::GetUiText(text))
            return b;
    }
    return nullptr;
}

inline QStringList textsOf(const QList<MessageBoxRecord>& boxes)
{
    QStringList texts;
    for (const MessageBoxRecord& r : boxes)
        texts.append(r.text);
    return texts;
}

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
    boxes->clear();
    setMessageBoxAnswerForTesting([boxes](const MessageBoxRecord& r) {
        boxes->append(r);
        return int(MSG_OK);
    });
    return made;
}

} // namespace pwdtest
