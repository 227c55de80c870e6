#pragma once
// Writes INI text byte for byte as the framework's INI format writes it
// (sections and keys in its order, its escaping, "\n" line ends), so that
// a drive written by either reads the same in both.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace Function {

// The text the framework would write for data after the values are set in
// group (an invalid value removes its key). Every other key stays and reads
// as before: written the framework's way where that reads the same, else
// its line byte for byte (a value of the framework's own types it reads
// otherwise, a name no header gives again). A file that opened with a UTF-8
// byte order mark keeps it.
QByteArray iniTextWith(const QByteArray& data, const QString& group, const QList<QPair<QString, QVariant>>& values);

} // namespace Function
