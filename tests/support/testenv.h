#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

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

    static bool writeFile(const QString& path, const QByteArray& data);
    static QByteArray readFile(const QString& path);

private:
    QTemporaryDir m_root;
    QList<QPair<QByteArray, QByteArray>> m_saved; // variable, old value
    bool m_applied = false;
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

// Collects what this process writes to the standard error stream meanwhile.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    QByteArray text();

private:
    int m_saved = -1;
    QTemporaryFile* m_file = nullptr;
};

// The attribute bits stored for a path, or ~0u.
unsigned storedAttributes(const QString& path);

// Collects the diagnostic lines (qDebug, qWarning) written meanwhile, the
// message alone; the lines still reach the previous handler.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    QStringList lines() const;
    QStringList linesWith(const QString& text) const;
};
