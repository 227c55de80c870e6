#pragma once
#include <QMutex>
#include <QObject>
#include <QString>

struct CryptFileOps;
struct CryptJob;

// Decrypts one container at a time on the thread it was moved to. Results
// and progress go out through sigDecryptResult: 1..99 while the blocks go,
// (100, 0) on success, (-1, 0) for a request that names nothing to do,
// (-2, code) for a failed conversion.
class decryptWorker : public QObject
{
    Q_OBJECT

public:
    decryptWorker();
    ~decryptWorker() override;

    // From any thread. The request stays: the running decryption is cancelled
    // (its output removed, the container kept) and every later task ends at
    // once with (-2, 59).
    void stopWork();

    // Test seam: the file table of the conversions; null restores the real one.
    static void setFileOpsForTesting(const CryptFileOps* ops);

signals:
    void sigDecryptResult(int nProgressValue, int nErrorCode);

public slots:
    void startDecryptionWork(QString diskLetter, QString cipher, QString passWord, QString fileName);

private:
    bool stopRequested = false;
    QMutex stopMutex;
    CryptJob* m_runningJob = nullptr; // guarded by stopMutex
};

// The conversion's progress report; context is the worker.
void decryptProgressCallBack(int percent, QObject* context);

// The plain file a container decrypts to: the name without its final
// ".quorl", or an empty string when the name does not end so or nothing would
// be left of it.
QString decryptedFilePath(const QString& containerPath);
