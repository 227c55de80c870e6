#pragma once
// What the INI writers of this library share: the rule of every access and
// the read-back from the disk.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace Function {
namespace configfile {

enum class Use { Yes, NoFolder, Refused };

// Whether the INI may be used: its folder must be a real folder and the file
// a regular one or not there yet, both by lstat. A link would carry a write
// to whatever it names, and a FIFO would block the open for ever. why says
// so when it may not.
Use configUse(const QString& iniPath, QString* why);

// The key paths as the file itself holds them now, one value each (invalid
// where absent), read through a copy: settings objects share one cache per
// path, which still shows a write that never reached the disk. False when
// the file is there but cannot be read.
bool valuesOnDisk(const QString& iniPath, const QStringList& keyPaths, QVariantList* values);

// After a failed sync: the framework keeps the lost values pending, shows
// them to later reads and writes them with the next key that does reach the
// file. Puts back in settings what the file holds for keyPaths.
void restoreFromDisk(QSettings& settings, const QString& iniPath, const QStringList& keyPaths);

} // namespace configfile
} // namespace Function
