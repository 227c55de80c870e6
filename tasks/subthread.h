#pragma once
// Carries one dropped file into the drive's encrypted folder and turns it into
// a container there. The dropped file itself is never touched; its copy is
// written under a temporary name, held locked until the conversion has read
// it, and goes once the container stands (or on any failure).
#include "platform/copyfile.h"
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
    CopyFailed = -5,           // the copy into the encrypted folder failed
    CopyContainerExists = -6,  // the container is there already
    CopyConversionFailed = -7, // the conversion failed or was stopped
};

class subThread : public QThread
{
    Q_OBJECT

public:
    subThread(QObject* parent, QString diskLetter, QString algorithms, QString passWord, QString filePath);
    ~subThread() override;

    // Stops the task at its next check (copy report, block, checkpoint).
    void cancelWork();
    // Ends the task silently at its next checkpoint.
    void requestQuit();
    void removeFile(QString path);
    // Copies src into a new temporary beside dst (dst names where the copy
    // belongs; on success it holds the temporary's path). The temporary stays
    // locked by this thread until the task ends.
    bool copyFileProgress(const QString& src, QString& dst);
    static void aProgressValueCallBack(int percent, QObject* context);

    // The user's stop request; read by the copy and the conversion.
    std::atomic<bool> m_bUserStop {false};

    // The pause after each copy report that lets the drive breathe and the
    // rows repaint (25 ms); the benchmark and the tests change it.
    void setCopyReportPause(int milliseconds) { m_copyPauseMs = milliseconds; }
    // The smallest copy chunk (8 MiB); tests use small files.
    void setMinimumCopyChunk(quint64 bytes) { m_minimumChunk = bytes; }
    // The conversion's file access; null: the real files.
    void setFileOpsForTesting(const CryptFileOps* ops) { m_fileOps = ops; }
    // Time spent in the pauses after copy reports.
    qint64 copyPauseNanoseconds() const { return m_pauseNs.load(); }

signals:
    // Emitted when run ends after a report; not on a silent end and not after
    // a success when a quit was requested meanwhile.
    void finished();
    void sigCopyValue(int nValue);
    void sigCopyStatus(bool bFlag);
    void sigWorkValue(int nCode, int nError);
    void sigStatusValue(QString filePath, int retValue);

protected:
    void run() override;

private:
    // How a run ended: without a word, with a failure report, or with the
    // container made (statusPath: the plain file that was converted).
    struct TaskEnd
    {
        enum Kind { Silent, Failed, Succeeded } kind;
        int code;
        int error;
        QString statusPath;
        static TaskEnd silent() { return {Silent, 0, 0, QString()}; }
        static TaskEnd failed(int code, int error) { return {Failed, code, error, QString()}; }
        static TaskEnd succeeded(const QString& path) { return {Succeeded, 0, 0, path}; }
    };
    // What a run works on: the encrypted folder, whether the file lies in it
    // already, the plain file the conversion reads (the copy, or the file
    // itself in place) and the container it makes. The paths in the folder
    // go through its open descriptor; the shown ones are for the reports.
    struct Carry
    {
        QString folder;
        bool inPlace = false;
        QString sourcePath;
        QString containerPath;
        QString shownSource;
        QString shownContainer;
    };
    // The steps of a run, each ending it early with a result of its own.
    TaskEnd carryFile();
    // The request, the file's size and the room on the drive.
    std::optional<TaskEnd> checkRequest(Carry& carry);
    // The copy into the encrypted folder, unless the file lies there.
    std::optional<TaskEnd> placeSource(Carry& carry);
    // The conversion's job, once no container and no stop stands in its way.
    std::optional<TaskEnd> startJob(const Carry& carry);
    // The conversion, its check, and the plain file's removal.
    TaskEnd convertSource(const Carry& carry);
    static platform::CopyProgressAnswer CallBackCopyProgressFunc(std::uint64_t totalSize, std::uint64_t copied,
                                                                 platform::CopyProgressReason reason, void* context);
    platform::CopyProgressAnswer copyProgress(std::uint64_t totalSize, std::uint64_t copied);
    void pauseAfterCopyReport();
    bool isQuitRequested();
    CryptJob* makeJob(const QString& sourcePath, const QString& containerPath);
    void freeJob();
    // Deletes the temporary copy when it is still there, and unlocks it.
    void releaseCopy();
    bool convertedSuccessfully(const QString& sourcePath, const QString& containerPath);

    QString diskLetter;
    QString algorithms;
    QString passWord;
    QString filePath;
    bool quitRequested = false;
    QMutex quitMutex; // guards quitRequested and job
    CryptJob* job = nullptr;

    platform::EncryptedFolder m_folder; // held for the whole run
    platform::FileDescriptor m_copyFd;  // the copy, locked while held
    std::string m_copyPath;
    int m_copyPauseMs = 25;
    quint64 m_minimumChunk = platform::kMinimumCopyChunk;
    const CryptFileOps* m_fileOps = nullptr;
    std::atomic<qint64> m_pauseNs {0};
};
