/*
 * Checks how clipboard and drop data become local paths. Each row of entries_data fills a
 * QMimeData with up to three formats. It then compares fileEntriesFromMime, which keeps one slot
 * per URL with an empty string where no local file is named, against localFilesFromMime, which
 * gives the paths offered to the user. legacyNames swaps the locale codec to see bytes that are
 * not UTF-8 become either names or markers that isUnreadableName recognises. frameworkUrls checks
 * that URLs written by QMimeData::setUrls read back unchanged.
 */
#include "platform/localfiles.h"

#include <QFile>
#include <QMimeData>
#include <QTextCodec>
#include <QtTest>

// The clipboard and drop contents of the file managers here, read into paths.
class TestLocalFiles : public QObject
{
    Q_OBJECT

private slots:
    void entries_data()
    {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QByteArray>("gnomeCopied");
        QTest::addColumn<QString>("text");
        // One slot per URL read, in order; an empty string stands for a URL that names no file on
        // this machine, such as one with another host or scheme.
        QTest::addColumn<QStringList>("entries");
        // A paste offers every entry that names a file here, also one whose
        // name cannot be used: its box tells the user so.
        QTest::addColumn<bool>("unusableOffered");

        // A null QByteArray, so the test leaves that format out altogether instead of setting it
        // to empty data.
        const QByteArray none;
        QTest::newRow("nothing") << none << none << QString() << QStringList() << false;
        // Both %20 and the multi-byte UTF-8 escapes are decoded, and CRLF line ends separate the
        // entries.
        QTest::newRow("uri-list, CRLF, escapes")
            << QByteArray("file:///tmp/a%20b\r\nfile:///tmp/%E4%B8%AD%E6%96%87.txt\r\n") << none << QString()
            << QStringList {"/tmp/a b", QStringLiteral("/tmp/中文.txt")} << false;
        QTest::newRow("uri-list, comment lines skipped")
            << QByteArray("# from a file manager\r\nfile:///tmp/x\r\n#file:///tmp/y\r\n") << none << QString()
            << QStringList {"/tmp/x"} << false;
        QTest::newRow("uri-list, LF only, no end")
            << QByteArray("file:///a\nfile:///b") << none << QString() << QStringList {"/a", "/b"} << false;
        QTest::newRow("uri-list, localhost")
            << QByteArray("file://localhost/tmp/x\r\n") << none << QString() << QStringList {"/tmp/x"} << false;
        // The foreign host still takes its slot as an empty entry, so the later URL keeps its
        // position in the list.
        QTest::newRow("uri-list, other host names nothing here")
            << QByteArray("file://server/tmp/x\r\nfile:///tmp/y\r\n") << none << QString()
            << QStringList {QString(), "/tmp/y"} << false;
        QTest::newRow("uri-list, other scheme")
            << QByteArray("https://example.org/x\r\n") << none << QString() << QStringList {QString()} << false;
        // A %00 escape would put a NUL byte into the path; the slot is empty, and the row's flag
        // says it still appears in the offered list.
        QTest::newRow("uri-list, NUL escape")
            << QByteArray("file:///tmp/a%00b\r\n") << none << QString() << QStringList {QString()} << true;
        QTest::newRow("text, NUL escape among others")
            << none << none << QStringLiteral("file:///tmp/a\nfile:///tmp/b%00.txt\nfile:///tmp/c")
            << QStringList {"/tmp/a", QString(), "/tmp/c"} << true;
        QTest::newRow("uri-list before text")
            << QByteArray("file:///a\r\n") << none << QStringLiteral("file:///b") << QStringList {"/a"} << false;
        // The first line names the operation and is no URL; %23 decodes to '#', which stays part
        // of the file name.
        QTest::newRow("gnome copy") << none << QByteArray("copy\nfile:///tmp/a\nfile:///tmp/b%23c") << QString()
                                    << QStringList {"/tmp/a", "/tmp/b#c"} << false;
        QTest::newRow("gnome cut taken as copy")
            << none << QByteArray("cut\nfile:///tmp/a\n") << QString() << QStringList {"/tmp/a"} << false;
        // Without its leading copy or cut line the whole format is ignored, not just its first
        // URL.
        QTest::newRow("gnome without its first line")
            << none << QByteArray("file:///tmp/a\nfile:///tmp/b") << QString() << QStringList() << false;
        QTest::newRow("gnome before text")
            << none << QByteArray("copy\nfile:///a") << QStringLiteral("file:///b") << QStringList {"/a"} << false;
        QTest::newRow("text, any letter case, other lines ignored")
            << none << none << QStringLiteral("FILE:///tmp/A\nsome words\nFile:///tmp/b\r\n\n")
            << QStringList {"/tmp/A", "/tmp/b"} << false;
        QTest::newRow("text, raw blank and Chinese") << none << none << QStringLiteral("file:///tmp/我的 文件.txt")
                                                     << QStringList {QStringLiteral("/tmp/我的 文件.txt")} << false;
        QTest::newRow("text, plain path is no URL")
            << none << none << QStringLiteral("/tmp/x\n") << QStringList() << false;
        QTest::newRow("text, single slash is no URL here")
            << none << none << QStringLiteral("file:/tmp/x") << QStringList() << false;
        // Cutting "file:///" off would leave "etc/passwd", relative to anywhere.
        QTest::newRow("text, host part") << none << none << QStringLiteral("file://etc/passwd")
                                         << QStringList {QString()} << false;
        // Both host-part rows yield an empty slot rather than nothing: the line is a file URL, but
        // no usable local path comes of it.
        QTest::newRow("text, no path") << none << none << QStringLiteral("file://") << QStringList {QString()} << false;
    }

    void entries()
    {
        QFETCH(QByteArray, uriList);
        QFETCH(QByteArray, gnomeCopied);
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QFETCH(bool, unusableOffered);

        QMimeData mime;
        // isNull, not isEmpty, decides here, so the "nothing" row sets no format at all.
        if (!uriList.isNull())
            mime.setData(QStringLiteral("text/uri-list"), uriList);
        if (!gnomeCopied.isNull())
            mime.setData(QStringLiteral("x-special/gnome-copied-files"), gnomeCopied);
        if (!text.isNull())
            mime.setText(text);

        QCOMPARE(platform::fileEntriesFromMime(&mime), entries);
        // The offered list is the entry list itself; only when the row expects no unusable name
        // are its empty slots dropped, so {"", "/tmp/y"} becomes {"/tmp/y"}, while with the flag
        // set every empty slot stays.
        QStringList offered = entries;
        if (!unusableOffered)
            offered.removeAll(QString());
        QCOMPARE(platform::localFilesFromMime(&mime), offered);
    }

    // A name that is no UTF-8 is taken as its bytes where the local
    // encoding reads them back unchanged, and otherwise marked unreadable,
    // never turned into another name.
    void legacyNames_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("unreadable");

        // The escaped bytes here are not valid UTF-8, so which name results depends only on the
        // locale codec.
        const QByteArray gbk("file:///tmp/%B1%A8%B8%E6.txt\r\n");
        const QByteArray latin1("file:///tmp/caf%E9.txt\r\n");
        QTest::newRow("GBK name, GBK locale") << QByteArray("GBK") << gbk << QStringLiteral("/tmp/报告.txt") << false;
        // Under a UTF-8 locale the bytes cannot be read back, so the entry keeps the URL text as
        // given, minus its line end, and is reported as unreadable.
        QTest::newRow("GBK name, UTF-8 locale")
            << QByteArray("UTF-8") << gbk << QStringLiteral("file:///tmp/%B1%A8%B8%E6.txt") << true;
        QTest::newRow("Latin-1 name, Latin-1 locale")
            << QByteArray("ISO-8859-1") << latin1 << QStringLiteral("/tmp/café.txt") << false;
        QTest::newRow("Latin-1 name, UTF-8 locale")
            << QByteArray("UTF-8") << latin1 << QStringLiteral("file:///tmp/caf%E9.txt") << true;
        // A lead byte without its second byte reads as no character.
        QTest::newRow("no GBK either") << QByteArray("GBK") << QByteArray("file:///tmp/%B1.txt\r\n")
                                       << QStringLiteral("file:///tmp/%B1.txt") << true;
        // Valid UTF-8 escapes decode as UTF-8 whatever the locale codec is, so the last two rows
        // give the same name.
        QTest::newRow("UTF-8 name, GBK locale") << QByteArray("GBK") << QByteArray("file:///tmp/%E4%B8%AD.txt\r\n")
                                                << QStringLiteral("/tmp/中.txt") << false;
        QTest::newRow("UTF-8 name, UTF-8 locale") << QByteArray("UTF-8") << QByteArray("file:///tmp/%E4%B8%AD.txt\r\n")
                                                  << QStringLiteral("/tmp/中.txt") << false;
    }

    void legacyNames()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QByteArray, uriList);
        QFETCH(QString, entry);
        QFETCH(bool, unreadable);
        QTextCodec* local = QTextCodec::codecForName(codec);
        QVERIFY(local);
        // The previous codec is kept so it can be put back once the calls under test are done.
        QTextCodec* before = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(local);

        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"), uriList);
        const QStringList entries = platform::fileEntriesFromMime(&mime);
        const QStringList offered = platform::localFilesFromMime(&mime);
        const bool unreadableSeen = platform::isUnreadableName(entries.value(0));
        // The name as the file system holds it.
        const QByteArray bytes = QFile::encodeName(entries.value(0));
        // Restored before any QCOMPARE, since a failed comparison returns from the function and
        // would otherwise leave the changed codec for later tests.
        QTextCodec::setCodecForLocale(before);

        QCOMPARE(entries, QStringList {entry});
        QCOMPARE(offered, QStringList {entry});
        QCOMPARE(unreadableSeen, unreadable);
        // A legacy name is the file's own bytes; UTF-8 escapes stay text,
        // as the framework's own URLs mean them.
        const QByteArray named = QByteArray::fromPercentEncoding(uriList.mid(7).trimmed());
        // Only names whose bytes are not valid UTF-8 are checked byte for byte: QFile::encodeName
        // of the entry, taken under the row's codec, must return exactly the URL's bytes.
        if (!unreadable && QString::fromUtf8(named).toUtf8() != named)
            QCOMPARE(bytes, named);
    }

    // What the framework's own drop data holds reads the same way.
    void frameworkUrls()
    {
        QMimeData mime;
        // QUrl escapes the blank and the '%' of the first name when it builds the URL, so reading
        // it back checks that escapes are undone exactly once.
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b%c.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/中.txt"))});
        QCOMPARE(platform::localFilesFromMime(&mime),
                 (QStringList {QStringLiteral("/tmp/a b%c.txt"), QStringLiteral("/tmp/中.txt")}));
        // A null QMimeData gives an empty list instead of failing.
        QVERIFY(platform::localFilesFromMime(nullptr).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLocalFiles)
#include "test_localfiles.moc"
