#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace Function {

// Writes keys of group together: one write of the file, which replaces it
// whole (a kill leaves the old file or the new one, never one key without the
// others), made durable, then every key read back from the disk. An invalid
// value removes its key. 0 when the file holds them all so, 1 otherwise. The
// folder and file follow the rules of WriteIniValue (real folder, regular
// file or none yet; normal attributes after the write).
int WriteIniValues(const QString& iniPath, const QString& group, const QList<QPair<QString, QVariant>>& values);

// The same for two keys.
int WriteIniValuePair(const QString& iniPath, const QString& group, const QString& firstKey, const QVariant& firstValue,
                      const QString& secondKey, const QVariant& secondValue);

} // namespace Function
