#include "mainwindow/fileintake.h"

#include "app/function.h"
#include "engine/conversion.h"
#include "platform/fdutil.h"
#include "platform/localfiles.h"
#include "ui/common/uitexts.h"

#include <QDebug>
#include <QFile>
#include <sys/stat.h>

unsigned int intakeRefusal(const QString& path)
{
    // Such a file may well exist: telling the user it does not would be
    // wrong.
    if (platform::isUnreadableName(path)) {
        qDebug().noquote() << QStringLiteral("The name cannot be read in this system's encoding: %1").arg(path);
        return TextReadFailed;
    }
    if (!Function::IsFileExist(path))
        return TextFileMissing;
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    if (!platform::statPath(native.constData(), st))
        return TextFileMissing;
    if (S_ISDIR(st.st_mode))
        return TextNoFolders;
    // A FIFO, a device or a socket is nobody's document, and opening a FIFO
    // to test it would block the window.
    if (!S_ISREG(st.st_mode))
        return TextFileMissing;
    // A file that cannot be read passes: the copy reports it.
    if (isContainerFile(native.constData()) == CRYPT_OK)
        return TextFileEncrypted;
    return 0;
}

QVector<QString> acceptedIntakePaths(const QStringList& paths,
                                     const std::function<void(unsigned int textIndex, const QString& path)>& refuse)
{
    QVector<QString> accepted;
    for (const QString& path : paths) {
        const unsigned int refusal = intakeRefusal(path);
        if (refusal == 0)
            accepted << path;
        else if (refuse)
            refuse(refusal, path);
    }
    return accepted;
}
