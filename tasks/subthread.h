#pragma once
// Turns one dropped file into a container in the drive's encrypted folder.
// A file from elsewhere is read where it is and never touched; nothing of
// its plain bytes is written to the drive. A file already in the folder is
// converted beside itself and goes once its container stands.
#include "platform/encryptedfolder.h"
#include "platform/fileio.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <optional>
#include <string>

struct CryptJob;
struct CryptFileOps;

// Why a task failed: the code a thread reports beside its error, decoded by
// the task list (progress reports are 0..100).
enum CopyFailure : int {
    CopyBadRequest = -1,       // no drive, cipher, password or path
    CopyTooLarge = -2,         // the file is larger than a container may hold
    CopyNoRoom = -3,           // no room on the drive for what the task writes
    CopyNameTaken = -4,        // the encrypted folder holds a file of that name
    CopyFailed = -5,           // the file cannot be read (missing, not a regular file), or the folder failed
    CopyContainerExists = -6,  // the container is there already
    CopyConversionFailed = -7, // the conversion failed or was stopped
};

class subThread : public QThread
{
    Q_OBJECT

public:
    subThread(QObject* parent, QString diskLetter, QString algorithms, QString passWord, QString filePath);
    ~subThread() override;

    // Stops the task at its next check (block, checkpoint).
    void cancelWork();
    // Ends the task silently at its next checkpoint.
    void requestQuit();
    void removeFile(QString path);
    static void aProgressValueCallBack(int percent, QObject* context);

    // The user's stop request; read by the conversion and the checkpoints.
    std::atomic<bool> m_bUserStop {false};

    // The conversion's file access; null: the real files.
    void setFileOpsForTesting(const CryptFileOps* ops) { m_fileOps = ops; }
    // A pause after each progress report, in which a stop is still seen at
    // once: tests that need a task that lasts. 0 (none) unless set.
    void setReportPauseForTesting(int milliseconds) { m_reportPauseMs = milliseconds; }

signals:
    // Emitted when run ends after a report; not on a silent end and not after
    // a success when a quit was requested meanwhile.
    void finished();
    void sigWorkValue(int nCode, int nError);
    void sigStatusValue(QString filePath, int retValue);

protected:
    void run() override;

private:
    // How a run ended: without a word, with a failure report, or with the
    // container made (statusPath: the plain file converted in place, which
    // is gone; empty for a file from elsewhere, which stays).
    struct TaskEnd
    {
        enum Kind { Silent, Failed, Succeeded } kind;
        int code;
        int error;
        QString statusPath;
        QString reason; // said in the failure's diagnostic line
        static TaskEnd silent() { return {Silent, 0, 0, QString(), QString()}; }
        static TaskEnd failed(int code, int error, const QString& why = QString())
        {
            return {Failed, code, error, QString(), why};
        }
        static TaskEnd succeeded(const QString& path) { return {Succeeded, 0, 0, path, QString()}; }
    };
    // What a run works on: the encrypted folder, whether the file lies in it
    // already, the plain file the conversion reads (the file itself: in
    // place, through the folder's descriptor, otherwise where it is, open
    // since its size was measured) and the container it makes. The shown
    // paths are for the reports.
    struct Carry
    {
        QString folder;
        bool inPlace = false;
        quint64 size = 0;
        QString sourcePath;
        QString containerPath;
        QString shownContainer;
    };
    // The steps of a run, each ending it early with a result of its own.
    TaskEnd carryFile();
    // The request, the file's size and the room on the drive.
    std::optional<TaskEnd> checkRequest(Carry& carry);
    // The encrypted folder, and the names the conversion reads and writes.
    std::optional<TaskEnd> placeSource(Carry& carry);
    // The conversion's job, once no container and no stop stands in its way.
    std::optional<TaskEnd> startJob(const Carry& carry);
    // The conversion, its check, and the plain file's removal.
    TaskEnd convertSource(const Carry& carry);
    bool isQuitRequested();
    CryptJob* makeJob(const QString& sourcePath, const QString& containerPath);
    void freeJob();
    bool convertedSuccessfully(const QString& sourcePath, const QString& containerPath);

    QString diskLetter;
    QString algorithms;
    QString passWord;
    QString filePath;
    bool quitRequested = false;
    QMutex quitMutex; // guards quitRequested and job
    CryptJob* job = nullptr;

    platform::EncryptedFolder m_folder;  // held for the whole run
    platform::FileDescriptor m_sourceFd; // a file from elsewhere, once opened
    int m_sourceError = 0;               // why it could not be opened
    int m_reportPauseMs = 0;
    const CryptFileOps* m_fileOps = nullptr;
};
