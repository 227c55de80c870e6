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
// escapes, a backslash for a slash.
QString unescapedName(const QByteArray& raw)
{
    QString out;
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '%' && i + 5 < raw.size() && raw.at(i + 1) == 'U') {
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
        out += c == '\\' ? QLatin1Char('/') : QLatin1Char(c);
    }
    return out;
}

// The section a header line names: "[General]" (any case) is the general
// section, "[%General]" one really named so.
QString sectionOf(const QByteArray& header)
{
    if (header.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (header.compare("%general", Qt::CaseInsensitive) == 0)
        return header.mid(1);
    return unescapedName(header);
}

// The escape after a backslash at raw[i] (i on the backslash); i is left
// on its last byte.
void appendEscape(const QByteArray& raw, int& i, QString& out)
{
    const char e = raw.at(++i);
    switch (e) {
    case 'a':
        out += QLatin1Char('\a');
        return;
    case 'b':
        out += QLatin1Char('\b');
        return;
    case 'f':
        out += QLatin1Char('\f');
        return;
    case 'n':
        out += QLatin1Char('\n');
        return;
    case 'r':
        out += QLatin1Char('\r');
        return;
    case 't':
        out += QLatin1Char('\t');
        return;
    case 'v':
        out += QLatin1Char('\v');
        return;
    case 'x': {
        uint u = 0;
        while (i + 1 < raw.size() && hexDigit(raw.at(i + 1)) >= 0)
            u = (u * 16 + uint(hexDigit(raw.at(++i)))) & 0xffff;
        out += QChar(ushort(u));
        return;
    }
    default:
        break;
    }
    if (e >= '0' && e <= '7') {
        uint u = uint(e - '0');
        while (i + 1 < raw.size() && raw.at(i + 1) >= '0' && raw.at(i + 1) <= '7')
            u = (u * 8 + uint(raw.at(++i) - '0')) & 0xffff;
        out += QChar(ushort(u));
        return;
    }
    out += QLatin1Char(e);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// One value: texts separated by commas, each of quoted parts (kept as they
// are) and plain runs (trimmed); backslash escapes in both.
QStringList unescapedTexts(const QByteArray& raw)
{
    QStringList texts;
    QString current;
    int kept = 0; // the start of current that no trimming may touch
    bool inQuotes = false;
    bool leading = true; // blanks here start a plain run: they go
    auto chopBlanks = [&] {
        int end = current.size();
        while (end > kept && (current.at(end - 1) == QLatin1Char(' ') || current.at(end - 1) == QLatin1Char('\t')))
            --end;
        current.truncate(end);
    };
    auto finish = [&] {
        chopBlanks();
        texts.append(current);
        current.clear();
        kept = 0;
        leading = true;
    };
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\' && i + 1 < raw.size()) {
            appendEscape(raw, i, current);
            kept = current.size();
            leading = inQuotes;
            continue;
        }
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
                kept = current.size();
                leading = true;
            } else {
                current += QLatin1Char(c);
            }
            continue;
        }
        if (c == ';')
            break; // a comment to the end of the line
        if (c == '"') {
            chopBlanks();
            inQuotes = true;
        } else if (c == ',') {
            finish();
        } else if (!(isBlank(c) && leading)) {
            current += QLatin1Char(c);
            leading = false;
        }
    }
    finish();
    return texts;
}

} // namespace

QList<IniEntry> iniEntriesFromBytes(const QByteArray& data)
{
    QList<IniEntry> entries;
    QString section;
    int start = 0;
    while (start < data.size()) {
        int end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(start, end - start);
        start = end + 1;
        // A backslash at the end joins the next line.
        while ((line.endsWith('\\') || line.endsWith("\\\r")) && start < data.size()) {
            int next = data.indexOf('\n', start);
            if (next < 0)
                next = data.size();
            line.chop(line.endsWith('\\') ? 1 : 2);
            line += data.mid(start, next - start);
            start = next + 1;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const int close = line.indexOf(']');
            section = sectionOf(line.mid(1, close < 0 ? -1 : close - 1).trimmed());
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals < 0)
            continue;
        entries.append({section, unescapedName(line.left(equals).trimmed()), line.mid(equals + 1)});
    }
    return entries;
}

QVariant iniValueFromRaw(const QByteArray& raw)
{
    const QStringList texts = unescapedTexts(raw);
    if (texts.size() > 1)
        return texts;
    const QString text = texts.value(0);
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text.startsWith(QLatin1String("@String(")) && text.endsWith(QLatin1Char(')')))
        return text.mid(8, text.size() - 9);
    return text;
}

QVariant iniValueFromBytes(const QByteArray& data, const QString& keyPath)
{
    const int slash = keyPath.indexOf(QLatin1Char('/'));
    const QString group = slash < 0 ? QString() : keyPath.left(slash);
    const QString key = slash < 0 ? keyPath : keyPath.mid(slash + 1);
    QVariant found;
    for (const IniEntry& entry : iniEntriesFromBytes(data)) {
        if (entry.section == group && entry.key == key)
            found = iniValueFromRaw(entry.raw); // the last line of a key wins
    }
    return found;
}

} // namespace Function
