#pragma once
// A change or reset of the password can be cut short anywhere (a kill, a
// pulled drive, a container that cannot be written). So the digests being
// replaced are stored in the same atomic INI write as the new password, and
// every container still under one of them is turned to the current password
// at each chance (after every login, with every change or reset) until none
// is left; only then does the key go.
#include "app/configvalues.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

// The INI key: digests separated by commas.
QString pendingDigestKey();

// The valid pending digests stored now; a value that is not a list of
// digests is ignored, with one diagnostic line.
QStringList storedPendingDigests();

// What a change from oldDigest to newDigest leaves pending.
QStringList pendingAfterChange(const QStringList& pending, const QString& oldDigest, const QString& newDigest);

enum class PasswordStore {
    NotStored, // the INI write failed: nothing changed
    Complete,  // every container follows the new password, nothing pending
    Pending,   // some containers follow at the next login: warningText names them
};

// Stores newDigest as the password (with the extra keys, in the same write)
// and the replaced digests as pending, then runs the rewrite dialog over the
// encrypted folder of disk.
PasswordStore storeNewPassword(const QString& disk, const QString& oldDigest, const QString& newDigest,
                               const ConfigValues& extra, QString* warningText);

// After a login: the containers left pending turned to currentDigest, the
// key removed once none is left. Shows the warning naming what is still
// pending (parent: its box's parent). True when nothing is pending.
bool finishPendingRewrite(const QString& disk, const QString& currentDigest, QWidget* parent);
