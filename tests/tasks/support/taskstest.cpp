#include "tests/tasks/support/taskstest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstring>

SavedEnvironment::SavedEnvironment()
{
    for (const char* name : {"QUORLSAFE_DRIVE", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        m_values.append(qMakePair(QByteArray(name), qgetenv(name)));
}

void SavedEnvironment::restore() const
{
    for (const auto& value : m_values)
        qputenv(value.first.constData(), value.second);
}

bool writeBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entryNames(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

ConversionFiles::ConversionFiles()
    : m_ops(*realCryptFileOps())
{
    m_ops.context = this;
    m_ops.createOutput = &ConversionFiles::createOutput;
}

void ConversionFiles::holdOutputOf(const QByteArray& marker)
{
    QMutexLocker lock(&m_mutex);
    m_marker = marker;
    m_released = false;
    m_held = false;
}

bool ConversionFiles::waitUntilHeld(int timeoutMs)
{
    QMutexLocker lock(&m_mutex);
    while (!m_held) {
        if (!m_changed.wait(&m_mutex, static_cast<unsigned long>(timeoutMs)))
            return m_held;
    }
    return true;
}

void ConversionFiles::release()
{
    QMutexLocker lock(&m_mutex);
    m_released = true;
    m_changed.wakeAll();
}

int ConversionFiles::createOutput(void* context, const char* destPath, mode_t mode, std::string& partialPath)
{
    ConversionFiles* files = self(context);
    {
        QMutexLocker lock(&files->m_mutex);
        if (!files->m_marker.isEmpty() && std::strstr(destPath, files->m_marker.constData())) {
            files->m_held = true;
            files->m_changed.wakeAll();
            while (!files->m_released)
                files->m_changed.wait(&files->m_mutex);
        }
    }
    return realCryptFileOps()->createOutput(nullptr, destPath, mode, partialPath);
}
