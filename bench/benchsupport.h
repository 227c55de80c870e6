#pragma once
// What the benchmarks share: a run kept inside its own temporary folder, the
// application set up without boxes that wait for a click, test files, and a
// few steps every measurement uses.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QWidget;

namespace bench {

// Makes path (owner-only when privateFolder) and points variable at it.
bool pointAt(const char* variable, const QString& path, bool privateFolder = false);

// The drive (base/driveName), home, configuration, data, cache and runtime
// folders inside base, and the offscreen platform: nothing of the run
// outside its folder. Prints what failed.
bool keepRunInside(const QString& base, const QString& driveName);

// Resources, fonts when asked, the threads' diagnostics dropped, and every
// message box printed and answered OK. After the QApplication.
void prepareApplication(bool substituteFonts);

// g_Disk on the drive the environment names, its configuration made. Prints
// what failed.
bool useDriveFromEnvironment();

struct IntOption
{
    const char* name;
    int* value;
};

// "--name value" pairs after the program name; a value that is not a
// positive number keeps the default. textName, when given, takes any value.
void readOptions(const QStringList& args, std::initializer_list<IntOption> options, const char* textName = nullptr,
                 QString* textValue = nullptr);

// Bytes that no compressor or deduplication shortcuts.
bool writeRandomFile(const QString& path, qint64 size, quint64 seed);

// Created exclusively, owner-only, written whole.
bool writeNewFile(const QString& path, const QByteArray& bytes);

// One conversion by the engine (QRLP_ENCRYPT or QRLP_DECRYPT); the engine's
// result code. With sourceFd the source is read through it and kept, as a
// task keeps a file from outside.
int convertFile(int operation, const QString& source, const QString& dest, const QString& password, int sourceFd = -1);

// The drop the shell would make, straight into the window's handlers.
void dropOn(QWidget* window, const QStringList& paths);

void syncAll();

inline double seconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e9;
}

} // namespace bench
