#include "app/iniwrite.h"

#include "app/iniparse.h"

#include <QMap>
#include <QStringList>

namespace Function {
namespace {

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

void appendEscapedName(const QString& name, QByteArray& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const QChar qc : name) {
        uint ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHex[ch / 16];
            out += kHex[ch % 16];
        } else {
            out += "%U";
            char digits[4];
            for (int i = 3; i >= 0; --i, ch >>= 4)
                digits[i] = kHex[ch % 16];
            out.append(digits, 4);
        }
    }
}

void appendEscapedText(const QString& text, QByteArray& out)
{
    const int start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar qc : text) {
        const uint ch = qc.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // A hex digit after a \x escape would be read as part of it.
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A single value as its text: the framework doubles a leading "@", which
// starts its own types.
QString textOf(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("@Invalid()");
    if (value.type() == QVariant::ByteArray)
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + QLatin1Char(')');
    const QString text = value.toString();
    if (text.contains(QChar(0)))
        return QStringLiteral("@String(") + text + QLatin1Char(')');
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

void appendValue(const QVariant& v, QByteArray& out)
{
    const bool isList = v.type() == QVariant::StringList || (v.type() == QVariant::List && v.toList().size() != 1);
    if (!isList) {
        appendEscapedText(textOf(v), out);
        return;
    }
    const QVariantList items = v.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscapedText(textOf(items.at(i)), out);
    }
}

QByteArray sectionHeader(const QString& section)
{
    if (section.isEmpty())
        return QByteArrayLiteral("[General]");
    QByteArray name;
    appendEscapedName(section, name);
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return "[%" + name + ']';
    return '[' + name + ']';
}

// A key's line as the framework writes it.
QByteArray lineOf(const QString& key, const QVariant& value)
{
    QByteArray line;
    appendEscapedName(key, line);
    line += '=';
    appendValue(value, line);
    return line;
}

// The section a key is written in and the rest of its path.
QPair<QString, QString> splitKey(const QString& key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? qMakePair(QString(), key) : qMakePair(key.left(slash), key.mid(slash + 1));
}

// Whether line, below header, reads as entry was read: the same key and the
// same texts (so the same value), and the line ends where it should.
bool readsAsBefore(const QByteArray& start, const QByteArray& header, const QByteArray& line, const IniEntry& entry,
                   bool utf8)
{
    const IniFile back = iniFileFromBytes(start + header + '\n' + line + "\n~=\n");
    return back.entries.size() == 2 && back.entries.at(0).key == entry.key
        && iniTextsFromRaw(back.entries.at(0).raw, utf8) == iniTextsFromRaw(entry.raw, utf8);
}

} // namespace

QByteArray iniTextWith(const QByteArray& data, const QString& group, const QList<QPair<QString, QVariant>>& values)
{
    const IniFile file = iniFileFromBytes(data);
    // A file that opened with a byte order mark keeps it: its other values
    // are read as UTF-8, and those kept as they were still need that.
    const QByteArray start = file.utf8 ? QByteArrayLiteral("\xef\xbb\xbf") : QByteArray();
    QMap<QString, IniEntry> entries; // the line of each key that counts
    for (const IniEntry& entry : file.entries)
        entries[entry.key] = entry;
    QMap<QString, QVariant> changed;
    for (const auto& value : values)
        changed[group.isEmpty() ? value.first : group + QLatin1Char('/') + value.first] = value.second;

    // Section, then key in it, to the line: the framework's order.
    QMap<QString, QMap<QString, QByteArray>> sections;
    for (const IniEntry& entry : qAsConst(entries)) {
        if (changed.contains(entry.key))
            continue;
        // Written again as the framework writes its value, where that reads
        // the same; else the line stays byte for byte, in its own section
        // (a typed value the framework reads otherwise, a list of typed
        // elements, a name no header or key can give again).
        const auto place = splitKey(entry.key);
        const QByteArray line = lineOf(place.second, entry.value);
        const bool keptInvalid = !entry.value.isValid() && entry.raw.trimmed() != "@Invalid()";
        if (!keptInvalid && readsAsBefore(start, sectionHeader(place.first), line, entry, file.utf8)) {
            sections[place.first][place.second] = line;
            continue;
        }
        const QString own = entry.prefix.isEmpty() ? QString() : entry.prefix.left(entry.prefix.size() - 1);
        sections[own][entry.key.mid(entry.prefix.size())] = entry.rawKey + '=' + entry.raw;
    }
    for (auto value = changed.cbegin(); value != changed.cend(); ++value) {
        if (!value.value().isValid())
            continue;
        const auto place = splitKey(value.key());
        sections[place.first][place.second] = lineOf(place.second, value.value());
    }

    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!out.isEmpty())
            out += '\n';
        out += sectionHeader(section.key());
        out += '\n';
        for (const QByteArray& line : section.value()) {
            out += line;
            out += '\n';
        }
    }
    return out.isEmpty() ? out : start + out;
}

} // namespace Function
