#pragma once
// Reads values out of the bytes of an INI file as the framework's INI format
// writes them, without a settings object: those share one cache per path,
// which still shows a write that never reached the disk, and a parse by the
// framework needs a file.
#include <QByteArray>
#include <QString>
#include <QVariant>

namespace Function {

// The value of "group/key" in data: a text, a list of texts where the line
// holds several, an invalid value where the key is absent.
QVariant iniValueFromBytes(const QByteArray& data, const QString& keyPath);

} // namespace Function
