/*
 * Runs a 3000 ms timer on the thread's own event loop; each tick rebuilds the folder's records
 * through the listing and emits them, while requestStop and the destructor set a shared atomic
 * flag that cuts a running rebuild short and keeps its list from being sent.
 */
#include "mainwindow/monitorthread.h"

#include <QTimer>

namespace {

constexpr int kTickMs = 3000;

} // namespace

MonitorThread::MonitorThread(QObject* parent, FolderListing& listing)
    : QThread(parent)
    , m_listing(listing)
{
    registerFileRecordTypes();
}

MonitorThread::~MonitorThread()
{
    m_stop = true;
    quit();
    wait();
}

void MonitorThread::setDirectory(QString path, QList<FileRecord>)
{
    m_folder = std::move(path);
}

void MonitorThread::requestStop()
{
    m_stop = true;
}

void MonitorThread::run()
{
    QTimer timer;
    timer.setInterval(kTickMs);
    // A coarse timer may fire up to 5 % early.
    timer.setTimerType(Qt::PreciseTimer);
    connect(
        &timer, &QTimer::timeout, &timer, [this] { onTimerOut(); }, Qt::DirectConnection);
    timer.start();
    exec();
}

void MonitorThread::onTimerOut()
{
    // A tick handled during the pause lands here and is dropped instead of starting a nested
    // rebuild.
    if (m_rebuilding || m_stop)
        return;
    m_rebuilding = true;
    QList<FileRecord> records;
    const bool complete = m_listing.rebuild(m_folder, m_stop, records);
    if (complete && !m_stop)
        pauseAfterRebuild(kRebuildPauseMs, &m_stop);
    m_rebuilding = false;
    if (!complete || m_stop)
        return;
    emit updateDir(records);
}
