/*
 * Test helpers for repeatable randomness: counts cut down in sanitized builds, byte buffers from a
 * given seed, and a fault seed taken from QUORLSAFE_SEED or drawn at random and logged so a run
 * can be repeated.
 */
#include "tests/support/seeds.h"

#include <QRandomGenerator>
#include <QString>

int scaledCount(int normal, int sanitized)
{
#ifdef QUORL_SANITIZED_BUILD
    Q_UNUSED(normal);
    return sanitized;
#else
    Q_UNUSED(sanitized);
    return normal;
#endif
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char& c : data)
        c = static_cast<char>(rng.bounded(256));
    return data;
}

quint32 faultSeed(const char* what)
{
    bool ok = false;
    quint32 seed = qEnvironmentVariable("QUORLSAFE_SEED").toUInt(&ok);
    if (!ok)
        seed = QRandomGenerator::global()->generate();
    qInfo("%s: seed %u (QUORLSAFE_SEED=%u repeats it)", what, seed, seed);
    return seed;
}
