#pragma once
// A test's own drive, home, configuration, runtime and temporary folders, the
// environment that names them, and the real executable run on them.
#include "tests/support/captures.h"
#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// The variables a TestEnv points at its folders, as they were, for putting
// back: with TMPDIR naming a removed folder, the next temporary folder would
// be made in "/".
class SavedEnvironment
{
public:
    SavedEnvironment();
    // Each variable back to its old value; one that was unset is unset again.
    void restore() const;

private:
    QList<QPair<QByteArray, QByteArray>> m_values;
};

// One temporary drive, home, configuration and runtime folder (mode 0700),
// always below the temporary folder the process started with.
class TestEnv
{
public:
    TestEnv();
    // Puts back what applyToThisProcess replaced: the folders go with it.
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;
    bool isValid() const { return m_root.isValid(); }

    QString drive() const { return m_root.path() + QStringLiteral("/drive"); }
    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString config() const { return m_root.path() + QStringLiteral("/config"); }
    QString runtime() const { return m_root.path() + QStringLiteral("/run"); }
    QString tmp() const { return m_root.path() + QStringLiteral("/tmp"); }
    QString iniPath() const { return drive() + QStringLiteral("/QuorlSafe.qs/QuorlSafe.ini"); }

    // The environment a child process of the program gets.
    QProcessEnvironment processEnvironment() const;
    // Points this process at the folders (before anything reads them).
    void applyToThisProcess();

private:
    QTemporaryDir m_root;
    std::optional<SavedEnvironment> m_saved; // from the first applyToThisProcess
};

// The result of running the real executable.
struct RunResult
{
    int exitCode = -1;
    bool finished = false;
    QString errorOutput;
};

// Runs the program (QUORLSAFE_BIN) with env, waiting at most timeoutMs.
RunResult runProgram(const QProcessEnvironment& env, int timeoutMs = 20000);

// Runs the program until its standard error shows a "shown <class> <size>"
// line (its first window is up), then kills it. The shown line is in
// errorOutput; finished is false when no window came within timeoutMs.
RunResult runProgramToFirstWindow(const QProcessEnvironment& env, int timeoutMs = 20000);

// The attribute bits stored for a path, or ~0u.
unsigned storedAttributes(const QString& path);
