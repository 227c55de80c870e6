/*
 * Checks the temporary files that stand in for a destination until its content is complete.
 * createPartial opens a locked, uniquely named hidden file beside the destination. commitPartial
 * moves it into place only where nothing exists yet, and discardPartial removes it.
 * removeStalePartials deletes leftovers that no process still holds, and it only considers names
 * of the shape isPartialName accepts. Paths go to these calls as native bytes made with
 * QFile::encodeName, and lockedByOthers probes the lock from outside.
 */
#include "platform/partialfile.h"
#include "tests/support/testfiles.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string native(const QString& path)
{
    // The byte form of the name that the file system uses, as the C-string calls under test take
    // it.
    return QFile::encodeName(path).toStdString();
}

QString fileName(const std::string& path)
{
    return QFileInfo(QFile::decodeName(path.c_str())).fileName();
}

// Whether another open file description could lock the file now.
bool lockedByOthers(const std::string& path)
{
    // A fresh open gives a new open file description, so a flock held through another descriptor
    // of this same process still conflicts with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as not locked.
    if (fd < 0)
        return false;
    // LOCK_NB makes the probe fail at once instead of waiting; only EWOULDBLOCK means a lock is
    // held, and any other error counts as unlocked. A lock the probe did get ends with the close.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace

class TestPartialFile : public QObject
{
    Q_OBJECT

private slots:
    void isPartialName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("partial");
        // The accepted shape is ".~quorlsafe-", exactly six letters or digits, then ".part", with
        // no folder part; each later row breaks one of these.
        QTest::newRow("the pattern") << ".~quorlsafe-aB3xY9.part" << true;
        QTest::newRow("digits") << ".~quorlsafe-000000.part" << true;
        QTest::newRow("five characters") << ".~quorlsafe-aB3xY.part" << false;
        QTest::newRow("seven characters") << ".~quorlsafe-aB3xY9z.part" << false;
        QTest::newRow("punctuation") << ".~quorlsafe-aB3-Y9.part" << false;
        QTest::newRow("a user's hidden file") << ".quorlsafe-aB3xY9.part" << false;
        QTest::newRow("other suffix") << ".~quorlsafe-aB3xY9.parts" << false;
        QTest::newRow("with a folder") << "dir/.~quorlsafe-aB3xY9.part" << false;
        QTest::newRow("a container") << "photo.png.quorl" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isPartialName()
    {
        QFETCH(QString, name);
        QFETCH(bool, partial);
        QCOMPARE(platform::isPartialName(native(name).c_str()), partial);
    }

    // A new temporary beside the destination, locked, never the same twice.
    void createPartial()
    {
        TestFolder folder;
        const std::string dest = native(folder.path(QStringLiteral("out.bin")));
        std::string first, second;
        const int fd1 = platform::createPartial(dest.c_str(), first);
        const int fd2 = platform::createPartial(dest.c_str(), second);
        // Both descriptors stay open, so the two names must differ while the first file still
        // exists.
        QVERIFY(fd1 >= 0 && fd2 >= 0);
        QVERIFY(first != second);
        QVERIFY(platform::isPartialName(fileName(first).toUtf8().constData()));
        // The temporary sits in the destination's own folder, so committing it is a rename within
        // one file system.
        QCOMPARE(QFileInfo(QFile::decodeName(first.c_str())).absolutePath(), folder.path());
        QVERIFY(lockedByOthers(first));
        // Creating a temporary must not create the destination itself.
        QVERIFY(!folder.exists(QStringLiteral("out.bin")));
        platform::discardPartial(fd1, first.c_str());
        platform::discardPartial(fd2, second.c_str());
        QCOMPARE(folder.snapshot().size(), 0);

        std::string none;
        QCOMPARE(platform::createPartial(native(folder.path(QStringLiteral("missing/out.bin"))).c_str(), none), -1);
        // errno is checked straight after the failing call, before anything else can change it.
        QCOMPARE(errno, ENOENT);
    }

    void commitMovesIntoPlace()
    {
        TestFolder folder;
        const std::string dest = native(folder.path(QStringLiteral("out.bin")));
        std::string partial;
        const int fd = platform::createPartial(dest.c_str(), partial);
        QVERIFY(fd >= 0);
        // The eight bytes written through the descriptor must become the whole content of out.bin,
        // and no other file may remain.
        QCOMPARE(::write(fd, "complete", 8), ssize_t(8));
        QCOMPARE(platform::commitPartial(fd, partial.c_str(), dest.c_str()), 0);
        QCOMPARE(folder.snapshot(), (QMap<QString, QByteArray> {{QStringLiteral("out.bin"), "complete"}}));
    }

    // An existing destination, whatever it is, survives the move.
    void commitNeverReplaces_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << "file";
        QTest::newRow("dangling link") << "link";
        QTest::newRow("folder") << "folder";
    }

    void commitNeverReplaces()
    {
        QFETCH(QString, kind);
        TestFolder folder;
        const QString destName = QStringLiteral("out.bin");
        const std::string dest = native(folder.path(destName));
        if (kind == QLatin1String("file"))
            QVERIFY(folder.write(destName, "the user's file"));
        else if (kind == QLatin1String("link"))
            QCOMPARE(::symlink("nowhere", dest.c_str()), 0);
        else
            QVERIFY(QDir(folder.path()).mkdir(destName));
        const auto before = folder.snapshot();
        std::string partial;
        const int fd = platform::createPartial(dest.c_str(), partial);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "new", 3), ssize_t(3));
        // The commit refuses with EEXIST for a folder and even for a dangling link, whose target
        // does not exist.
        QCOMPARE(platform::commitPartial(fd, partial.c_str(), dest.c_str()), -1);
        QCOMPARE(errno, EEXIST);
        // On refusal the temporary is left for the caller, who removes it here before the folder
        // is compared.
        QVERIFY(QFileInfo::exists(QFile::decodeName(partial.c_str())));
        ::unlink(partial.c_str());
        QCOMPARE(folder.snapshot(), before);
        // The link itself must still point to the same target, not merely something of that name
        // exist.
        if (kind == QLatin1String("link"))
            QCOMPARE(QFileInfo(folder.path(destName)).symLinkTarget().endsWith(QLatin1String("nowhere")), true);
    }

    // Only unlocked temporaries go; held ones, look-alikes, links and folders
    // with the pattern stay.
    void removeStalePartials()
    {
        TestFolder folder;
        const QString stale1 = QStringLiteral(".~quorlsafe-AAAAAA.part");
        const QString stale2 = QStringLiteral(".~quorlsafe-zz9zz9.part");
        QVERIFY(folder.write(stale1, "left by a killed process"));
        QVERIFY(folder.write(stale2, QByteArray()));
        std::string held;
        // This temporary stays open and locked through fd while the cleanup runs, so it must
        // survive.
        const int fd = platform::createPartial(native(folder.path(QStringLiteral("x"))).c_str(), held);
        QVERIFY(fd >= 0);
        const QStringList kept = {QStringLiteral(".hidden"), QStringLiteral(".~quorlsafe-AAAAAA.part.txt"),
                                  QStringLiteral("~quorlsafe-AAAAAA.part"), QStringLiteral("report.part")};
        for (const QString& name : kept)
            QVERIFY(folder.write(name, name.toUtf8()));
        // A link and a folder that carry the pattern, which removal must skip.
        QCOMPARE(::symlink(native(folder.path(QStringLiteral(".hidden"))).c_str(),
                           native(folder.path(QStringLiteral(".~quorlsafe-LINK00.part"))).c_str()),
                 0);
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral(".~quorlsafe-DIR000.part")));

        // Everything present now, the held temporary included, must remain except the two unlocked
        // stale files.
        auto expected = folder.snapshot();
        expected.remove(stale1);
        expected.remove(stale2);
        // The return value counts the files removed: two here.
        QCOMPARE(platform::removeStalePartials(native(folder.path()).c_str()), 2);
        QCOMPARE(folder.snapshot(), expected);

        platform::discardPartial(fd, held.c_str());
        // Once the held file is discarded nothing is left to remove, giving 0; a folder that does
        // not exist gives -1.
        QCOMPARE(platform::removeStalePartials(native(folder.path()).c_str()), 0);
        QCOMPARE(platform::removeStalePartials(native(folder.path(QStringLiteral("missing"))).c_str()), -1);
    }
};

QTEST_GUILESS_MAIN(TestPartialFile)
#include "test_partialfile.moc"
