#pragma once
#include "mainwindow/filerecord.h"
#include "mainwindow/folderlisting.h"

#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

// Rebuilds the records of one folder every 3000 ms on its own event loop and
// sends each list after a pause.
class MonitorThread : public QThread
{
    Q_OBJECT

public:
    explicit MonitorThread(QObject* parent);
    // Ends the event loop and waits, should the owner not have done so.
    ~MonitorThread() override;

    // Before start(). The rebuilds make their own records: the list the
    // caller starts from is not needed.
    void setDirectory(QString path, QList<FileRecord> records);
    // Before start(): the rebuilds ask listing, which outlives this thread,
    // to look; without it they ask one of this thread's own.
    void listFrom(FolderListing& listing);
    // From any thread: the loop keeps ticking and sends nothing more.
    void requestStop();

signals:
    void updateDir(QList<FileRecord> recordList);

public slots:
    // The full rebuild; on the monitor thread.
    void onTimerOut();

protected:
    void run() override;

private:
    std::atomic<bool> m_stop {false};
    QString m_folder;
    FolderListing* m_listing = nullptr;
    std::unique_ptr<FolderListing> m_ownListing; // when none was given
    bool m_rebuilding = false;                   // the pause handles events, the timer's too
};
