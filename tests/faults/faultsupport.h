#pragma once
// Shared by the fault tests: a small tmpfs as the drive, the seed of the
// random points, and the checks that nothing a user owns was lost.
#include <QByteArray>
#include <QString>
#include <QStringList>

// A tmpfs mounted on an existing folder (root only), unmounted with the
// object. isMounted() is false where mounting is not permitted.
class TmpfsMount
{
public:
    TmpfsMount(const QString& path, qint64 sizeBytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    bool remountReadOnly();

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_error;
};

// The seed of a test's random points: QUORLSAFE_SEED when set, else a fresh
// one. Printed, so that a failing run can be repeated.
quint32 faultSeed(const char* what);

// Kill loops run fewer rounds under the sanitizers.
int faultRounds(int normal, int sanitized);

QByteArray fileChecksum(const QString& path);

// Free bytes of the volume holding path; 0 when it cannot be queried.
qint64 volumeFreeBytes(const QString& path);

// g_Disk on drive, and its encrypted folder made: that folder, or empty when
// it cannot be made.
QString enterDrive(const QString& drive);
