#include "mainwindow/filesystemthread.h"

#include "listingtest.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

bool runPass(FileSystemThread& thread)
{
    thread.start();
    return thread.wait(10000);
}

} // namespace

class TestListingThreads : public QObject
{
    Q_OBJECT

private slots:
    void incrementalPass_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("lists");
        QTest::addColumn<QStringList>("names"); // of the last list
        QTest::addColumn<QStringList>("locked");

        QTest::newRow("rename") << "+a.txt +b.txt"
                                << ">a.txt:c.txt" << 1 << QStringList {"b.txt", "c.txt"} << QStringList {};
        QTest::newRow("letter case only") << "+a.txt"
                                          << ">a.txt:A.txt" << 1 << QStringList {"A.txt"} << QStringList {};
        QTest::newRow("plain to container")
            << "+a.txt +b.txt"
            << "*a.txt.quorl -a.txt" << 1 << QStringList {"b.txt", "a.txt.quorl"} << QStringList {"a.txt.quorl"};
        QTest::newRow("two adds") << "+a"
                                  << "+x *y.quorl" << 1 << QStringList {"a", "x", "y.quorl"} << QStringList {"y.quorl"};
        QTest::newRow("three removes") << "+a +b +c +d"
                                       << "-a -b -c" << 1 << QStringList {"d"} << QStringList {};
        QTest::newRow("mixed") << "+a +b"
                               << "-a -b +c" << 0 << QStringList {} << QStringList {};
        QTest::newRow("nothing changed") << "+a"
                                         << "" << 0 << QStringList {} << QStringList {};
        QTest::newRow("folder vanished") << "+a +b"
                                         << "!" << 1 << QStringList {} << QStringList {};
        QTest::newRow("leading dot") << "+a"
                                     << "*.notes.txt.quorl" << 1 << QStringList {"a", ".notes.txt.quorl"}
                                     << QStringList {".notes.txt.quorl"};
        QTest::newRow("file being written") << "+a"
                                            << "*.~quorlsafe-Ab12Cd.part" << 0 << QStringList {} << QStringList {};
    }
    void incrementalPass()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(int, lists);
        QFETCH(QStringList, names);
        QFETCH(QStringList, locked);
        Folder folder;
        QVERIFY(folder.apply(before));
        FolderListing listing;
        FileSystemThread thread(nullptr, listing);
        thread.watchDirectory(folder.path(), recordsOf(folder.path()));
        thread.stopWatching(); // the passes below are started by hand
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        QVERIFY(folder.apply(change));
        QVERIFY(runPass(thread));
        QCOMPARE(spy.count(), lists);
        if (!lists)
            return;
        const QList<FileRecord> last = listAt(spy, spy.count() - 1);
        QCOMPARE(namesOf(last), names);
        for (const FileRecord& r : last) {
            QCOMPARE(r.isLocked, locked.contains(r.fileName) ? 1 : -1);
            QCOMPARE(r.fullPath, folder.path(r.fileName));
        }
        // The next pass sees nothing new.
        QVERIFY(runPass(thread));
        QCOMPARE(spy.count(), lists);
    }

    // The view may hand over a list that already holds a name the folder
    // did not have when it was watched.
    void addedNameAlreadyListed()
    {
        Folder folder;
        QVERIFY(folder.apply("+a"));
        FolderListing listing;
        FileSystemThread thread(nullptr, listing);
        QList<FileRecord> records = recordsOf(folder.path());
        thread.watchDirectory(folder.path(), records);
        thread.stopWatching();
        QVERIFY(folder.apply("+b"));
        FileRecord b;
        QVERIFY(buildFileRecord(folder.path("b"), 1, b));
        thread.rewatchDirectory(folder.path(), records << b);
        thread.stopWatching();
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        QVERIFY(runPass(thread)); // takes the names as they are now: no change
        QCOMPARE(spy.count(), 0);
        // Watched while b was missing (the rows without it), then b came.
        QVERIFY(folder.apply("-b"));
        thread.watchDirectory(folder.path(), recordsOf(folder.path()));
        thread.stopWatching();
        QVERIFY(folder.apply("+b"));
        QVERIFY(runPass(thread));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(namesOf(listAt(spy, 0)), (QStringList {"a", "b"}));
    }

    // The listing of the rewatch is the one later changes are measured
    // against, also when a pass was running at that moment; the pass that
    // the view starts right after runs once the running one ends.
    void rewatch_data()
    {
        QTest::addColumn<bool>("held"); // a pass runs during the rewatch
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("seen");  // by the held pass, before the rewatch
        QTest::addColumn<QString>("after"); // after the rewatch
        QTest::addColumn<QStringList>("names");

        QTest::newRow("add after rewatch") << false << "+a"
                                           << ""
                                           << "+c" << QStringList {"a", "c"};
        QTest::newRow("delete after rewatch") << false << "+a +b"
                                              << ""
                                              << "-b" << QStringList {"a"};
        QTest::newRow("mid-pass: delete after rewatch") << true << "+a +b"
                                                        << ""
                                                        << "-b" << QStringList {"a"};
        QTest::newRow("mid-pass: add after rewatch") << true << "+a"
                                                     << ""
                                                     << "+c" << QStringList {"a", "c"};
        QTest::newRow("mid-pass: rename after rewatch") << true << "+a +b"
                                                        << ""
                                                        << ">b:c" << QStringList {"a", "c"};
        QTest::newRow("mid-pass: what the pass saw") << true << "+a"
                                                     << "+y"
                                                     << "" << QStringList {"a", "y"};
    }
    void rewatch()
    {
        QFETCH(bool, held);
        QFETCH(QString, before);
        QFETCH(QString, seen);
        QFETCH(QString, after);
        QFETCH(QStringList, names);
        Folder folder;
        QVERIFY(folder.apply(before));
        const QList<FileRecord> viewRecords = recordsOf(folder.path());
        FolderListing listing;
        FileSystemThread thread(nullptr, listing);
        thread.watchDirectory(folder.path(), viewRecords);
        thread.stopWatching(); // the passes below are started by hand
        QSemaphore listed;
        QSemaphore resume;
        std::atomic<bool> hold {held};
        thread.m_passListed = [&] {
            if (hold.exchange(false)) {
                listed.release();
                resume.acquire();
            }
        };
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        if (held) {
            QVERIFY(folder.apply(seen));
            thread.start();
            QVERIFY(listed.tryAcquire(1, 10000));
        }
        thread.rewatchDirectory(folder.path(), viewRecords);
        thread.stopWatching();
        // Without a held pass the change comes first: a pass that ended
        // before it would rightly send nothing.
        if (!held)
            QVERIFY(folder.apply(after));
        thread.start(); // as the view does; a held pass makes this do nothing
        if (held)
            QVERIFY(folder.apply(after));
        resume.release();
        QVERIFY(thread.wait(10000));
        QVERIFY(spy.count() > 0);
        QCOMPARE(namesOf(listAt(spy, spy.count() - 1)), names);
        // The thread's own list has it all: the next change builds on it.
        QVERIFY(folder.apply("+z"));
        QVERIFY(runPass(thread));
        QCOMPARE(namesOf(listAt(spy, spy.count() - 1)), names << "z");
        const int sent = spy.count();
        QVERIFY(runPass(thread));
        QCOMPARE(spy.count(), sent);
    }

    // The GUI thread's rewatch (after every finished task and Delete) never
    // waits for a look in progress, however long the look takes; the pass
    // it asks for then measures from the rows it was given.
    void rewatchDuringALook()
    {
        Folder folder;
        QVERIFY(folder.apply("+a +b"));
        FolderListing listing(FolderListing::Watch::None); // every rebuild looks
        const std::atomic<bool> noStop {false};
        QList<FileRecord> rows;
        QVERIFY(listing.rebuild(folder.path(), noStop, rows));
        FileSystemThread thread(nullptr, listing);
        thread.watchDirectory(folder.path(), rows);
        thread.stopWatching();
        QSemaphore listed;
        QSemaphore resume;
        std::atomic<bool> hold {true};
        listing.m_listed = [&] {
            if (hold.exchange(false)) {
                listed.release();
                resume.tryAcquire(1, 30000);
            }
        };
        QVERIFY(folder.apply("+c"));
        std::atomic<bool> lookEnded {false};
        std::thread monitor([&] {
            QList<FileRecord> seen;
            listing.rebuild(folder.path(), noStop, seen);
            lookEnded = true;
        });
        QVERIFY(listed.tryAcquire(1, 10000));
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        thread.rewatchDirectory(folder.path(), rows);
        thread.stopWatching();
        thread.start(); // as the view does
        const bool returnedDuringTheLook = !lookEnded;
        resume.release();
        monitor.join();
        QVERIFY(returnedDuringTheLook);
        QVERIFY(thread.wait(10000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(namesOf(listAt(spy, 0)), namesOf(rows) << "c");
    }

    // Requests that come while a pass runs are not dropped: one more file
    // before each, and the last list holds them all.
    void requestsDuringPasses()
    {
        Folder folder;
        QVERIFY(folder.apply("+a"));
        FolderListing listing;
        FileSystemThread thread(nullptr, listing);
        thread.watchDirectory(folder.path(), recordsOf(folder.path()));
        thread.stopWatching();
        // Each pass lasts long enough for requests to arrive during it.
        thread.m_passListed = [] { QThread::msleep(5); };
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        QStringList expected {"a"};
        for (int i = 0; i < 60; ++i) {
            const QString name = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(folder.apply("+" + name));
            expected << name;
            thread.directoryUpdated(folder.path());
            if (i % 10 == 9)
                QCoreApplication::processEvents();
        }
        const auto lastNames = [&] {
            QStringList names = spy.isEmpty() ? QStringList() : namesOf(listAt(spy, spy.count() - 1));
            names.sort();
            return names;
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastNames(), expected, 10000);
        QVERIFY(thread.wait(10000));
    }

    // A cancel reaches a pass between two records: the owner that waits to
    // destroy the thread does not wait for thousands of new names.
    void cancelDuringPass()
    {
        Folder folder;
        FolderListing listing;
        FileSystemThread thread(nullptr, listing);
        thread.watchDirectory(folder.path(), {});
        thread.stopWatching();
        for (int i = 0; i < 50; ++i)
            QVERIFY(folder.apply(QStringLiteral("+n%1").arg(i)));
        QSemaphore listed;
        QSemaphore resume;
        thread.m_passListed = [&] {
            listed.release();
            resume.acquire();
        };
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        thread.start();
        QVERIFY(listed.tryAcquire(1, 10000));
        thread.requestCancel();
        resume.release();
        QVERIFY(thread.wait(10000));
        QCOMPARE(spy.count(), 0);
    }

    void watcherStartsPasses()
    {
        Folder folder;
        QVERIFY(folder.apply("+a"));
        FolderListing listing;
        FileSystemThread thread(nullptr, listing);
        thread.watchDirectory(folder.path(), recordsOf(folder.path()));
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        QVERIFY(folder.apply("*a.quorl"));
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() > 0 && namesOf(listAt(spy, spy.count() - 1)).contains("a.quorl"), 10000);
        // Not watched: a change starts nothing.
        thread.stopWatching();
        QVERIFY(thread.wait(10000));
        const int seen = spy.count();
        QVERIFY(folder.apply("+b"));
        QTest::qWait(300);
        QVERIFY(thread.wait(10000));
        QCOMPARE(spy.count(), seen);
    }

    // Refresh: the pass, a full rebuild, the pause, one list; after a cancel
    // no list, and no rebuild to wait for.
    void refresh_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("refresh") << false;
        QTest::newRow("cancelled") << true;
    }
    void refresh()
    {
        QFETCH(bool, cancelled);
        Folder folder;
        QVERIFY(folder.apply("+b *a.quorl"));
        QVERIFY(QDir().mkdir(folder.path("sub")));
        FolderListing listing;
        FileSystemThread thread(nullptr, listing);
        // As the view does, from its rows; texts that only a rebuild puts right.
        QList<FileRecord> rows = recordsOf(folder.path());
        const QString stale = QStringLiteral("as the view had it");
        for (FileRecord& row : rows)
            row.size = stale;
        thread.watchDirectory(folder.path(), rows);
        thread.stopWatching();
        QSignalSpy spy(&thread, &FileSystemThread::updateDirectory);
        if (cancelled)
            thread.requestCancel();
        QElapsedTimer clock;
        clock.start();
        thread.startRefresh(true);
        QVERIFY(thread.wait(10000));
        if (!cancelled)
            QVERIFY(clock.elapsed() >= kRebuildPauseMs);
        QCOMPARE(spy.count(), cancelled ? 0 : 1);
        if (!cancelled) {
            const QList<FileRecord> list = listAt(spy, 0);
            QCOMPARE(list.size(), 3);
            QCOMPARE(list.last().fileName, QStringLiteral("sub")); // files first
            QCOMPARE(list.last().isFile, 0);
            for (int i = 0; i < list.size(); ++i)
                QCOMPARE(list.at(i).index, i);
        }
        // A later pass works from the list of the moment: the rebuild's, or
        // after a cancel the one it was watched from.
        QVERIFY(folder.apply("-b"));
        QVERIFY(runPass(thread));
        const QList<FileRecord> last = listAt(spy, spy.count() - 1);
        QCOMPARE(namesOf(last), (QStringList {"a.quorl", "sub"}));
        for (const FileRecord& row : last)
            QCOMPARE(row.size == stale, cancelled);
    }
};

QTEST_MAIN(TestListingThreads)
#include "test_listingthreads.moc"
