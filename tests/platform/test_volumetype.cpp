/*
 * Checks how a folder's volume is classified and when its change watch is trusted. The pure
 * functions are fed by hand. parseMountInfoLine reads one mount table line into a MountEntry,
 * familyOfFuseMount and familyOfBootSector name the family, and nameRefusal, utf16Length and
 * fitsInOneFile give that family's limits on names and sizes. The later tests mount real exFAT,
 * FAT32 and tmpfs volumes, or point the code at a written mount table or written udev and blkid
 * data through the ForTesting setters. They then compare volumeTypeOf and FolderWatch against what
 * was set up, and reset each setter before comparing so that a failed row leaves no override
 * behind.
 */
#include "platform/folderwatch.h"
#include "platform/volumetype.h"
#include "tests/support/fusevolume.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/tmpfsmount.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using platform::VolumeFamily;

// These declarations let the two enums be stored in QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(platform::VolumeFamily)
Q_DECLARE_METATYPE(platform::NameRefusal)

namespace {

// The trailing underscore keeps this enumerator from hiding the TmpfsMount class that Mounted
// holds.
enum MountKind { ExFatMount, Fat32Mount, TmpfsMount_, NoMount };

// A mounted volume of each kind at path, for the life of the object.
class Mounted
{
public:
    // The kind picks at most one member: a FUSE image volume for exFAT or FAT32, a tmpfs passed 8
    // << 20 for TmpfsMount_, and nothing for NoMount, whose row then uses the plain temporary
    // folder.
    Mounted(int kind, const QString& imageFolder, const QString& path)
    {
        if (kind == ExFatMount || kind == Fat32Mount)
            m_fuse.emplace(kind == ExFatMount ? FuseVolume::ExFat : FuseVolume::Fat32, imageFolder, path);
        else if (kind == TmpfsMount_)
            m_tmpfs.emplace(path, 8 << 20);
    }
    // With neither member set there is nothing to wait for, so NoMount is always ready and its
    // error is empty.
    bool ready() const { return m_fuse ? m_fuse->isMounted() : m_tmpfs ? m_tmpfs->isMounted() : true; }
    QString error() const { return m_fuse ? m_fuse->error() : m_tmpfs ? m_tmpfs->error() : QString(); }

private:
    std::optional<FuseVolume> m_fuse;
    std::optional<TmpfsMount> m_tmpfs;
};

bool touch(const QString& path)
{
    QFile file(path);
    // Opening for writing creates the file if needed; it is closed when file goes out of scope.
    return file.open(QIODevice::WriteOnly);
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // Fails when the file cannot be opened or fewer bytes than the whole text were written.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // Success needs the tool to finish within 30 seconds, exit normally and return 0; a tool that
    // cannot be started fails here too.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A FAT32 image file of its own, not mounted.
bool makeFat32Image(const QString& path)
{
    QFile image(path);
    // The file is grown to 40 MiB (40 << 20 bytes) before mkfs.vfat formats it in place.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(40 << 20))
        return false;
    image.close();
    return runTool(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), path});
}

// The mount table as the test wants it: one line for the device of path.
bool writeMountTable(const QString& table, const QString& path, const QString& type, const QString& source)
{
    // The line must carry path's device numbers as stat reports them, because a folder is matched
    // to its mount by device.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // One line in the kernel's mountinfo layout: IDs, major:minor, root, mount point, options, the
    // "-" separator, type, source and super options. For a drive on device 7:0 given as fuse.sshfs
    // from me@host:/srv it reads "46 27 7:0 / <drive> rw - fuse.sshfs me@host:/srv rw".
    return writeText(table,
                     QStringLiteral("46 27 %1:%2 / %3 rw - %4 %5 rw\n")
                         .arg(major(st.st_dev))
                         .arg(minor(st.st_dev))
                         .arg(path, type, source)
                         .toUtf8());
}

} // namespace

class TestVolumeType : public QObject
{
    Q_OBJECT

private slots:
    void mountInfoLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::newRow("exfat-fuse") << "46 27 7:0 / /media/stick rw,nosuid,nodev,relatime - fuseblk /dev/loop0 "
                                       "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096"
                                    << true << "7:0"
                                    << "/media/stick"
                                    << "fuseblk"
                                    << "/dev/loop0";
        // Optional fields such as shared:12 and master:3 may stand before the separator and are
        // skipped.
        QTest::newRow("fusefat, optional fields")
            << "45 27 0:40 / /tmp/m rw,relatime shared:12 master:3 - fuse.fusefat fusefat rw,user_id=0" << true
            << "0:40"
            << "/tmp/m"
            << "fuse.fusefat"
            << "fusefat";
        // Mount points come octal-escaped: \040 is a blank and \134 a backslash, and both are
        // decoded.
        QTest::newRow("escaped space and backslash")
            << "50 27 8:17 / /media/My\\040Stick\\134x rw - vfat /dev/sdb1 rw" << true << "8:17"
            << "/media/My Stick\\x"
            << "vfat"
            << "/dev/sdb1";
        // Without a lone "-" field the type and source cannot be located, so the line is refused.
        QTest::newRow("no separator") << "50 27 8:17 / /media/x rw shared:1 vfat /dev/sdb1 rw" << false << ""
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("bad device") << "50 27 8-17 / /media/x rw - vfat /dev/sdb1 rw" << false << ""
                                    << ""
                                    << ""
                                    << "";
        // A separator with nothing after it is refused as well.
        QTest::newRow("cut short") << "50 27 8:17 / /media/x rw -" << false << ""
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("empty") << "" << false << ""
                               << ""
                               << ""
                               << "";
    }
    void mountInfoLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, parsed);
        platform::MountEntry entry;
        QCOMPARE(platform::parseMountInfoLine(line.toStdString(), entry), parsed);
        // The other columns only matter for lines that parse.
        if (!parsed)
            return;
        QFETCH(QString, device);
        QFETCH(QString, mountPoint);
        QFETCH(QString, type);
        QFETCH(QString, source);
        // The numbers are compared in "major:minor" form, so 8 and 17 must give "8:17".
        QCOMPARE(QStringLiteral("%1:%2").arg(entry.major).arg(entry.minor), device);
        QCOMPARE(QString::fromStdString(entry.mountPoint), mountPoint);
        QCOMPARE(QString::fromStdString(entry.type), type);
        QCOMPARE(QString::fromStdString(entry.source), source);
    }

    void fuseMountFamilies_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<VolumeFamily>("family");
        QTest::newRow("fusefat") << "fuse.fusefat"
                                 << "fusefat" << VolumeFamily::Fat;
        // Either a subtype after the dot or the source name alone can mark exFAT.
        QTest::newRow("exfat subtype") << "fuseblk.exfat"
                                       << "/dev/sdb1" << VolumeFamily::ExFat;
        QTest::newRow("exfat fsname") << "fuse"
                                      << "exfat" << VolumeFamily::ExFat;
        // A bare fuseblk type over a device tells nothing by itself; the family stays Other, since
        // this function is given only the entry.
        QTest::newRow("device alone") << "fuseblk"
                                      << "/dev/sdb1" << VolumeFamily::Other;
        QTest::newRow("ntfs-3g") << "fuseblk.ntfs-3g"
                                 << "/dev/sdb1" << VolumeFamily::Other;
        QTest::newRow("sshfs") << "fuse.sshfs"
                               << "me@host:/srv" << VolumeFamily::Other;
        // A source path that merely contains "fusefat" does not count as the fusefat source.
        QTest::newRow("a path named like one") << "fuse.sshfs"
                                               << "/srv/fusefat" << VolumeFamily::Other;
    }
    void fuseMountFamilies()
    {
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(VolumeFamily, family);
        platform::MountEntry entry;
        entry.type = type.toStdString();
        entry.source = source.toStdString();
        QCOMPARE(platform::familyOfFuseMount(entry), family);
    }

    // The boot sectors that mkfs writes, and ones that only look alike.
    void bootSectors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("patch"); // "offset:text" written over the sector
        QTest::addColumn<VolumeFamily>("family");
        // The exFAT and FAT32 sectors come unchanged from FuseVolume's images; the later rows
        // patch one of them.
        QTest::newRow("mkfs.exfat") << int(FuseVolume::ExFat) << QByteArray() << VolumeFamily::ExFat;
        QTest::newRow("mkfs.vfat -F 32") << int(FuseVolume::Fat32) << QByteArray() << VolumeFamily::Fat;
        // Overwrites the eight-byte OEM name that FAT-style boot sectors keep at offset 3.
        QTest::newRow("NTFS") << int(FuseVolume::ExFat) << QByteArray("3:NTFS    ") << VolumeFamily::Other;
        // Bytes 510 and 511 hold the boot signature; overwriting them makes the sector Other.
        QTest::newRow("no boot signature") << int(FuseVolume::Fat32) << QByteArray("510:xx") << VolumeFamily::Other;
        // Two patches: an exFAT sector given a FAT OEM name and "FAT16   " at offset 54 is read as
        // FAT.
        QTest::newRow("FAT16") << int(FuseVolume::ExFat) << QByteArray("3:MSDOS5.0") + "|54:FAT16   "
                               << VolumeFamily::Fat;
    }
    void bootSectors()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, patch);
        QFETCH(VolumeFamily, family);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/m"));
        QByteArray sector;
        {
            const FuseVolume volume(FuseVolume::Kind(kind), dir.path(), dir.path() + "/m");
            QVERIFY2(volume.isMounted(), qPrintable(volume.error()));
            QFile image(volume.imagePath());
            QVERIFY(image.open(QIODevice::ReadOnly));
            sector = image.read(512);
        }
        QCOMPARE(sector.size(), 512);
        // Each "offset:text" part overwrites exactly text's length at offset, so the sector stays
        // 512 bytes long: for "510:xx" the colon is at 3, so 6 - 3 - 1 = 2 bytes at 510 are
        // replaced.
        for (const QByteArray& part : patch.split('|')) {
            // An empty patch splits into one empty part, which is skipped.
            if (part.isEmpty())
                continue;
            const int colon = part.indexOf(':');
            sector.replace(part.left(colon).toInt(), part.size() - colon - 1, part.mid(colon + 1));
        }
        QCOMPARE(platform::familyOfBootSector(reinterpret_cast<const unsigned char*>(sector.constData()), 512), family);
        // A buffer one byte short of a full sector is never classified, whatever it holds.
        QCOMPARE(platform::familyOfBootSector(reinterpret_cast<const unsigned char*>(sector.constData()), 511),
                 VolumeFamily::Other);
    }

    void names_data()
    {
        QTest::addColumn<VolumeFamily>("family");
        QTest::addColumn<QString>("name");
        QTest::addColumn<platform::NameRefusal>("refusal");
        using platform::NameRefusal;
        // 254 copies of one CJK character, each one UTF-16 unit and three UTF-8 bytes long.
        const QString cjk254 = QString(254, QChar(0x62A5));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x84"); // two UTF-16 units
        QTest::newRow("plain") << VolumeFamily::Fat << "a b.txt.quorl" << NameRefusal::None;
        // Double quote, asterisk, colon, angle brackets, question mark, pipe, backslash and the
        // controls 0x01, 0x1f and tab are refused on FAT and exFAT but allowed on other volumes.
        for (const char c : {'"', '*', ':', '<', '>', '?', '|', '\\', '\x01', '\x1f', '\t'}) {
            const QString name = QStringLiteral("a%1b.quorl").arg(QLatin1Char(c));
            // Row names carry the character's number, so a tab gives "FAT: char 9", which keeps
            // the rows distinct and printable.
            QTest::newRow(qPrintable(QStringLiteral("FAT: char %1").arg(int(c))))
                << VolumeFamily::Fat << name << NameRefusal::Character;
            QTest::newRow(qPrintable(QStringLiteral("exFAT: char %1").arg(int(c))))
                << VolumeFamily::ExFat << name << NameRefusal::Character;
            QTest::newRow(qPrintable(QStringLiteral("Linux: char %1").arg(int(c))))
                << VolumeFamily::Other << name << NameRefusal::None;
        }
        // 0x7f passes on FAT even though it is a control code in ASCII.
        QTest::newRow("DEL is no control character here") << VolumeFamily::Fat << "a\x7f.quorl" << NameRefusal::None;
        QTest::newRow("255 ASCII") << VolumeFamily::ExFat << QString(255, 'x') << NameRefusal::None;
        // The limit is 255: one more character is refused as too long.
        QTest::newRow("256 ASCII") << VolumeFamily::ExFat << QString(256, 'x') << NameRefusal::Length;
        // Length counts UTF-16 units, not bytes: 254 CJK characters plus "x" are 255 units and
        // pass, though their UTF-8 form is far over 255 bytes.
        QTest::newRow("255 CJK (765 bytes)") << VolumeFamily::ExFat << cjk254 + "x" << NameRefusal::None;
        QTest::newRow("256 CJK") << VolumeFamily::Fat << cjk254 + "xx" << NameRefusal::Length;
        // The emoji counts as two units, so 254 + 2 = 256 is refused while 253 + 2 = 255 passes.
        QTest::newRow("254 + emoji: 256 units") << VolumeFamily::Fat << cjk254 + emoji << NameRefusal::Length;
        QTest::newRow("253 + emoji: 255 units") << VolumeFamily::Fat << QString(253, 'x') + emoji << NameRefusal::None;
        // Volumes of other families get no length check here.
        QTest::newRow("long elsewhere") << VolumeFamily::Other << QString(300, 'x') << NameRefusal::None;
    }
    void names()
    {
        QFETCH(VolumeFamily, family);
        QFETCH(QString, name);
        QFETCH(platform::NameRefusal, refusal);
        QCOMPARE(platform::nameRefusal(family, name.toStdString()), refusal);
        // For every row, utf16Length of the UTF-8 bytes must equal QString's own UTF-16 length.
        QCOMPARE(platform::utf16Length(name.toStdString()), std::size_t(name.size()));
    }

    void invalidUtf8CountsByteByByte()
    {
        // Bytes that do not form UTF-8 count one unit each: four GBK bytes give 4, and "a" plus
        // two bytes of a cut-short three-byte sequence give 3.
        QCOMPARE(platform::utf16Length(std::string("\xB1\xA8\xB8\xE6", 4)), std::size_t(4)); // GBK
        QCOMPARE(platform::utf16Length(std::string("a\xE6\x8A", 3)), std::size_t(3));        // cut short
    }

    // FAT32 holds a file of 4 GiB - 1 bytes and not one byte more.
    void largestFiles_data()
    {
        QTest::addColumn<VolumeFamily>("family");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<bool>("fits");
        // 1 << 32 is 4294967296; FAT32 takes one byte less, exFAT takes this size.
        const quint64 fourGiB = quint64(1) << 32;
        QTest::newRow("FAT32, 4 GiB - 1") << VolumeFamily::Fat << fourGiB - 1 << true;
        QTest::newRow("FAT32, 4 GiB") << VolumeFamily::Fat << fourGiB << false;
        QTest::newRow("exFAT, 4 GiB") << VolumeFamily::ExFat << fourGiB << true;
        // Other families accept any size, up to UINT64_MAX.
        QTest::newRow("other, the largest size") << VolumeFamily::Other << quint64(UINT64_MAX) << true;
    }
    void largestFiles()
    {
        QFETCH(VolumeFamily, family);
        QFETCH(quint64, bytes);
        QFETCH(bool, fits);
        QCOMPARE(platform::fitsInOneFile(family, bytes), fits);
    }

    // Real mounts as users' sticks are mounted: the family, and whether the
    // folder watch is trusted there (a FUSE volume over a block device, or a
    // FAT one over an image file, only changes through this kernel; any other
    // FUSE volume may change behind its back and keeps the full rebuild).
    void realVolumes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<VolumeFamily>("family");
        QTest::addColumn<bool>("fuseBlock");
        QTest::addColumn<bool>("watched");
        QTest::newRow("exFAT through exfat-fuse") << int(ExFatMount) << VolumeFamily::ExFat << true << true;
        QTest::newRow("FAT32 through fusefat") << int(Fat32Mount) << VolumeFamily::Fat << false << true;
        QTest::newRow("tmpfs") << int(TmpfsMount_) << VolumeFamily::Other << false << true;
        QTest::newRow("the test folder") << int(NoMount) << VolumeFamily::Other << false << true;
    }
    void realVolumes()
    {
        QFETCH(int, kind);
        QFETCH(VolumeFamily, family);
        QFETCH(bool, fuseBlock);
        QFETCH(bool, watched);
        QTemporaryDir dir;
        const QString drive = dir.path() + "/drive";
        QVERIFY(QDir().mkpath(drive));
        // The volume stays mounted at drive for the rest of the test; its image, if any, lives in
        // the temporary folder.
        const Mounted mounted(kind, dir.path(), drive);
        QVERIFY2(mounted.ready(), qPrintable(mounted.error()));
        // A folder inside the volume, not its root, so the lookup must find the mount that
        // contains it.
        const QString folder = drive + "/Quorl/encrypt";
        QVERIFY(QDir().mkpath(folder));
        const QByteArray path = QFile::encodeName(folder);

        const platform::VolumeType type = platform::volumeTypeOf(path.constData());
        QVERIFY(type.known);
        QCOMPARE(type.family, family);
        // fuse is set only for the two FUSE kinds, and fuseBlock only for exfat-fuse, which reads
        // the block device.
        QCOMPARE(type.fuse, kind == ExFatMount || kind == Fat32Mount);
        QCOMPARE(type.fuseBlock, fuseBlock);

        platform::FolderWatch watch;
        // start returns whether changes in the folder will be reported; where it cannot, unchanged
        // must never say the folder is unchanged.
        QCOMPARE(watch.start(path.constData()), watched);
        if (!watched) {
            QVERIFY(!watch.unchanged(path.constData())); // always "may have changed"
            return;
        }
        // unchanged reports each change once: after a creation it says false, then true again
        // until the next change.
        QVERIFY(watch.unchanged(path.constData()));
        QVERIFY(touch(folder + "/new.bin.quorl"));
        QVERIFY(!watch.unchanged(path.constData())); // the change is reported
        QVERIFY(watch.unchanged(path.constData()));
        // A rename and a removal are reported just as a new file is.
        QVERIFY(QFile::rename(folder + "/new.bin.quorl", folder + "/renamed.quorl"));
        QVERIFY(!watch.unchanged(path.constData()));
        QVERIFY(QFile::remove(folder + "/renamed.quorl"));
        QVERIFY(!watch.unchanged(path.constData()));
        QVERIFY(watch.unchanged(path.constData()));
    }

    // What the mount table says decides, not the path: the drive's device
    // named as each kind of FUSE volume. FAT and exFAT ones are watched,
    // whichever way they are mounted; a network volume keeps the rebuild.
    // In the sources, %image stands for an exFAT image file, %fat for a
    // FAT32 one, %device for the loop device the drive was mounted from.
    void mountTableDecides_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<VolumeFamily>("family");
        QTest::addColumn<bool>("fuseBlock");
        QTest::addColumn<bool>("watched");
        // Network volumes stay Other and unwatched, even when their source names something like
        // fusefat.
        QTest::newRow("sshfs") << "fuse.sshfs"
                               << "me@host:/srv" << VolumeFamily::Other << false << false;
        QTest::newRow("a network path named like one") << "fuse.sshfs"
                                                       << "host:/srv/fusefat" << VolumeFamily::Other << false << false;
        QTest::newRow("rclone") << "fuse.rclone"
                                << "remote:bucket" << VolumeFamily::Other << false << false;
        QTest::newRow("fusefat") << "fuse.fusefat"
                                 << "fusefat" << VolumeFamily::Fat << false << true;
        // With a plain fuse type the family follows what the named file holds: the exFAT image
        // gives ExFat, the FAT32 one Fat, and the mount table file, which holds no boot sector of
        // either, gives Other and no trusted watch.
        QTest::newRow("exfat-fuse on an image file") << "fuse"
                                                     << "%image" << VolumeFamily::ExFat << false << true;
        QTest::newRow("plain fuse on a FAT32 image file") << "fuse"
                                                          << "%fat" << VolumeFamily::Fat << false << true;
        QTest::newRow("plain fuse on a file that is no FAT image") << "fuse"
                                                                   << "%table" << VolumeFamily::Other << false << false;
        // Only the fuseblk type over the drive's device is seen as FUSE over a block device.
        QTest::newRow("exfat-fuse over the device") << "fuseblk"
                                                    << "%device" << VolumeFamily::ExFat << true << true;
    }
    void mountTableDecides()
    {
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(VolumeFamily, family);
        QFETCH(bool, fuseBlock);
        QFETCH(bool, watched);
        QTemporaryDir dir;
        const QString drive = dir.path() + "/drive";
        QVERIFY(QDir().mkpath(drive));
        // One real exFAT volume serves every row; only the written table says what kind of volume
        // it is.
        const FuseVolume volume(FuseVolume::ExFat, dir.path(), drive);
        QVERIFY2(volume.isMounted(), qPrintable(volume.error()));
        // A separate FAT32 image file, for the plain fuse row that names %fat.
        const QString fatImage = dir.path() + "/fat32.img";
        QVERIFY(makeFat32Image(fatImage));
        const QString table = dir.path() + "/mountinfo";
        // The placeholders become real paths before the table is written; %table names the mount
        // table file itself.
        source.replace(QStringLiteral("%image"), volume.imagePath())
            .replace(QStringLiteral("%fat"), fatImage)
            .replace(QStringLiteral("%table"), table)
            .replace(QStringLiteral("%device"), volume.device());
        QVERIFY(writeMountTable(table, drive, type, source));
        const QByteArray path = QFile::encodeName(drive);
        const QByteArray tablePath = QFile::encodeName(table);
        // While this is set, both volumeTypeOf and FolderWatch::start read the written table.
        platform::setMountInfoPathForTesting(tablePath.constData());
        const platform::VolumeType found = platform::volumeTypeOf(path.constData());
        platform::FolderWatch watch;
        const bool isWatched = watch.start(path.constData());
        // Reset before any check, since a failing QCOMPARE returns early and would leave the
        // override in place.
        platform::setMountInfoPathForTesting(nullptr);
        QVERIFY(found.fuse);
        QCOMPARE(found.fuseBlock, fuseBlock);
        QCOMPARE(found.family, family);
        QCOMPARE(isWatched, watched);
        // With the override cleared the real mount table is read again and the drive shows as
        // exFAT.
        QCOMPARE(platform::volumeTypeOf(path.constData()).family, VolumeFamily::ExFat);
    }

    // An ordinary user may not read the stick's device: the family then
    // comes from what udev noted of the device, else from blkid's cache (as
    // blkid itself writes it), matched by the device's number. What names
    // another device, or nothing, leaves the family unknown. In the udev
    // entries, %minor stands for the drive's own device's minor number.
    void familyForAnOrdinaryUser_data()
    {
        QTest::addColumn<QByteArray>("udev"); // the device's entry; empty: none
        QTest::addColumn<QString>("blkid");   // "real": blkid's own cache of the device; "other": another's; "": none
        QTest::addColumn<bool>("otherMinor"); // the udev entry is named for another device
        QTest::addColumn<VolumeFamily>("family");
        // Lines as udev stores them; without an ID_FS_TYPE line they say nothing about the family.
        const QByteArray lines = "S:disk/by-uuid/EB6B-B664\nE:ID_FS_UUID=EB6B-B664\nE:ID_FS_USAGE=filesystem\n";
        QTest::newRow("udev: exfat") << lines + "E:ID_FS_TYPE=exfat\n"
                                     << "" << false << VolumeFamily::ExFat;
        // The type line may come before or after the other lines.
        QTest::newRow("udev: vfat") << "E:ID_FS_TYPE=vfat\n" + lines << "" << false << VolumeFamily::Fat;
        QTest::newRow("blkid's cache") << QByteArray() << "real" << false << VolumeFamily::ExFat;
        QTest::newRow("udev without a type, then blkid") << lines << "real" << false << VolumeFamily::ExFat;
        // A udev type that is neither FAT nor exFAT gives Other although blkid's cache would say
        // exFAT, so udev's entry is asked first.
        QTest::newRow("udev says otherwise") << lines + "E:ID_FS_TYPE=ntfs\n"
                                             << "real" << false << VolumeFamily::Other;
        // Both databases name the next minor number, so neither applies to this drive.
        QTest::newRow("another device's entries") << lines + "E:ID_FS_TYPE=exfat\n"
                                                  << "other" << true << VolumeFamily::Other;
        QTest::newRow("nothing noted") << QByteArray() << "" << false << VolumeFamily::Other;
    }
    void familyForAnOrdinaryUser()
    {
        QFETCH(QByteArray, udev);
        QFETCH(QString, blkid);
        QFETCH(bool, otherMinor);
        QFETCH(VolumeFamily, family);
        QTemporaryDir dir;
        // QTemporaryDir makes its folder readable by its owner only; 0755 lets the ordinary user
        // reach the drive inside it.
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString drive = dir.path() + "/drive";
        QVERIFY(QDir().mkpath(drive));
        const FuseVolume volume(FuseVolume::ExFat, dir.path(), drive);
        QVERIFY2(volume.isMounted(), qPrintable(volume.error()));
        const QByteArray path = QFile::encodeName(drive);
        struct stat st;
        QVERIFY(::stat(path.constData(), &st) == 0);

        const QString udevFolder = dir.path() + "/udev";
        QVERIFY(QDir().mkpath(udevFolder));
        // The file name follows udev's data naming, "b" for a block device and then major:minor,
        // such as b7:0; otherMinor moves it to b7:1.
        if (!udev.isEmpty())
            QVERIFY(writeText(QStringLiteral("%1/b%2:%3")
                                  .arg(udevFolder)
                                  .arg(major(st.st_dev))
                                  .arg(minor(st.st_dev) + (otherMinor ? 1 : 0)),
                              udev));
        const QString cache = dir.path() + "/blkid.tab";
        if (blkid == QLatin1String("real")) {
            // blkid, run by this test, reads the device and writes its cache to the test file; the
            // permissions then let other users read that file.
            QVERIFY(runTool(QStringLiteral("blkid"), {QStringLiteral("-c"), cache, volume.device()}));
            QVERIFY(QFile::setPermissions(cache, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        } else if (blkid == QLatin1String("other")) {
            // A hand-written cache entry for the device one minor number above the drive's: DEVNO
            // is makedev's value in hex, padded to four digits, so major 7, minor 1 gives 0x0701.
            QVERIFY(
                writeText(cache,
                          QStringLiteral("<device DEVNO=\"0x%1\" TIME=\"1797498469.323078\" "
                                         "TYPE=\"exfat\">%2</device>\n")
                              .arg(qulonglong(makedev(major(st.st_dev), minor(st.st_dev) + 1)), 4, 16, QLatin1Char('0'))
                              .arg(volume.device())
                              .toUtf8()));
        }
        const QByteArray udevPath = QFile::encodeName(udevFolder);
        const QByteArray cachePath = QFile::encodeName(cache);
        const QByteArray device = QFile::encodeName(volume.device());
        // From here volumeTypeOf reads the udev data and the blkid cache from these test paths.
        platform::setDeviceDatabasesForTesting(udevPath.constData(), cachePath.constData());
        // 100 + family; 1 when the device could be read all the same, 2 when
        // the volume was not seen as FUSE over a block device.
        const int seen = ordinaryuser::run([&] {
            const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK);
            // If the ordinary user could open the device, its boot sector would decide and the
            // databases would go untested, so the row returns 1 and fails.
            if (fd >= 0) {
                ::close(fd);
                return 1;
            }
            const platform::VolumeType type = platform::volumeTypeOf(path.constData());
            if (!type.fuse || !type.fuseBlock)
                return 2;
            return 100 + int(type.family);
        });
        // Root reads the boot sector itself, whatever the databases say.
        const VolumeFamily asRoot = platform::volumeTypeOf(path.constData()).family;
        // Reset after both lookups and before the checks, so a failing row leaves no override
        // behind.
        platform::setDeviceDatabasesForTesting(nullptr, nullptr);
        QCOMPARE(seen, 100 + int(family));
        QCOMPARE(asRoot, VolumeFamily::ExFat);
    }
};

QTEST_GUILESS_MAIN(TestVolumeType)
#include "test_volumetype.moc"
