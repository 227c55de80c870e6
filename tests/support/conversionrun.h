#pragma once
// One conversion run as the tests drive it, with its progress recorded, and
// containers made and opened in a folder of their own.
#include "engine/conversion.h"

#include <QByteArray>

#include <functional>
#include <vector>

struct JobOptions
{
    int operation = QRLP_ENCRYPT;
    int cipherId = CIPHER_ALGO_AES256;
    QByteArray password = "correct horse";
    const CryptFileOps* fileOps = nullptr;
    bool progressOn = true;
    bool cancelBefore = false;
    // The lengths handed over with the paths; -1: their full lengths.
    int sourceLength = -1;
    int destLength = -1;
    // Called after each progress report, with the job (to cancel it).
    std::function<void(int percent, CryptJob* job)> onProgress;
};

struct ConversionRun
{
    int result = -1;
    std::vector<int> percents;    // the progress function's reports
    std::vector<int> jobPercents; // the job's progressFn calls
    int lastPercent = -1;
};

ConversionRun runConversion(const QByteArray& source, const QByteArray& dest, const JobOptions& options = {});

// The container of plain under cipherId and password.
QByteArray makeContainer(const QByteArray& plain, int cipherId, const QByteArray& password);
// The plain bytes of a container, or a null array when it does not decrypt.
QByteArray openContainer(const QByteArray& container, const QByteArray& password);
