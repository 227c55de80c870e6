#include "tests/support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

// The temporary folder this process started with: later fixtures point
// TMPDIR into their own folders, which are gone once they end.
const QString g_baseTemporaryFolder = QDir::tempPath();

QString baseTemporaryFolder()
{
    return g_baseTemporaryFolder;
}

} // namespace

TestEnv::TestEnv()
    : m_root(baseTemporaryFolder() + QStringLiteral("/quorlsafe-test-XXXXXX"))
{
    // Without its own folder a test would work on paths below "/".
    if (!m_root.isValid())
        qFatal("cannot create a temporary folder below %s", qPrintable(baseTemporaryFolder()));
    for (const QString& dir : {drive(), home(), config(), runtime(), tmp()})
        QDir().mkpath(dir);
    QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

namespace {
const char* const kVariables[] = {"QUORLSAFE_DRIVE", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
} // namespace

void TestEnv::applyToThisProcess()
{
    const QProcessEnvironment env = processEnvironment();
    for (const char* name : kVariables) {
        if (!m_applied)
            m_saved.append({QByteArray(name), qgetenv(name)});
        qputenv(name, QFile::encodeName(env.value(QString::fromLatin1(name))));
    }
    m_applied = true;
}

TestEnv::~TestEnv()
{
    for (const auto& saved : qAsConst(m_saved)) {
        if (saved.second.isNull())
            qunsetenv(saved.first.constData());
        else
            qputenv(saved.first.constData(), saved.second);
    }
}

bool TestEnv::writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray TestEnv::readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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

#include "platform/fileattr.h"
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    m_file = new QTemporaryFile;
    if (m_file->open()) {
        m_saved = ::dup(2);
        ::dup2(m_file->handle(), 2);
    }
}

StderrCapture::~StderrCapture()
{
    text();
    delete m_file;
}

QByteArray StderrCapture::text()
{
    if (m_saved >= 0) {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    m_file->seek(0);
    return m_file->readAll();
}

unsigned storedAttributes(const QString& path)
{
    return platform::getAttributes(QFile::encodeName(path).toStdString());
}

#include <QMutex>
#include <QStringList>

namespace {

QMutex g_messageMutex;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&g_messageMutex);
        g_messages.append(text);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

MessageCapture::MessageCapture()
{
    QMutexLocker lock(&g_messageMutex);
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(g_previousHandler);
    QMutexLocker lock(&g_messageMutex);
    g_previousHandler = nullptr;
    g_messages.clear();
}

QStringList MessageCapture::lines() const
{
    QMutexLocker lock(&g_messageMutex);
    return g_messages;
}

QStringList MessageCapture::linesWith(const QString& text) const
{
    return lines().filter(text);
}
