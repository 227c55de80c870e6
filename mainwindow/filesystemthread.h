#pragma once
#include "mainwindow/filerecord.h"
#include "mainwindow/folderlisting.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QFileSystemWatcher;

// Keeps the table's records of one folder current: each start runs one pass
// that compares the folder's names with those of the last look and edits the
// records (a rename, additions, removals), and on request rebuilds them all.
// A pass asked for while another runs follows it. The passes and rebuilds ask
// a listing to look, which outlives this thread; the GUI thread never does.
class FileSystemThread : public QThread
{
    Q_OBJECT

public:
    FileSystemThread(QObject* parent, FolderListing& listing);
    // Waits for a pass still running.
    ~FileSystemThread() override;

    // GUI thread. Watches path, starting from records: the names they show
    // are those later changes are measured against. Neither looks at the
    // folder nor waits for a look, nor starts the thread; the pass started
    // after a rewatch runs even when another pass held the thread at that
    // moment.
    void watchDirectory(QString path, QList<FileRecord> records);
    void rewatchDirectory(QString path, QList<FileRecord> records);
    // Change notifications start nothing until the next (re)watch.
    void stopWatching();
    void startRefresh(bool fullRebuild);
    // Builds no more records and sends nothing from a full rebuild.
    void requestCancel();

signals:
    void updateDirectory(QList<FileRecord> recordList);

public slots:
    void directoryUpdated(QString path);

protected:
    void run() override;

private slots:
    // The full rebuild; on this thread's own thread only.
    void onTimerOut();
    // GUI thread: a request that came as the last pass was ending.
    void onPassesEnded();

private:
    friend class TestListingThreads;

    void watch(QString path, QList<FileRecord> records, bool requestPass);
    // One pass: the names compared, then the full rebuild when asked for.
    void runPass();
    void compareNames();
    void startPass();

    std::atomic<bool> m_fullRebuild {false};
    std::atomic<bool> m_cancel {false};
    std::atomic<bool> m_passRequested {false};
    QMutex m_mutex;
    // Guarded by m_mutex:
    QString m_folder;
    QSet<QString> m_lastNames;
    bool m_namesOfRecords = false; // the last names are those m_records show, not yet taken
    quint64 m_watchCount = 0;      // moves with every (re)watch
    QList<FileRecord> m_records;

    QFileSystemWatcher* m_watcher = nullptr; // GUI thread only
    FolderListing& m_listing;
    // Tests only: runs on this thread once a pass has its names.
    std::function<void()> m_passListed;
};
