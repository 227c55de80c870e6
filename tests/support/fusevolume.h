#pragma once
// A small FAT-family drive of a test's own: an image file in the test's
// temporary folder, made by mkfs and mounted through FUSE as users' sticks
// are (exFAT by exfat-fuse over a loop device, which shows as "fuseblk";
// FAT32 by fusefat, which shows as "fuse.fusefat"). Root only.
#include <QString>
#include <QStringList>

class FuseVolume
{
public:
    enum Kind { ExFat, Fat32 };

    // Makes the image (sizeBytes) in imageFolder and mounts it at mountPoint,
    // an existing empty folder. isMounted() says whether it worked.
    FuseVolume(Kind kind, const QString& imageFolder, const QString& mountPoint, qint64 sizeBytes = 64 << 20);
    // Unmounts, with a bounded wait.
    ~FuseVolume();
    FuseVolume(const FuseVolume&) = delete;
    FuseVolume& operator=(const FuseVolume&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString mountPoint() const { return m_mountPoint; }
    QString imagePath() const { return m_image; }
    // The loop device an exFAT image was mounted through ("/dev/loop3").
    QString device() const { return m_device; }
    static const char* kindName(Kind kind) { return kind == ExFat ? "exFAT" : "FAT32"; }

private:
    bool runTool(const QString& program, const QStringList& arguments, QString* output = nullptr);
    bool mount(Kind kind);

    QString m_image;
    QString m_mountPoint;
    QString m_device;
    bool m_mounted = false;
    QString m_error;
};
