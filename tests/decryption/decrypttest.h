#pragma once
// Shared by the worker and dialog tests: containers on a temporary drive and
// a file table that makes a decryption take seconds.
#include "app/function.h"
#include "engine/cipher.h"
#include "engine/conversion.h"
#include "platform/drive.h"
#include "tests/support/conversionrun.h"
#include "tests/support/drivefolder.h"
#include "tests/support/seeds.h"

#include <QDir>
#include <QMap>
#include <QThread>

#include <memory>

const QByteArray kPassword = "Secret-pass1";

// One encrypted folder on a temporary drive, g_Disk pointing at it.
class DecryptFolder : public DriveFolder
{
public:
    // A container of plain under name; false when it could not be made.
    bool addContainer(const QString& name, const QByteArray& plain, int cipherId = CIPHER_ALGO_AES256,
                      const QByteArray& password = kPassword) const
    {
        const QByteArray container = makeContainer(plain, cipherId, password);
        return !container.isEmpty() && writeFile(path(name), container);
    }
};

// A few MiB whose decryption, with slowFileOps(), takes seconds.
inline QByteArray longPlain()
{
    return randomBytes(4 * 1024 * 1024, 7);
}

inline ssize_t slowWrite(void*, int fd, const void* buffer, size_t size)
{
    QThread::msleep(150);
    const CryptFileOps* real = realCryptFileOps();
    return real->write(real->context, fd, buffer, size);
}

inline const CryptFileOps* slowFileOps()
{
    static const CryptFileOps ops = [] {
        CryptFileOps o = *realCryptFileOps();
        o.write = slowWrite;
        return o;
    }();
    return &ops;
}
