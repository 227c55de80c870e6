#include "app/iniparse.h"

#include <QDataStream>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextCodec>

namespace Function {
namespace {

// The bytes that end or change a line: blanks and line ends, quotes,
// comments, the key's end and escapes.
constexpr int kSpace = 1;
constexpr int kSpecial = 2;

int traitsOf(char c)
{
    switch (c) {
    case ' ':
    case '\t':
        return kSpace;
    case '\n':
    case '\r':
        return kSpace | kSpecial;
    case '"':
    case ';':
    case '=':
    case '\\':
        return kSpecial;
    default:
        return 0;
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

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

// One line from pos on, blank and comment lines passed over: where it
// starts, how long it is and where its first "=" outside quotes is (-1:
// none). A line goes on over a line end that a backslash escapes or that
// stands inside quotes; an unquoted ";" ends it.
bool readLine(const QByteArray& data, int& pos, int& lineStart, int& lineLen, int& equalsPos)
{
    const int size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && (traitsOf(data.at(lineStart)) & kSpace))
        ++lineStart;
    int i = lineStart;
    bool ended = false;
    while (i < size && !ended) {
        const char ch = data.at(i++);
        if (!(traitsOf(ch) & kSpecial))
            continue;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                // "\r\n" and "\n\r" end a line as one.
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (i == lineStart + 1) { // ';' opening a line: a comment
            while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                ++i;
            while (i < size && (traitsOf(data.at(i)) & kSpace))
                ++i;
            lineStart = i;
        } else if (!inQuotes) {
            --i;
            ended = true;
        }
    }
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// Section and key names: %XX and %UXXXX stand for the characters the format
// escapes, a backslash for a slash, every other byte for itself.
QString unescapedName(const QByteArray& data, int from, int to)
{
    QString out;
    int i = from;
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            out += QLatin1Char(ch);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (data.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits > to ? 0 : data.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

// The name and "/" a header line gives the keys below it: "[General]" (any
// case) none, "[%General]" a section really so named.
QString prefixOf(const QByteArray& data, int lineStart, int lineLen)
{
    const int close = data.indexOf(']', lineStart);
    QByteArray name = close == -1 || close >= lineStart + lineLen ? data.mid(lineStart + 1, lineLen - 1)
                                                                  : data.mid(lineStart + 1, close - lineStart - 1);
    name = name.trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
    return unescapedName(name, 0, name.size()) + QLatin1Char('/');
}

void chopBlanks(QString& text, int limit)
{
    int end = text.size();
    while (end > limit && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    text.truncate(end);
}

QChar simpleEscape(char c)
{
    switch (c) {
    case 'a':
        return QLatin1Char('\a');
    case 'b':
        return QLatin1Char('\b');
    case 'f':
        return QLatin1Char('\f');
    case 'n':
        return QLatin1Char('\n');
    case 'r':
        return QLatin1Char('\r');
    case 't':
        return QLatin1Char('\t');
    case 'v':
        return QLatin1Char('\v');
    case '"':
    case '?':
    case '\'':
    case '\\':
        return QLatin1Char(c);
    default:
        return QChar(0);
    }
}

// "@Rect(1 2 3 4)" and the like: the texts between the spaces, a ")" ending
// one more (the framework's way, also where one stands inside).
QStringList argumentsOf(const QString& text, int open)
{
    QStringList args;
    QString arg;
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            args.append(arg);
        } else if (c == QLatin1Char(' ')) {
            args.append(arg);
            arg.clear();
        } else {
            arg.append(c);
        }
    }
    return args;
}

QVariant valueOfText(const QString& s)
{
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.endsWith(QLatin1Char(')'))) {
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return s.mid(11, s.size() - 12).toLatin1();
        if (s.startsWith(QLatin1String("@String(")))
            return s.mid(8, s.size() - 9);
        if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime("))) {
            const bool dateTime = s.at(1) == QLatin1Char('D');
            QByteArray bytes = s.mid(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant result;
            stream >> result;
            return result;
        }
        if (s.startsWith(QLatin1String("@Rect("))) {
            const QStringList args = argumentsOf(s, 5);
            if (args.size() == 4)
                return QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt());
        } else if (s.startsWith(QLatin1String("@Size("))) {
            const QStringList args = argumentsOf(s, 5);
            if (args.size() == 2)
                return QSize(args[0].toInt(), args[1].toInt());
        } else if (s.startsWith(QLatin1String("@Point("))) {
            const QStringList args = argumentsOf(s, 6);
            if (args.size() == 2)
                return QPoint(args[0].toInt(), args[1].toInt());
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    return s;
}

} // namespace

IniTexts iniTextsFromRaw(const QByteArray& raw, bool utf8)
{
    QTextCodec* const codec = utf8 ? QTextCodec::codecForName("UTF-8") : nullptr;
    IniTexts out;
    QString current;
    bool inQuotes = false;
    bool currentIsQuoted = false;
    const int to = raw.size();
    int i = 0;
    const auto skipBlanks = [&] {
        while (i < to && isBlank(raw.at(i)))
            ++i;
    };
    skipBlanks();
    int chopLimit = 0;     // blanks before here are kept: they came from escapes
    bool cutShort = false; // the bytes ended inside an escape: no blanks are chopped
    while (i < to && !cutShort) {
        const char c = raw.at(i);
        if (c == '\\') {
            if (++i >= to) {
                cutShort = true;
                break;
            }
            const char e = raw.at(i++);
            const QChar simple = simpleEscape(e);
            if (!simple.isNull()) {
                current += simple;
            } else if ((e == 'x' && i < to && hexDigit(raw.at(i)) >= 0) || (e >= '0' && e <= '7')) {
                const uint base = e == 'x' ? 16 : 8;
                uint code = e == 'x' ? 0 : uint(e - '0');
                for (; i < to; ++i) {
                    const int digit = hexDigit(raw.at(i));
                    if (digit < 0 || uint(digit) >= base)
                        break;
                    code = (code * base + uint(digit)) & 0xffff;
                }
                current += QChar(ushort(code));
                cutShort = i >= to;
            } else if (e == 'x') {
                cutShort = i >= to; // no digits: nothing
            } else if (e == '\n' || e == '\r') {
                // An escaped line end joins the lines; "\r\n" and "\n\r" are one.
                if (i < to && (raw.at(i) == '\n' || raw.at(i) == '\r') && raw.at(i) != e)
                    ++i;
            }
            // Any other escaped character stands for nothing.
            chopLimit = current.size();
            continue;
        }
        if (c == '"') {
            ++i;
            currentIsQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = current.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!currentIsQuoted)
                chopBlanks(current, chopLimit);
            out.isList = true;
            out.texts.append(current);
            current.clear();
            currentIsQuoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        int j = i + 1;
        while (j < to && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
            ++j;
        if (codec)
            current += codec->toUnicode(raw.constData() + i, j - i);
        else
            current += QString::fromLatin1(raw.constData() + i, j - i);
        i = j;
    }
    if (!cutShort && !currentIsQuoted)
        chopBlanks(current, chopLimit);
    out.texts.append(current);
    return out;
}

QVariant iniValueFromTexts(const IniTexts& texts)
{
    if (!texts.isList)
        return valueOfText(texts.texts.value(0));
    // A list holds plain texts unless one element is of the framework's
    // types: then every element is read as a value of its own.
    QStringList plain = texts.texts;
    for (QString& text : plain) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (text.size() >= 2 && text.at(1) == QLatin1Char('@')) {
            text.remove(0, 1);
            continue;
        }
        QVariantList values;
        for (const QString& each : texts.texts)
            values.append(valueOfText(each));
        return values;
    }
    return plain;
}

IniFile iniFileFromBytes(const QByteArray& data)
{
    IniFile file;
    // The framework cuts the file into sections first, then reads each.
    QMap<QString, QByteArray> sections;
    QString prefix;
    int sectionStart = 0;
    int pos = 0;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = -1;
    if (data.startsWith("\xef\xbb\xbf")) {
        file.utf8 = true;
        pos = 3;
    }
    const auto endSection = [&] {
        QByteArray& section = sections[prefix];
        if (!section.isEmpty())
            section += '\n';
        section += data.mid(sectionStart, lineStart - sectionStart);
    };
    while (readLine(data, pos, lineStart, lineLen, equalsPos)) {
        if (data.at(lineStart) != '[')
            continue;
        endSection();
        prefix = prefixOf(data, lineStart, lineLen);
        sectionStart = pos;
    }
    lineStart = data.size();
    endSection();

    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        const QByteArray& lines = section.value();
        pos = 0;
        while (readLine(lines, pos, lineStart, lineLen, equalsPos)) {
            if (equalsPos == -1)
                continue;
            int keyEnd = equalsPos;
            while (keyEnd > lineStart && isBlank(lines.at(keyEnd - 1)))
                --keyEnd;
            IniEntry entry;
            entry.prefix = section.key();
            entry.key = entry.prefix + unescapedName(lines, lineStart, keyEnd);
            entry.rawKey = lines.mid(lineStart, keyEnd - lineStart);
            entry.raw = lines.mid(equalsPos + 1, lineStart + lineLen - equalsPos - 1);
            entry.value = iniValueFromTexts(iniTextsFromRaw(entry.raw, file.utf8));
            file.entries.append(entry);
        }
    }
    return file;
}

QVariant iniValueFromBytes(const QByteArray& data, const QString& keyPath)
{
    // The framework's key paths hold no empty parts.
    const QString key = keyPath.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    QVariant found;
    for (const IniEntry& entry : iniFileFromBytes(data).entries) {
        if (entry.key == key)
            found = entry.value;
    }
    return found;
}

} // namespace Function
