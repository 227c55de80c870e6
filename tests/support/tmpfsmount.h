#pragma once
// A small volume of a test's own: a drive that fills up or turns read-only.
#include <QByteArray>
#include <QString>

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
