#pragma once
// What the program holds on its drive while it runs: the drive lock, and the
// configuration folder through which the drive's password digest is read
// when it goes. A walk that finds the drive gone (a stick pulled while its
// mount point stays) lets go of both, so that the old mount can go; a walk
// that finds the drive folder a mount again whose INI holds the same
// password digest takes the lock there again and goes on on that drive.
#include "platform/fileio.h"
#include "platform/instancelock.h"

#include <QString>
#include <string>
#include <sys/types.h>

class DriveHold
{
public:
    DriveHold() = default;
    // Stops following the drive before anything held goes.
    ~DriveHold();
    DriveHold(const DriveHold&) = delete;
    DriveHold& operator=(const DriveHold&) = delete;

    // The drive lock, taken by start-up in the drive's configuration folder.
    platform::InstanceLock& lock() { return m_lock; }

    // From now on the drive's going and coming back are followed (through
    // platform::setDriveHold): disk is the drive, lockMode the lock file's
    // mode at start-up. The drive is told apart by the password digest its
    // INI holds when it goes; a drive that holds none is never taken again.
    void follow(const QString& disk, mode_t lockMode);
    void stopFollowing();

private:
    void letGo();
    bool takeAgain(const char* drive);
    // The first refusal of a row is said; its repeats at each walk are not.
    void sayOnce(const QString& line);

    platform::InstanceLock m_lock;
    platform::FileDescriptor m_config; // the drive's QuorlSafe.qs
    QString m_disk;
    mode_t m_lockMode = 0644;
    std::string m_digest;
    QString m_lastSaid;
    bool m_following = false;
};
