#pragma once
#include "mainwindow/filerecord.h"
#include "mainwindow/folderlisting.h"

#include <QList>
#include <QString>
#include <QThread>
#include <atomic>

// Rebuilds the records of one folder every 3000 ms on its own event loop and
// sends each list after a pause. The rebuilds ask a listing to look, which
// outlives this thread.
class MonitorThread : public QThread
{
    Q_OBJECT

public:
    MonitorThread(QObject* parent, FolderListing& listing);
    // Ends the event loop and waits, should the owner not have done so.
    ~MonitorThread() override;

    // Before start(). The rebuilds make their own records: the list the
    // caller starts from is not needed.
    void setDirectory(QString path, QList<FileRecord> records);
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
    FolderListing& m_listing;
    bool m_rebuilding = false; // the pause handles events, the timer's too
};
