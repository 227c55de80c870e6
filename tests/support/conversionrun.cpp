/*
 * Runs one container conversion for a test and records its two progress channels. The context
 * callback goes through a ProgressRecorder, and the job's context-free progressFn through a
 * thread-local pointer. runConversion fills a CryptJob from JobOptions, points the thread-local at
 * the result, calls processContainerJob and copies out the result and last percent. makeContainer
 * and openContainer run one conversion each in a fresh TestFolder.
 */
#include "tests/support/conversionrun.h"

#include "tests/support/testfiles.h"

#include <QObject>

namespace {

class ProgressRecorder : public QObject
{
public:
    ConversionRun* run = nullptr;
    CryptJob* job = nullptr;
    const JobOptions* options = nullptr;

    // context is the recorder passed to processContainerJob; onProgress gets the live job, so a
    // test can change it in the middle of a run.
    static void progress(int percent, QObject* context)
    {
        auto* self = static_cast<ProgressRecorder*>(context);
        self->run->percents.push_back(percent);
        if (self->options->onProgress)
            self->options->onProgress(percent, self->job);
    }
};

// progressFn has no context: each thread records into its own run.
thread_local ConversionRun* t_run = nullptr;

// Returns the percent unchanged after recording it.
int recordJobPercent(int percent)
{
    if (t_run)
        t_run->jobPercents.push_back(percent);
    return percent;
}

} // namespace

ConversionRun runConversion(const QByteArray& source, const QByteArray& dest, const JobOptions& options)
{
    ConversionRun run;
    // Local copies keep the bytes alive, writable and null-terminated for as long as the job holds
    // raw pointers into them.
    QByteArray password = options.password;
    QByteArray src = source;
    QByteArray dst = dest;
    CryptJob job;
    job.cipherId = options.cipherId;
    job.operation = options.operation;
    job.password = password.data();
    job.sourcePath = src.data();
    job.destPath = dst.data();
    job.progressOn = options.progressOn ? 1 : 0;
    job.progressFn = recordJobPercent;
    job.fileOps = options.fileOps;
    job.cancel = options.cancelBefore;
    ProgressRecorder recorder;
    recorder.run = &run;
    recorder.job = &job;
    recorder.options = &options;
    // Set only for this run and cleared afterwards, so a later progressFn call on this thread
    // cannot write into a destroyed result.
    t_run = &run;
    // A length of -1 hands over the full size; any other value is passed as given, so a test can
    // hand over a length other than the path's real one.
    const int sourceLength = options.sourceLength < 0 ? src.size() : options.sourceLength;
    const int destLength = options.destLength < 0 ? dst.size() : options.destLength;
    run.result = processContainerJob(&job, sourceLength, destLength, ProgressRecorder::progress, &recorder);
    t_run = nullptr;
    run.lastPercent = job.lastPercent;
    return run;
}

namespace {

// The output of one conversion of input in a folder of its own, or a null
// array when it fails.
QByteArray convertBytes(const QByteArray& input, int operation, int cipherId, const QByteArray& password)
{
    TestFolder folder;
    if (!folder.write(QStringLiteral("in"), input))
        return QByteArray();
    JobOptions options;
    options.operation = operation;
    options.cipherId = cipherId;
    options.password = password;
    if (runConversion(folder.nativePath(QStringLiteral("in")), folder.nativePath(QStringLiteral("out")), options).result
        != CRYPT_OK)
        return QByteArray();
    const QByteArray output = folder.read(QStringLiteral("out"));
    // A null read becomes an empty, non-null array, so a successful empty output is not confused
    // with the null that failure returns.
    return output.isNull() ? QByteArray("") : output;
}

} // namespace

QByteArray makeContainer(const QByteArray& plain, int cipherId, const QByteArray& password)
{
    return convertBytes(plain, QRLP_ENCRYPT, cipherId, password);
}

QByteArray openContainer(const QByteArray& container, const QByteArray& password)
{
    return convertBytes(container, QRLP_DECRYPT, 0, password);
}
