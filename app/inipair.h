#pragma once
#include <QString>
#include <QVariant>

namespace Function {

// Writes two keys of group together: one write of the file, which replaces it
// whole (a kill leaves the old file or the new one, never one key without the
// other), made durable, then both read back from the disk. 0 when both hold
// their values there, 1 otherwise. The folder and file follow the rules of
// WriteIniValue (real folder, regular file or none yet; normal attributes
// after the write).
int WriteIniValuePair(const QString& iniPath, const QString& group, const QString& firstKey,
                      const QVariant& firstValue, const QString& secondKey, const QVariant& secondValue);

} // namespace Function
