#include "tests/support/testenv.h"

#include "platform/fileattr.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace {

// The temporary folder this process started with: later fixtures point
// TMPDIR into their own folders, which are gone once they end.
const QString g_baseTemporaryFolder = QDir::tempPath();

const char* const kVariables[] = {"QUORLSAFE_DRIVE", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};

} // namespace

SavedEnvironment::SavedEnvironment()
{
    for (const char* name : kVariables)
        m_values.append(qMakePair(QByteArray(name), qgetenv(name)));
}

void SavedEnvironment::restore() const
{
    for (const auto& value : m_values) {
        if (value.second.isNull())
            qunsetenv(value.first.constData());
        else
            qputenv(value.first.constData(), value.second);
    }
}

TestEnv::TestEnv()
    : m_root(g_baseTemporaryFolder + QStringLiteral("/quorlsafe-test-XXXXXX"))
{
    // Without its own folder a test would work on paths below "/".
    if (!m_root.isValid())
        qFatal("cannot create a temporary folder below %s", qPrintable(g_baseTemporaryFolder));
    for (const QString& dir : {drive(), home(), config(), runtime(), tmp()})
        QDir().mkpath(dir);
    QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TestEnv::~TestEnv()
{
    if (m_saved)
        m_saved->restore();
    // What a failed case left on its drive is the first thing to look at.
    if (QTest::currentTestFailed()) {
        m_root.setAutoRemove(false);
        qWarning("the failed case's folders are kept: %s", qPrintable(m_root.path()));
    }
}

QProcessEnvironment TestEnv::processEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORLSAFE_DRIVE"), drive());
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    env.insert(QStringLiteral("TMPDIR"), tmp());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TestEnv::applyToThisProcess()
{
    if (!m_saved)
        m_saved.emplace();
    const QProcessEnvironment env = processEnvironment();
    for (const char* name : kVariables)
        qputenv(name, QFile::encodeName(env.value(QString::fromLatin1(name))));
}

RunResult runProgram(const QProcessEnvironment& env, int timeoutMs)
{
    RunResult result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("QUORLSAFE_BIN"), QStringList());
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.errorOutput = QString::fromUtf8(process.readAllStandardError());
    return result;
}

RunResult runProgramToFirstWindow(const QProcessEnvironment& env, int timeoutMs)
{
    RunResult result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("QUORLSAFE_BIN"), QStringList());
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    while (clock.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += process.readAllStandardError();
        if (output.contains(" shown ")) {
            result.finished = true;
            break;
        }
    }
    process.kill();
    process.waitForFinished();
    output += process.readAllStandardError();
    result.exitCode = process.exitCode();
    result.errorOutput = QString::fromUtf8(output);
    return result;
}

unsigned storedAttributes(const QString& path)
{
    return platform::getAttributes(QFile::encodeName(path).constData());
}
