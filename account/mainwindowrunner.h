#pragma once
#include <QString>
#include <functional>

class QWidget;

// The one place where an accepted login or first registration runs the main
// window modally with the drive, the cipher name and the plain password, and
// returns when it has closed.
int runMainWindow(const QString& disk, const QString& cipherName, const QString& password, QWidget* parent);

// Test seam: while set, runMainWindow hands its arguments to runner instead.
using MainWindowRunner =
    std::function<int(const QString& disk, const QString& cipherName, const QString& password, QWidget* parent)>;
void setMainWindowRunnerForTesting(MainWindowRunner runner);
