/*
 * Checks the filter that a drop or paste runs over candidate paths: each path is either kept, in
 * input order, or reported once through the callback with a text index and the path as given.
 * initTestCase builds one folder of fixtures under the test home: plain files, a folder, a FIFO, a
 * bound Unix socket, links and an unreadable file. pathOf maps each row's name onto that folder,
 * and two names stand for a device and an empty path. paths runs acceptedIntakePaths over those
 * names. legacyNames writes files under raw non-UTF-8 names, switches the locale codec and feeds
 * them through a text/uri-list, as a paste hands them over.
 */
#include "app/function.h"
#include "mainwindow/fileintake.h"
#include "platform/localfiles.h"
#include "tests/support/captures.h"
#include "tests/support/testenv.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTextCodec>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Refusals = QList<unsigned int>;

// The checks of a drop or paste, one path after the other.
class TestIntake : public QObject
{
    Q_OBJECT

    TestEnv* m_env = nullptr;
    // Folder holding every fixture, set once in initTestCase; all rows of paths share these files.
    QString m_dir;
    // Stays -1 until socket() succeeds; cleanupTestCase closes it only when it was set.
    int m_socket = -1;

    // Two names are special: "device" leaves the folder for a character device, and "empty" yields
    // a null QString so the empty-path row reaches the intake as such. Any other name is joined to
    // m_dir, whether it exists or not.
    QString pathOf(const QString& name) const
    {
        if (name == QLatin1String("device"))
            return QStringLiteral("/dev/null");
        if (name == QLatin1String("empty"))
            return QString();
        return m_dir + QLatin1Char('/') + name;
    }

private slots:
    void initTestCase()
    {
        m_env = new TestEnv;
        m_env->applyToThisProcess();
        m_dir = m_env->home() + QStringLiteral("/in");
        QVERIFY(QDir().mkpath(m_dir + QStringLiteral("/folder")));
        QVERIFY(writeFile(pathOf("file1"), "first plain file"));
        QVERIFY(writeFile(pathOf("file2"), "second plain file"));
        // Content that the intake takes as a container although the name has no .quorl ending; the
        // "container" row expects refusal 63 for it.
        QVERIFY(writeFile(pathOf("container"), QByteArray(8, ' ') + QByteArray(368, 'h')));
        // A .quorl name over plain content; the row expects it to be kept, so the check goes by
        // content and not by name.
        QVERIFY(writeFile(pathOf("plain.quorl"), "named like a container, but plain"));
        QVERIFY(writeFile(pathOf(QStringLiteral("中文名.txt")), "a name outside ASCII"));
        QVERIFY(writeFile(pathOf("unreadable"), "kept from everyone"));
        // No permission bits at all; the row expects the file to be kept, so reading it is not
        // part of the checks.
        QVERIFY(QFile::setPermissions(pathOf("unreadable"), QFileDevice::Permissions()));
        QVERIFY(::mkfifo(QFile::encodeName(pathOf("fifo")).constData(), 0600) == 0);
        QVERIFY(QFile::link(pathOf("folder"), pathOf("linkToFolder")));
        QVERIFY(QFile::link(pathOf("file1"), pathOf("linkToFile")));
        QVERIFY(QFile::link(pathOf("container"), pathOf("linkToContainer")));
        // Nothing named "gone" is ever created, so this link points nowhere.
        QVERIFY(QFile::link(pathOf("gone"), pathOf("dangling")));

        // A socket appears in the file system only once bound, so one is bound at the fixture path
        // to give the intake a socket entry to refuse.
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(m_socket >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(pathOf("socket"));
        // sun_path is a fixed array that must also hold the terminating zero, hence the strict
        // less-than before qstrcpy.
        QVERIFY(socketPath.size() < static_cast<int>(sizeof address.sun_path));
        qstrcpy(address.sun_path, socketPath.constData());
        QVERIFY(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    }

    void cleanupTestCase()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        delete m_env;
    }

    void paths_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Refusals>("refusals");
        QTest::addColumn<QStringList>("accepted");

        QTest::newRow("file, folder, file")
            << QStringList {"file1", "folder", "file2"} << Refusals {59} << QStringList {"file1", "file2"};
        QTest::newRow("container") << QStringList {"container"} << Refusals {63} << QStringList();
        QTest::newRow("plain x.quorl") << QStringList {"plain.quorl"} << Refusals() << QStringList {"plain.quorl"};
        QTest::newRow("missing") << QStringList {"absent"} << Refusals {61} << QStringList();
        QTest::newRow("empty path") << QStringList {"empty"} << Refusals {61} << QStringList();
        QTest::newRow("FIFO") << QStringList {"fifo"} << Refusals {61} << QStringList();
        QTest::newRow("socket") << QStringList {"socket"} << Refusals {61} << QStringList();
        QTest::newRow("device") << QStringList {"device"} << Refusals {61} << QStringList();
        QTest::newRow("link to folder") << QStringList {"linkToFolder"} << Refusals {59} << QStringList();
        QTest::newRow("link to file") << QStringList {"linkToFile"} << Refusals() << QStringList {"linkToFile"};
        QTest::newRow("link to container") << QStringList {"linkToContainer"} << Refusals {63} << QStringList();
        QTest::newRow("dangling link") << QStringList {"dangling"} << Refusals {61} << QStringList();
        QTest::newRow("name in Chinese") << QStringList {QStringLiteral("中文名.txt")} << Refusals()
                                         << QStringList {QStringLiteral("中文名.txt")};
        QTest::newRow("unreadable file goes on")
            << QStringList {"unreadable"} << Refusals() << QStringList {"unreadable"};
        // Traced: fifo gives 61, file2 is kept, container gives 63, absent gives 61, folder gives
        // 59 and file1 is kept, so refusals follow input order and the kept paths keep theirs.
        QTest::newRow("every refusal in order, the rest kept")
            << QStringList {"fifo", "file2", "container", "absent", "folder", "file1"} << Refusals {61, 63, 61, 59}
            << QStringList {"file2", "file1"};
    }

    void paths()
    {
        QFETCH(QStringList, names);
        QFETCH(Refusals, refusals);
        QFETCH(QStringList, accepted);

        QStringList paths;
        for (const QString& name : names)
            paths << pathOf(name);
        Refusals seen;
        QStringList refusedPaths;
        // Records each refusal's text and path in call order, so the order and the count of calls
        // are both compared.
        const QVector<QString> result = acceptedIntakePaths(paths, [&](unsigned int text, const QString& path) {
            seen << text;
            refusedPaths << path;
        });

        QCOMPARE(seen, refusals);
        QStringList expected;
        for (const QString& name : accepted)
            expected << pathOf(name);
        QCOMPARE(QStringList(result.toList()), expected);
        // A refused path must be one of the inputs as given, for a link the link itself, not its
        // target.
        for (const QString& path : refusedPaths)
            QVERIFY2(paths.contains(path), qPrintable(path));
        // The checks only look.
        QVERIFY(QFileInfo(pathOf("fifo")).exists());
        QCOMPARE(readFile(pathOf("file1")), QByteArray("first plain file"));
    }

    // Names that are no UTF-8, as a paste hands them over: taken as their
    // bytes where the local encoding allows, else refused as unreadable,
    // never as missing.
    void legacyNames_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QByteArray>("name"); // escaped bytes
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Refusals>("refusals");
        QTest::addColumn<int>("unreadableLines");

        const QByteArray plain("a legacy name");
        const QByteArray container = QByteArray(8, ' ') + QByteArray(368, 'h');
        // Raw name bytes, kept percent-escaped so that the source holds no undecoded name.
        const QByteArray gbk("%B1%A8%B8%E6.txt");
        QTest::newRow("GBK locale, plain file") << QByteArray("GBK") << gbk << plain << Refusals() << 0;
        QTest::newRow("GBK locale, container") << QByteArray("GBK") << gbk << container << Refusals {63} << 0;
        // The same bytes under UTF-8 cannot become a name, so the row expects refusal 102 and one
        // logged "cannot be read" line.
        QTest::newRow("UTF-8 locale") << QByteArray("UTF-8") << gbk << plain << Refusals {102} << 1;
        // Null content means no file is written, yet the expected refusal is still 102 and not the
        // missing-file text: the name fails before the file is looked for.
        QTest::newRow("UTF-8 locale, no such file")
            << QByteArray("UTF-8") << QByteArray("%B1%A8.absent") << QByteArray() << Refusals {102} << 1;
        QTest::newRow("Latin-1 locale") << QByteArray("ISO-8859-1") << QByteArray("caf%E9") << plain << Refusals() << 0;
    }

    void legacyNames()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        QFETCH(Refusals, refusals);
        QFETCH(int, unreadableLines);

        const QByteArray folder = QFile::encodeName(m_dir);
        // Built from bytes rather than a QString, so the file gets exactly these bytes whatever
        // codec is current.
        const QByteArray bytes = folder + '/' + QByteArray::fromPercentEncoding(name);
        if (!content.isNull()) {
            const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
            ::close(fd);
        }
        QTextCodec* before = QTextCodec::codecForLocale();
        // The locale codec decides how file names turn into QStrings and back; it is swapped only
        // around the intake.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
        QMimeData mime;
        // The URL carries the percent escapes unchanged, as a file manager's copy would.
        mime.setData(QStringLiteral("text/uri-list"), "file://" + folder + '/' + name + "\r\n");
        Refusals seen;
        QVector<QString> accepted;
        MessageCapture messages;
        accepted = acceptedIntakePaths(platform::fileEntriesFromMime(&mime),
                                       [&](unsigned int text, const QString&) { seen << text; });
        QStringList acceptedBytes;
        for (const QString& path : accepted)
            acceptedBytes << QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/"));
        // Restored before any QCOMPARE, since a failing compare returns at once and would leave
        // the codec changed for later rows.
        QTextCodec::setCodecForLocale(before);
        if (!content.isNull())
            ::unlink(bytes.constData());

        QCOMPARE(seen, refusals);
        QCOMPARE(messages.linesWith(QStringLiteral("cannot be read")).size(), unreadableLines);
        // Every logged line must be an unreadable-name line; no other message may appear.
        QCOMPARE(messages.lines().size(), unreadableLines);
        // Taken, the path names the file's own bytes.
        if (refusals.isEmpty())
            QCOMPARE(acceptedBytes, QStringList {QString::fromLatin1(bytes.toPercentEncoding("/"))});
        else
            QVERIFY(accepted.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIntake)
#include "test_intake.moc"
