#include "app/iniparse.h"

#include <QStringList>

namespace Function {
namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Section and key names: %XX and %UXXXX stand for the characters the format
// escapes.
QString unescapedName(const QByteArray& raw)
{
    QString out;
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '%' && i + 2 < raw.size() && raw.at(i + 1) == 'U' && i + 5 < raw.size()) {
            bool ok = false;
            const ushort u = raw.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(u);
                i += 5;
                continue;
            }
        }
        if (c == '%' && i + 2 < raw.size() && hexDigit(raw.at(i + 1)) >= 0 && hexDigit(raw.at(i + 2)) >= 0) {
            out += QChar(hexDigit(raw.at(i + 1)) * 16 + hexDigit(raw.at(i + 2)));
            i += 2;
            continue;
        }
        out += QLatin1Char(c);
    }
    return out;
}

// One value: texts separated by commas, each plain (trimmed) or in double
// quotes with backslash escapes.
QStringList unescapedTexts(const QByteArray& raw)
{
    QStringList texts;
    QByteArray current;
    bool quoted = false;
    bool inQuotes = false;
    auto finish = [&] {
        texts.append(quoted ? QString::fromUtf8(current) : QString::fromUtf8(current.trimmed()));
        current.clear();
        quoted = false;
    };
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\' && i + 1 < raw.size()) {
                const char e = raw.at(++i);
                switch (e) {
                case 'a':
                    current += '\a';
                    break;
                case 'b':
                    current += '\b';
                    break;
                case 'f':
                    current += '\f';
                    break;
                case 'n':
                    current += '\n';
                    break;
                case 'r':
                    current += '\r';
                    break;
                case 't':
                    current += '\t';
                    break;
                case 'v':
                    current += '\v';
                    break;
                case 'x': {
                    ushort u = 0;
                    while (i + 1 < raw.size() && hexDigit(raw.at(i + 1)) >= 0)
                        u = ushort(u * 16 + hexDigit(raw.at(++i)));
                    current += QString(QChar(u)).toUtf8();
                    break;
                }
                default:
                    current += e;
                    break;
                }
            } else {
                current += c;
            }
            continue;
        }
        if (c == ';')
            break; // a comment to the end of the line
        if (c == '"') {
            current = current.trimmed();
            inQuotes = quoted = true;
        } else if (c == ',') {
            finish();
        } else {
            current += c;
        }
    }
    finish();
    return texts;
}

QVariant valueOf(const QByteArray& raw)
{
    const QStringList texts = unescapedTexts(raw);
    if (texts.size() > 1)
        return texts;
    const QString text = texts.value(0);
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

} // namespace

QVariant iniValueFromBytes(const QByteArray& data, const QString& keyPath)
{
    const int slash = keyPath.indexOf(QLatin1Char('/'));
    const QString group = slash < 0 ? QStringLiteral("General") : keyPath.left(slash);
    const QString key = slash < 0 ? keyPath : keyPath.mid(slash + 1);
    QString section = QStringLiteral("General");
    QVariant found;
    int start = 0;
    while (start <= data.size()) {
        int end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(start, end - start);
        start = end + 1;
        // A backslash at the end joins the next line.
        while (line.endsWith('\\') && start <= data.size()) {
            int next = data.indexOf('\n', start);
            if (next < 0)
                next = data.size();
            line.chop(1);
            line += data.mid(start, next - start);
            start = next + 1;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const int close = line.indexOf(']');
            section = unescapedName(line.mid(1, close < 0 ? -1 : close - 1).trimmed());
            if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General");
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals < 0 || section != group)
            continue;
        if (unescapedName(line.left(equals).trimmed()) == key)
            found = valueOf(line.mid(equals + 1)); // the last line of a key wins
    }
    return found;
}

} // namespace Function
