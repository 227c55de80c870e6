#include "platform/localfiles.h"

#include <QMimeData>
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
        QTest::addColumn<QStringList>("entries");

        const QByteArray none;
        QTest::newRow("nothing") << none << none << QString() << QStringList();
        QTest::newRow("uri-list, CRLF, escapes")
            << QByteArray("file:///tmp/a%20b\r\nfile:///tmp/%E4%B8%AD%E6%96%87.txt\r\n") << none << QString()
            << QStringList {"/tmp/a b", QStringLiteral("/tmp/中文.txt")};
        QTest::newRow("uri-list, comment lines skipped")
            << QByteArray("# from a file manager\r\nfile:///tmp/x\r\n#file:///tmp/y\r\n") << none << QString()
            << QStringList {"/tmp/x"};
        QTest::newRow("uri-list, LF only, no end")
            << QByteArray("file:///a\nfile:///b") << none << QString() << QStringList {"/a", "/b"};
        QTest::newRow("uri-list, localhost")
            << QByteArray("file://localhost/tmp/x\r\n") << none << QString() << QStringList {"/tmp/x"};
        QTest::newRow("uri-list, other host names nothing here")
            << QByteArray("file://server/tmp/x\r\nfile:///tmp/y\r\n") << none << QString()
            << QStringList {QString(), "/tmp/y"};
        QTest::newRow("uri-list, other scheme")
            << QByteArray("https://example.org/x\r\n") << none << QString() << QStringList {QString()};
        QTest::newRow("uri-list, NUL escape")
            << QByteArray("file:///tmp/a%00b\r\n") << none << QString() << QStringList {QString()};
        QTest::newRow("uri-list before text")
            << QByteArray("file:///a\r\n") << none << QStringLiteral("file:///b") << QStringList {"/a"};
        QTest::newRow("gnome copy") << none << QByteArray("copy\nfile:///tmp/a\nfile:///tmp/b%23c") << QString()
                                    << QStringList {"/tmp/a", "/tmp/b#c"};
        QTest::newRow("gnome cut taken as copy")
            << none << QByteArray("cut\nfile:///tmp/a\n") << QString() << QStringList {"/tmp/a"};
        QTest::newRow("gnome without its first line")
            << none << QByteArray("file:///tmp/a\nfile:///tmp/b") << QString() << QStringList();
        QTest::newRow("gnome before text")
            << none << QByteArray("copy\nfile:///a") << QStringLiteral("file:///b") << QStringList {"/a"};
        QTest::newRow("text, any letter case, other lines ignored")
            << none << none << QStringLiteral("FILE:///tmp/A\nsome words\nFile:///tmp/b\r\n\n")
            << QStringList {"/tmp/A", "/tmp/b"};
        QTest::newRow("text, raw blank and Chinese") << none << none << QStringLiteral("file:///tmp/我的 文件.txt")
                                                     << QStringList {QStringLiteral("/tmp/我的 文件.txt")};
        QTest::newRow("text, plain path is no URL") << none << none << QStringLiteral("/tmp/x\n") << QStringList();
        QTest::newRow("text, single slash is no URL here")
            << none << none << QStringLiteral("file:/tmp/x") << QStringList();
        // Cutting "file:///" off would leave "etc/passwd", relative to anywhere.
        QTest::newRow("text, host part") << none << none << QStringLiteral("file://etc/passwd")
                                         << QStringList {QString()};
        QTest::newRow("text, no path") << none << none << QStringLiteral("file://") << QStringList {QString()};
    }

    void entries()
    {
        QFETCH(QByteArray, uriList);
        QFETCH(QByteArray, gnomeCopied);
        QFETCH(QString, text);
        QFETCH(QStringList, entries);

        QMimeData mime;
        if (!uriList.isNull())
            mime.setData(QStringLiteral("text/uri-list"), uriList);
        if (!gnomeCopied.isNull())
            mime.setData(QStringLiteral("x-special/gnome-copied-files"), gnomeCopied);
        if (!text.isNull())
            mime.setText(text);

        QCOMPARE(platform::fileEntriesFromMime(&mime), entries);
        QStringList local = entries;
        local.removeAll(QString());
        QCOMPARE(platform::localFilesFromMime(&mime), local);
    }

    // What the framework's own drop data holds reads the same way.
    void frameworkUrls()
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b%c.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/中.txt"))});
        QCOMPARE(platform::localFilesFromMime(&mime),
                 (QStringList {QStringLiteral("/tmp/a b%c.txt"), QStringLiteral("/tmp/中.txt")}));
        QVERIFY(platform::localFilesFromMime(nullptr).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLocalFiles)
#include "test_localfiles.moc"
