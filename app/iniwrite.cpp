#include "app/iniwrite.h"

#include "app/iniparse.h"

#include <QMap>
#include <QStringList>

namespace Function {
namespace {

// A value to write: the bytes it had in the file, or a value to escape.
struct Value
{
    bool verbatim = false;
    QByteArray bytes;
    QVariant value;
};

using Section = QMap<QString, Value>;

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

void appendValue(const Value& value, QByteArray& out)
{
    if (value.verbatim) {
        out += value.bytes;
        return;
    }
    const QVariant& v = value.value;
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

// What a line of the file holds: the framework's own types keep their
// bytes, everything else is read and written again.
Value valueOfLine(const QByteArray& raw)
{
    const QVariant read = iniValueFromTexts(iniTextsFromRaw(raw, false));
    const QString text = read.type() == QVariant::String ? read.toString() : QString();
    const QByteArray trimmed = raw.trimmed();
    if (text.startsWith(QLatin1Char('@')) && trimmed.startsWith('@') && !trimmed.startsWith("@@"))
        return {true, trimmed, {}};
    return {false, {}, read};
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

} // namespace

QByteArray iniTextWith(const QByteArray& data, const QString& group, const QList<QPair<QString, QVariant>>& values)
{
    QMap<QString, Section> sections;
    for (const IniEntry& entry : iniFileFromBytes(data).entries) {
        const QString section = entry.prefix.isEmpty() ? QString() : entry.prefix.left(entry.prefix.size() - 1);
        sections[section][entry.key.mid(entry.prefix.size())] = valueOfLine(entry.raw);
    }
    for (const auto& value : values) {
        if (value.second.isValid())
            sections[group][value.first] = {false, {}, value.second};
        else if (sections.contains(group))
            sections[group].remove(value.first);
    }
    QByteArray out;
    bool first = true;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (section->isEmpty())
            continue;
        if (!first)
            out += '\n';
        first = false;
        out += sectionHeader(section.key());
        out += '\n';
        for (auto key = section->cbegin(); key != section->cend(); ++key) {
            appendEscapedName(key.key(), out);
            out += '=';
            appendValue(key.value(), out);
            out += '\n';
        }
    }
    return out;
}

} // namespace Function
