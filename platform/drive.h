#pragma once
#include <QString>

namespace platform {

// The drive the program runs from, as a root path: QUORLSAFE_DRIVE when set
// (made absolute and cleaned), else the root of the volume holding the
// program. No trailing "/", except that the root itself stays "/".
QString driveRoot();

// True when the drive is there: an existing folder (reached through a link
// when the mount point is one). A missing drive is never created.
bool driveIsPresent(const QString& disk);

// The same rule applied to any path: absolute, cleaned, no trailing "/".
QString normaliseDrive(const QString& path);

// A path on the drive: joinDrivePath("/media/usb", "Quorl/encrypt").
QString joinDrivePath(const QString& disk, const QString& relative);

// The encrypted folder of a drive, always ending in "/".
QString encryptedFolder(const QString& disk);

} // namespace platform
