/*
 * Checks that the folder monitor builds its first listing on its own thread only after its initial
 * pause, and that it reports which file is locked. It also checks that a stopped monitor's tick
 * sends nothing, and that a tick over an empty folder sends one empty list. The first test records
 * each updateDir emission in lists guarded by a mutex, waits for one, then stops the thread before
 * reading them.
 */
#include "mainwindow/monitorthread.h"

#include "listingtest.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

// Apart from the other listing tests: its first tick alone takes 3.5 s.
class TestMonitorThread : public QObject
{
    Q_OBJECT

private slots:
    void monitorTicksOnItsOwnThread()
    {
        Folder folder;
        QVERIFY(folder.apply("+a *b.quorl"));
        FolderListing listing;
        MonitorThread monitor(nullptr, listing);
        monitor.setDirectory(folder.path(), {});
        QMutex mutex;
        QList<QThread*> threads;
        QList<qint64> times;
        QList<FileRecord> first;
        QElapsedTimer clock;
        // A direct connection runs the lambda on the emitting thread, so currentThread() records
        // the monitor's own thread. The mutex is needed because sent() reads the lists from the
        // test thread meanwhile.
        connect(
            &monitor, &MonitorThread::updateDir, &monitor,
            [&](const QList<FileRecord>& list) {
                QMutexLocker lock(&mutex);
                if (threads.isEmpty())
                    first = list;
                threads << QThread::currentThread();
                times << clock.elapsed();
            },
            Qt::DirectConnection);
        const auto sent = [&] {
            QMutexLocker lock(&mutex);
            return times.size();
        };
        clock.start();
        monitor.start();
        QTRY_VERIFY_WITH_TIMEOUT(sent() > 0, 10000);
        // After wait() returns, the monitor thread no longer appends, so the lists below are read
        // without the lock.
        monitor.requestStop();
        monitor.quit();
        QVERIFY(monitor.wait(10000));
        // The first list must arrive no sooner than 3400 ms after start.
        QVERIFY2(times.first() >= 3400, qPrintable(QString::number(times.first())));
        QCOMPARE(threads.first(), static_cast<QThread*>(&monitor));
        QStringList names = namesOf(first);
        names.sort();
        QCOMPARE(names, (QStringList {"a", "b.quorl"}));
        // Only the .quorl file is reported with isLocked 1; the plain file gets -1.
        for (const FileRecord& r : qAsConst(first))
            QCOMPARE(r.isLocked, r.fileName == QLatin1String("b.quorl") ? 1 : -1);

        // Stopped: a tick builds and sends nothing.
        const int before = sent();
        clock.restart();
        monitor.onTimerOut();
        QCOMPARE(sent(), before);
        // Returning faster than kRebuildPauseMs shows the stopped tick skipped the pause as well
        // as the build.
        QVERIFY(clock.elapsed() < kRebuildPauseMs);
    }

    void monitorOfEmptyFolderSendsEmptyList()
    {
        Folder folder;
        FolderListing listing;
        MonitorThread monitor(nullptr, listing);
        monitor.setDirectory(folder.path(), {});
        QSignalSpy spy(&monitor, &MonitorThread::updateDir);
        monitor.onTimerOut(); // the tick itself, on this thread
        QCOMPARE(spy.count(), 1);
        QVERIFY(listAt(spy, 0).isEmpty());
    }
};

QTEST_MAIN(TestMonitorThread)
#include "test_monitorthread.moc"
