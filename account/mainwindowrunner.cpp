#include "account/mainwindowrunner.h"

#include "mainwindow/maindlg.h"

namespace {

MainWindowRunner& testRunner()
{
    static MainWindowRunner runner;
    return runner;
}

} // namespace

void setMainWindowRunnerForTesting(MainWindowRunner runner)
{
    testRunner() = std::move(runner);
}

int runMainWindow(const QString& disk, const QString& cipherName, const QString& password, QWidget* parent)
{
    if (const MainWindowRunner& runner = testRunner())
        return runner(disk, cipherName, password, parent);
    mainDlg window(parent, disk, cipherName, password);
    window.setModal(true);
    return window.exec();
}
