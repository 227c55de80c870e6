#include "app/startuprules.h"

#include <QStandardPaths>
#include <QtGlobal>
#include <cctype>

namespace {

QtMessageHandler g_nextMessageHandler = nullptr;

void writeEscapedMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_nextMessageHandler(type, context, escapeControlCharacters(message));
}

} // namespace

QString escapeControlCharacters(const QString& message)
{
    QString escaped;
    escaped.reserve(message.size());
    for (const QChar c : message) {
        const ushort u = c.unicode();
        if (u == '\n')
            escaped += QLatin1String("\\n");
        else if (u == '\r')
            escaped += QLatin1String("\\r");
        else if (u == '\t')
            escaped += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            escaped += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029)
            escaped += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

void installMessagePattern()
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{function} %{line} %{message}"));
    // A file name is part of many messages, and a name may hold a line break
    // that would forge a line of its own.
    const QtMessageHandler previous = qInstallMessageHandler(writeEscapedMessage);
    if (previous != writeEscapedMessage)
        g_nextMessageHandler = previous;
}

int chooseStartLanguage(const QVariant& managerType, const QVariant& ownLanguage, bool* writeDisk)
{
    *writeDisk = managerType.isValid();
    if (managerType.isValid()) {
        const QString type = managerType.toString();
        if (type == QLatin1String("CN"))
            return 0;
        if (type == QLatin1String("EN"))
            return 2;
        return 0;
    }
    if (ownLanguage.isValid()) {
        bool ok = false;
        const int language = ownLanguage.toString().toInt(&ok);
        // A value no table has would blank every text: read it as no number.
        return (ok && language >= 0 && language <= 2) ? language : 0;
    }
    return 0;
}

bool reStartIsOne(const std::string& value)
{
    // White space, then digits only: a sign is no digit.
    std::size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
        ++i;
    const std::size_t first = i;
    unsigned number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + unsigned(value[i] - '0');
        if (number > 1)
            return false; // more digits only make it larger
    }
    return i > first && number == 1;
}

QString storageManagerIniPath()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    return QStringLiteral("%1/Quorl Storage Manager/Quorl Storage Manager.ini").arg(locations.value(0));
}
