#pragma once
// The random inputs of a test and how many rounds its loops run.
#include <QByteArray>

// Loop counts: the smaller one under the sanitizers, which are far slower.
int scaledCount(int normal, int sanitized);

// size bytes from seed: the same bytes for the same seed.
QByteArray randomBytes(int size, quint32 seed);

// The seed of a test's random points: QUORLSAFE_SEED when set, else a fresh
// one. Printed, so that a failing run can be repeated.
quint32 faultSeed(const char* what);
