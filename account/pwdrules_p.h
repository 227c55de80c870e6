#pragma once
// Inside the judges; not part of the account interface.
#include <QString>

// Equal digests without an early exit on the first differing character: the
// engine's comparison, for the texts the INI holds.
bool digestsEqual(const QString& a, const QString& b);
