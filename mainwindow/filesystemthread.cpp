#include "mainwindow/filesystemthread.h"

#include <QFileSystemWatcher>
#include <QMutexLocker>

#include <algorithm>

namespace {

QSet<QString> asSet(const QStringList& names)
{
    return QSet<QString>(names.begin(), names.end());
}

QSet<QString> namesShownBy(const QList<FileRecord>& records)
{
    QSet<QString> names;
    names.reserve(records.size());
    for (const FileRecord& record : records)
        names.insert(entryName(record.fullPath));
    return names;
}

QStringList sortedNames(const QSet<QString>& names)
{
    QStringList list = names.values();
    list.sort();
    return list;
}

} // namespace

FileSystemThread::FileSystemThread(QObject* parent, FolderListing& listing)
    : QThread(parent)
    , m_listing(listing)
{
    registerFileRecordTypes();
    connect(this, &QThread::finished, this, &FileSystemThread::onPassesEnded);
}

FileSystemThread::~FileSystemThread()
{
    m_cancel = true;
    wait();
    delete m_watcher;
}

void FileSystemThread::watchDirectory(QString path, QList<FileRecord> records)
{
    watch(std::move(path), std::move(records), false);
}

void FileSystemThread::rewatchDirectory(QString path, QList<FileRecord> records)
{
    // The view starts a pass right after this; should one be running, that
    // start does nothing, so the running one is asked to go round once more.
    watch(std::move(path), std::move(records), true);
}

void FileSystemThread::watch(QString path, QList<FileRecord> records, bool requestPass)
{
    // What the rows show is what later changes are measured against, also
    // while a pass that began earlier still runs: the next pass takes their
    // names, so that the GUI thread never waits for a look of the folder.
    {
        QMutexLocker lock(&m_mutex);
        m_folder = path;
        m_records = records;
        m_lastNames.clear();
        m_namesOfRecords = true;
        ++m_watchCount;
        if (requestPass)
            m_passRequested = true;
    }
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher;
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileSystemThread::directoryUpdated);
    }
    // A folder that is not there is not watched: the watcher refuses it.
    if (!path.isEmpty() && !m_watcher->directories().contains(path))
        m_watcher->addPath(path);
}

void FileSystemThread::stopWatching()
{
    if (!m_watcher)
        return;
    QString folder;
    {
        QMutexLocker lock(&m_mutex);
        folder = m_folder;
    }
    if (m_watcher->directories().contains(folder))
        m_watcher->removePath(folder);
}

void FileSystemThread::directoryUpdated(QString)
{
    startPass();
}

void FileSystemThread::startRefresh(bool fullRebuild)
{
    m_fullRebuild = fullRebuild;
    startPass();
}

void FileSystemThread::requestCancel()
{
    m_cancel = true;
}

void FileSystemThread::startPass()
{
    m_passRequested = true;
    start(QThread::InheritPriority);
}

void FileSystemThread::onPassesEnded()
{
    // A request made between the last look at the flag and the thread's end
    // found it still running; start() waits for a thread that is finishing.
    if (m_passRequested && !m_cancel)
        start(QThread::InheritPriority);
}

void FileSystemThread::run()
{
    m_passRequested = false; // this run serves every request made so far
    do
        runPass();
    while (!m_cancel && m_passRequested.exchange(false));
}

void FileSystemThread::runPass()
{
    compareNames();
    if (!m_cancel && m_fullRebuild.exchange(false))
        onTimerOut();
}

void FileSystemThread::compareNames()
{
    QString folder;
    QSet<QString> oldNames;
    QList<FileRecord> given;
    bool namesOfRecords = false;
    quint64 watchCount = 0;
    {
        QMutexLocker lock(&m_mutex);
        folder = m_folder;
        oldNames = m_lastNames;
        namesOfRecords = m_namesOfRecords;
        if (namesOfRecords)
            given = m_records;
        watchCount = m_watchCount;
    }
    if (namesOfRecords)
        oldNames = namesShownBy(given);
    const QSet<QString> newNames = asSet(m_listing.names(folder));
    if (m_passListed)
        m_passListed();
    const QStringList added = sortedNames(newNames - oldNames);
    const QStringList removed = sortedNames(oldNames - newNames);
    const bool rename = added.size() == 1 && removed.size() == 1;
    const bool edits = rename || added.isEmpty() != removed.isEmpty();
    QList<FileRecord> built;
    if (edits && !added.isEmpty()) {
        // The owner may be waiting to destroy us: a pass over thousands of
        // new names stops between two, keeping the names of the last look.
        built = m_listing.records(folder, added, m_cancel);
        if (m_cancel)
            return;
    }
    QList<FileRecord> copy;
    {
        QMutexLocker lock(&m_mutex);
        const bool rewatched = m_watchCount != watchCount;
        if (rewatched && m_folder != folder)
            return; // another folder now: nothing of this pass applies
        // A rewatch meanwhile stored newer names; this pass's edits still
        // hold for the records it handed over.
        if (!rewatched) {
            m_lastNames = newNames;
            m_namesOfRecords = false;
        }
        if (!edits)
            return;
        if (!removed.isEmpty()) {
            QSet<QString> removedPaths;
            for (const QString& name : removed)
                removedPaths.insert(entryPath(folder, name));
            // The first record of each removed path goes.
            const auto gone = [&](const FileRecord& record) { return removedPaths.remove(record.fullPath); };
            m_records.erase(std::remove_if(m_records.begin(), m_records.end(), gone), m_records.end());
        }
        QSet<QString> listed;
        if (!built.isEmpty()) {
            listed.reserve(m_records.size());
            for (const FileRecord& record : qAsConst(m_records))
                listed.insert(record.fullPath);
        }
        for (FileRecord& record : built) {
            if (listed.contains(record.fullPath))
                continue;
            record.index = m_records.size();
            m_records.append(record);
            listed.insert(record.fullPath);
        }
        copy = m_records;
    }
    emit updateDirectory(copy);
}

void FileSystemThread::onTimerOut()
{
    QString folder;
    {
        QMutexLocker lock(&m_mutex);
        folder = m_folder;
    }
    QList<FileRecord> records;
    m_listing.rebuild(folder, m_cancel, records);
    // A cancelled rebuild sends nothing, so its pause serves nobody.
    pauseAfterRebuild(kRebuildPauseMs, &m_cancel);
    if (m_cancel)
        return;
    QList<FileRecord> copy;
    {
        QMutexLocker lock(&m_mutex);
        m_records = records;
        copy = m_records;
    }
    emit updateDirectory(copy);
}
