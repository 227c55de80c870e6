#include "tasks/decryptworker.h"

#include "engine/conversion.h"
#include "engine/wipe.h"
#include "platform/drive.h"
#include "platform/encryptedfolder.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <atomic>
#include <cstring>

namespace {

const QString kContainerSuffix = QStringLiteral(".quorl");

std::atomic<const CryptFileOps*> g_testFileOps {nullptr};

} // namespace

QString decryptedFilePath(const QString& containerPath)
{
    if (!containerPath.endsWith(kContainerSuffix, Qt::CaseSensitive))
        return QString();
    const QString plain = containerPath.chopped(kContainerSuffix.size());
    if (plain.isEmpty() || plain.endsWith(QLatin1Char('/')))
        return QString();
    return plain;
}

void decryptProgressCallBack(int percent, QObject* context)
{
    if (auto* worker = qobject_cast<decryptWorker*>(context))
        emit worker->sigDecryptResult(percent, 0);
}

decryptWorker::decryptWorker() = default;

decryptWorker::~decryptWorker() = default;

void decryptWorker::stopWork()
{
    QMutexLocker lock(&stopMutex);
    stopRequested = true;
    if (m_runningJob)
        m_runningJob->cancel.store(true);
}

void decryptWorker::setFileOpsForTesting(const CryptFileOps* ops)
{
    g_testFileOps.store(ops);
}

void decryptWorker::startDecryptionWork(QString diskLetter, QString cipher, QString passWord, QString fileName)
{
    const QString plainPath = decryptedFilePath(fileName);
    if (diskLetter.isEmpty() || cipher.isEmpty() || passWord.isEmpty() || fileName.isEmpty() || plainPath.isEmpty()) {
        qDebug().noquote() << QStringLiteral("decryption refused: nothing to decrypt");
        emit sigDecryptResult(-1, 0);
        return;
    }

    // A container of the encrypted folder is read and written through the
    // folder's descriptor: a link swapped in at Quorl or encrypt leads nowhere.
    QByteArray source = QFile::encodeName(fileName);
    QByteArray dest = QFile::encodeName(plainPath);
    platform::EncryptedFolder folder;
    const QString folderPath = platform::encryptedFolder(diskLetter);
    if (fileName.startsWith(folderPath)) {
        folder = platform::openEncryptedFolder(QFile::encodeName(diskLetter).constData(), platform::FolderUse::Open,
                                               platform::FolderPaths::Needed);
        if (!folder) {
            qDebug().noquote() << QFile::decodeName(QByteArray::fromStdString(platform::folderFaultText(folder)));
            emit sigDecryptResult(-2, CRYPT_ERR_OPEN);
            return;
        }
        const auto inFolder = [&folder, &folderPath](const QString& path) {
            return QByteArray::fromStdString(folder.pathOf(QFile::encodeName(path.mid(folderPath.size())).constData()));
        };
        source = inFolder(fileName);
        dest = inFolder(plainPath);
    }

    CryptJob job;
    const QByteArray cipherName = cipher.toLocal8Bit();
    std::strncpy(job.cipherName, cipherName.constData(), sizeof job.cipherName - 1);
    job.cipherId = cipherIdForName(job.cipherName);
    job.operation = QRLP_DECRYPT;
    job.progressOn = 1;
    job.progressFn = jobProgressNoop;
    // The engine itself opens regular files only and follows no link.
    job.fileOps = g_testFileOps.load();
    QByteArray password = passWord.toLocal8Bit();
    job.sourcePath = source.data();
    job.destPath = dest.data();
    job.password = password.data();

    bool started = false;
    {
        QMutexLocker lock(&stopMutex);
        started = !stopRequested;
        if (started)
            m_runningJob = &job;
    }
    int rc = CRYPT_ERR_CANCELLED;
    if (started) {
        qDebug().noquote() << QStringLiteral("decryption of %1 started").arg(fileName);
        rc = processContainerJob(&job, source.size(), dest.size(), decryptProgressCallBack, this);
        QMutexLocker lock(&stopMutex);
        m_runningJob = nullptr;
    }
    wipeMemory(password.data(), size_t(password.size()));
    qDebug().noquote() << QStringLiteral("decryption of %1 ended with %2").arg(fileName).arg(rc);
    if (rc != CRYPT_OK)
        emit sigDecryptResult(-2, rc);
}
