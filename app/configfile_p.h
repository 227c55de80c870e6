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

enum class OnDisk { Read, Unknown };

// The key paths as the file itself holds them now, one value each (invalid
// where absent), parsed from its bytes: settings objects share one cache per
// path, which still shows a write that never reached the disk, and a copy
// elsewhere would carry the digests off the drive. A file that is there but
// cannot be read is tried a few times; then the values are Unknown.
OnDisk valuesOnDisk(const QString& iniPath, const QStringList& keyPaths, QVariantList* values);

// After a write that the framework reported done: 0 when every key holds
// its value on the disk (an invalid value: the key is absent), 1 when one
// does not. A read-back that cannot run proves nothing either way: 0, with
// one diagnostic line.
int confirmOnDisk(const QString& iniPath, const QStringList& keyPaths, const QVariantList& expected);

// After a failed sync: the framework keeps the lost values pending, shows
// them to later reads and writes them with the next key that does reach the
// file. Puts back in settings what the file holds for keyPaths.
void restoreFromDisk(QSettings& settings, const QString& iniPath, const QStringList& keyPaths);

} // namespace configfile
} // namespace Function
