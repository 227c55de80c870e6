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
// A pass asked for while another runs follows it.
class FileSystemThread : public QThread
{
    Q_OBJECT

public:
    explicit FileSystemThread(QObject* parent);
    // Waits for a pass still running.
    ~FileSystemThread() override;

    // GUI thread. Watches path, starting from records and from the folder's
    // names of now. Neither starts the thread; the pass started after a
    // rewatch runs even when another pass held the thread at that moment.
    void watchDirectory(QString path, QList<FileRecord> records);
    void rewatchDirectory(QString path, QList<FileRecord> records);
    // The same, with the names of the last look of listing (the records'
    // own); from then on passes and rebuilds ask listing to look, which
    // outlives this thread. Before any pass.
    void watchDirectory(QString path, QList<FileRecord> records, FolderListing& listing);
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

    void watch(QString path, QList<FileRecord> records, bool requestPass, bool fromLastLook);
    // GUI thread: the listing given, or one of this thread's own.
    FolderListing& listing();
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
    quint64 m_watchCount = 0; // moves with every (re)watch
    QList<FileRecord> m_records;

    QFileSystemWatcher* m_watcher = nullptr; // GUI thread only
    // Set on the GUI thread while no pass runs.
    FolderListing* m_listing = nullptr;
    std::unique_ptr<FolderListing> m_ownListing; // when none was given
    // Tests only: runs on this thread once a pass has its names.
    std::function<void()> m_passListed;
};
