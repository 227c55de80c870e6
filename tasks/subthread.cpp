#include "tasks/subthread.h"

#include "app/function.h"
#include "engine/containerformat.h"
#include "engine/conversion.h"
#include "engine/wipe.h"
#include "platform/drive.h"
#include "platform/eventpause.h"
#include "platform/fdutil.h"
#include "platform/volumetype.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {

// Exactly 4 GiB is still accepted.
constexpr quint64 kMaxFileSize = Q_UINT64_C(4294967296);

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Dangling links count: what stands under a name is never replaced.
bool entryExists(const QString& path)
{
    return platform::entryExists(QFile::encodeName(path).constData());
}

bool lstatPath(const QString& path, struct stat& st)
{
    return platform::lstatPath(QFile::encodeName(path).constData(), st);
}

// Runs a clean-up when the scope is left, whichever way.
template <typename Fn>
class ScopeExit
{
public:
    explicit ScopeExit(Fn fn)
        : m_fn(std::move(fn))
    {
    }
    ~ScopeExit() { m_fn(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Fn m_fn;
};

char* duplicateBytes(const QByteArray& bytes)
{
    auto* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes.size()) + 1));
    if (copy) {
        std::memcpy(copy, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        copy[bytes.size()] = '\0';
    }
    return copy;
}

// What the conversion writes for a plain file of size bytes.
quint64 containerSize(quint64 size)
{
    const quint64 block = kContainerBlockSize;
    return kContainerHeaderSize + (size + block - 1) / block * block;
}

QString familyName(platform::VolumeFamily family)
{
    return family == platform::VolumeFamily::ExFat ? QStringLiteral("exFAT") : QStringLiteral("FAT");
}

// Why the drive's file system would refuse the container at its final move,
// after the whole conversion; empty when nothing is known against it.
// code: the failure to report.
QString volumeRefusal(const QString& folder, const QString& disk, const QString& name, quint64 size, int& code)
{
    const QByteArray where = QFile::encodeName(entryExists(folder) ? folder : disk);
    const platform::VolumeFamily family = platform::volumeTypeOf(where.constData()).family;
    if (family == platform::VolumeFamily::Other)
        return QString();
    code = CopyFailed;
    const QString container = name + QStringLiteral(".quorl");
    switch (platform::nameRefusal(family, container.toStdString())) {
    case platform::NameRefusal::Character:
        return QStringLiteral("the drive (%1) holds no name with \" * : < > ? | \\ or a control character")
            .arg(familyName(family));
    case platform::NameRefusal::Length:
        return QStringLiteral("the container name is %1 characters long, the drive (%2) holds at most 255")
            .arg(container.size())
            .arg(familyName(family));
    case platform::NameRefusal::None:
        break;
    }
    const quint64 bytes = containerSize(size);
    if (!platform::fitsInOneFile(family, bytes)) {
        code = CopyTooLarge;
        return QStringLiteral("the container would be %1 bytes, the drive (%2) holds at most %3 in one file")
            .arg(bytes)
            .arg(familyName(family))
            .arg(platform::largestFile(family));
    }
    return QString();
}

int byteLength(const char* text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

} // namespace

subThread::subThread(QObject* parent, QString diskLetter, QString algorithms, QString passWord, QString filePath)
    : QThread(parent)
    , diskLetter(std::move(diskLetter))
    , algorithms(std::move(algorithms))
    , passWord(std::move(passWord))
    , filePath(std::move(filePath))
{
}

subThread::~subThread()
{
    // The owner stops and waits first; this only keeps a forgotten thread
    // from outliving its object.
    if (isRunning()) {
        cancelWork();
        wait();
    }
    freeJob();
}

void subThread::cancelWork()
{
    {
        QMutexLocker lock(&quitMutex);
        quitRequested = true;
        if (job)
            job->cancel = true;
    }
    m_bUserStop = true;
}

void subThread::requestQuit()
{
    QMutexLocker lock(&quitMutex);
    quitRequested = true;
}

bool subThread::isQuitRequested()
{
    QMutexLocker lock(&quitMutex);
    return quitRequested;
}

void subThread::removeFile(QString path)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        qDebug().noquote() << QStringLiteral(" file remove error:%1").arg(file.errorString());
}

void subThread::run()
{
    const TaskEnd end = carryFile();
    switch (end.kind) {
    case TaskEnd::Silent:
        break;
    case TaskEnd::Failed:
        qDebug().noquote() << QStringLiteral("encryption of %1 failed: %2, %3%4")
                                  .arg(filePath)
                                  .arg(end.code)
                                  .arg(end.error)
                                  .arg(end.reason.isEmpty() ? QString() : QStringLiteral(": ") + end.reason);
        emit sigWorkValue(end.code, end.error);
        emit finished();
        break;
    case TaskEnd::Succeeded:
        emit sigStatusValue(end.statusPath, 0);
        if (!isQuitRequested())
            emit finished();
        break;
    }
}

subThread::TaskEnd subThread::carryFile()
{
    // Every way out frees the job and lets go of the files before the end
    // is reported.
    const ScopeExit cleanUp([this] {
        freeJob();
        m_sourceFd.reset();
        m_folder.close();
    });
    Carry carry;
    if (const auto end = checkRequest(carry))
        return *end;
    if (const auto end = placeSource(carry))
        return *end;
    if (const auto end = startJob(carry))
        return *end;
    return convertSource(carry);
}

std::optional<subThread::TaskEnd> subThread::checkRequest(Carry& carry)
{
    // The quit flag is not cleared here: a stop that came before the start
    // ends the task at its first checkpoint.
    if (diskLetter.isEmpty() || algorithms.isEmpty() || passWord.isEmpty() || filePath.isEmpty())
        return TaskEnd::failed(CopyBadRequest, 0);
    carry.folder = platform::encryptedFolder(diskLetter);
    const QFileInfo info(filePath);
    carry.inPlace = QDir::cleanPath(info.absolutePath()) + QLatin1Char('/') == carry.folder;
    if (carry.inPlace) {
        carry.size = info.exists() ? static_cast<quint64>(info.size()) : 0;
    } else {
        // Opened once: the size the rules look at and the bytes converted are
        // of this one file. A dropped link names the file meant; a FIFO or a
        // device is never read.
        struct stat st = {};
        m_sourceFd = platform::openRegularFile(nativePath(filePath).constData(), platform::FileAccess::Read,
                                               platform::LinkRule::Follow, &st);
        m_sourceError = m_sourceFd ? 0 : errno;
        carry.size = m_sourceFd ? static_cast<quint64>(st.st_size) : 0;
    }
    if (carry.size > kMaxFileSize)
        return TaskEnd::failed(CopyTooLarge, 0);
    // Refused now rather than at the final move, after all the work.
    int refusedAs = 0;
    const QString name = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString refusal = volumeRefusal(carry.folder, diskLetter, name, carry.size, refusedAs);
    if (!refusal.isEmpty()) {
        qDebug().noquote() << QStringLiteral("refused before the copy: %1").arg(refusal);
        return TaskEnd::failed(refusedAs, 0);
    }
    if (isQuitRequested())
        return TaskEnd::silent();

    // Only the container is written: the plain file stays where it is.
    const quint64 needed = containerSize(carry.size);
    const quint64 free = Function::GetDiskFreeSpace(diskLetter);
    if (needed > free) {
        return TaskEnd::failed(
            CopyNoRoom, 0,
            QStringLiteral("the drive is full: the container needs %1 bytes, %2 are free").arg(needed).arg(free));
    }
    if (isQuitRequested())
        return TaskEnd::silent();
    return std::nullopt;
}

std::optional<subThread::TaskEnd> subThread::placeSource(Carry& carry)
{
    // Reached name by name, never through a link; everything below goes
    // through the folder's descriptor, so a swap of Quorl or encrypt after
    // this cannot lead the container elsewhere.
    m_folder = platform::openEncryptedFolder(nativePath(diskLetter).constData(), platform::FolderUse::Create,
                                             platform::FolderPaths::Needed);
    if (!m_folder) {
        qDebug().noquote() << QFile::decodeName(QByteArray::fromStdString(platform::folderFaultText(m_folder)));
        return TaskEnd::failed(m_folder.fault() == platform::FolderFault::DriveGone ? CopyBadRequest : CopyFailed, 0);
    }
    const QString name = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString inFolder =
        QFile::decodeName(QByteArray::fromStdString(m_folder.pathOf(nativePath(name).constData())));
    carry.containerPath = inFolder + QStringLiteral(".quorl");
    carry.shownContainer = carry.folder + name + QStringLiteral(".quorl");
    qDebug().noquote()
        << QStringLiteral("encrypting %1%2").arg(filePath, carry.inPlace ? QStringLiteral(" in place") : QString());

    if (carry.inPlace) {
        carry.sourcePath = inFolder;
        return std::nullopt;
    }
    // A plain file of that name in the folder is the user's: its container
    // would be this one's.
    if (entryExists(inFolder))
        return TaskEnd::failed(CopyNameTaken, 0);
    if (isQuitRequested())
        return TaskEnd::silent();
    if (!m_sourceFd) {
        return TaskEnd::failed(
            CopyFailed, 0,
            QStringLiteral("cannot read it: %1").arg(QString::fromLocal8Bit(std::strerror(m_sourceError))));
    }
    carry.sourcePath = filePath;
    return std::nullopt;
}

std::optional<subThread::TaskEnd> subThread::startJob(const Carry& carry)
{
    CryptJob* made = makeJob(carry.sourcePath, carry.containerPath);
    made->sourceFd = m_sourceFd.get();
    {
        QMutexLocker lock(&quitMutex);
        job = made;
    }
    if (entryExists(carry.containerPath))
        return TaskEnd::failed(CopyContainerExists, CRYPT_ERR_TARGET_EXISTS);
    if (isQuitRequested())
        return TaskEnd::silent();
    if (m_bUserStop) {
        job->cancel = true;
        return TaskEnd::failed(CopyConversionFailed, CRYPT_ERR_CANCELLED);
    }
    return std::nullopt;
}

subThread::TaskEnd subThread::convertSource(const Carry& carry)
{
    // The plain file in place goes only when it is still the one converted.
    struct stat plainBefore = {};
    const bool plainKnown = carry.inPlace && lstatPath(carry.sourcePath, plainBefore);
    job->progressFn = jobProgressNoop;
    job->cancel = m_bUserStop.load();
    job->fileOps = m_fileOps;
    const int result =
        processContainerJob(job, byteLength(job->sourcePath), byteLength(job->destPath), aProgressValueCallBack, this);
    if (result != CRYPT_OK) {
        const bool full = job->systemError == ENOSPC || job->systemError == EDQUOT;
        // Another task may have made the container first.
        return TaskEnd::failed(result == CRYPT_ERR_TARGET_EXISTS ? CopyContainerExists : CopyConversionFailed, result,
                               full ? QStringLiteral("the drive is full") : QString());
    }
    if (!convertedSuccessfully(carry.sourcePath, carry.containerPath))
        return TaskEnd::failed(CopyConversionFailed, CRYPT_ERR_NOT_CONTAINER);
    struct stat plainAfter = {};
    if (plainKnown && lstatPath(carry.sourcePath, plainAfter) && platform::sameInode(plainBefore, plainAfter))
        removeFile(carry.sourcePath);
    qDebug().noquote() << QStringLiteral("encrypted %1").arg(carry.shownContainer);
    return TaskEnd::succeeded(carry.inPlace ? carry.folder + QFileInfo(filePath).fileName() : QString());
}

// Success only when a marked container stands and the source was really
// converted (the conversion also answers 0 for a source that already looks
// like a container, and writes nothing then).
bool subThread::convertedSuccessfully(const QString& sourcePath, const QString& containerPath)
{
    if (isContainerFile(QFile::encodeName(containerPath).constData()) != CRYPT_OK)
        return false;
    const QByteArray source = QFile::encodeName(sourcePath);
    return !entryExists(sourcePath) || isContainerFile(source.constData()) != CRYPT_OK;
}

CryptJob* subThread::makeJob(const QString& sourcePath, const QString& containerPath)
{
    auto* made = new CryptJob;
    const QByteArray name = algorithms.toLocal8Bit().left(static_cast<int>(sizeof made->cipherName) - 1);
    std::memcpy(made->cipherName, name.constData(), static_cast<std::size_t>(name.size()));
    made->cipherId = cipherIdForName(made->cipherName);
    made->operation = QRLP_ENCRYPT;
    made->progressOn = 1;
    QByteArray password = passWord.toLocal8Bit();
    made->password = duplicateBytes(password);
    wipeMemory(password.data(), static_cast<std::size_t>(password.size()));
    made->sourcePath = duplicateBytes(QFile::encodeName(sourcePath));
    made->destPath = duplicateBytes(QFile::encodeName(containerPath));
    return made;
}

void subThread::freeJob()
{
    CryptJob* old = nullptr;
    {
        QMutexLocker lock(&quitMutex);
        std::swap(old, job);
    }
    if (!old)
        return;
    freeWiped(old->password);
    freeWiped(old->sourcePath);
    freeWiped(old->destPath);
    delete old;
}

void subThread::aProgressValueCallBack(int percent, QObject* context)
{
    auto* self = static_cast<subThread*>(context);
    if (self->m_bUserStop && self->job)
        self->job->cancel = true;
    emit self->sigWorkValue(percent, 0);
    if (self->m_reportPauseMs > 0 && percent < 100) {
        platform::pauseProcessingEvents(self->m_reportPauseMs, &self->m_bUserStop, 5);
        if (self->m_bUserStop && self->job)
            self->job->cancel = true;
    }
}
