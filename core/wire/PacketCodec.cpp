#include "wire/PacketCodec.h"

#include "wire/PacketReader.h"
#include "wire/PlainText.h"

#include <QDateTime>

#include <charconv>
#include <ctime>
#include <cmath>

namespace Wire {

namespace {

void appendJsonString(std::string& out, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    Wire::appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

int codePoints(const QString& s)
{
    int n = 0;
    for (QChar c : s)
        n += !c.isLowSurrogate();
    return n;
}

/// Writes "YYYY-MM-DDTHH:MM:SS[.mmm]" into buf (24 bytes at least); returns the length, or 0
/// when the value has no such text.
int writeDateTime(char* buf, const QDateTime& value)
{
    if (!value.isValid())
        return 0;
    const bool wallClock = value.timeSpec() == Qt::LocalTime || value.timeSpec() == Qt::OffsetFromUTC;
    const QDateTime local = wallClock ? value : value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 0 || d.year() > 9999)
        return 0;
    auto put = [&](int at, int v, int width) {
        for (int k = width - 1; k >= 0; --k) {
            buf[at + k] = char('0' + v % 10);
            v /= 10;
        }
    };
    put(0, d.year(), 4);
    buf[4] = '-';
    put(5, d.month(), 2);
    buf[7] = '-';
    put(8, d.day(), 2);
    buf[10] = 'T';
    put(11, t.hour(), 2);
    buf[13] = ':';
    put(14, t.minute(), 2);
    buf[16] = ':';
    put(17, t.second(), 2);
    if (t.msec() == 0)
        return 19;
    buf[19] = '.';
    put(20, t.msec(), 3);
    return 23;
}

[[noreturn]] void badValue(const TPacketField& field, int row, const QString& what)
{
    throw WireError(QStringLiteral("Pacote não pôde ser escrito: a coluna %1 na linha %2 %3.").arg(field.name).arg(row + 1).arg(what));
}

} // namespace

void appendJsonString(std::string& out, std::string_view text)
{
    if (detail::plainAscii(text)) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    static const char hex[] = "0123456789abcdef";
    const char* s = text.data();
    const size_t n = text.size();
    out.push_back('"');
    size_t run = 0; // start of the stretch that needs no escape
    for (size_t k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s + run, k - run);
        run = k + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s + run, n - run);
    out.push_back('"');
}

const char* typeName(TFieldType type)
{
    switch (type) {
    case TFieldType::String: return "string";
    case TFieldType::Float: return "float";
    case TFieldType::Integer: return "integer";
    case TFieldType::DateTime: return "datetime";
    }
    return "";
}

QString formatDateTime(const QDateTime& value)
{
    char buf[24];
    const int n = writeDateTime(buf, value);
    return QString::fromLatin1(buf, n);
}

std::string encodePacket(const TDataPacket& packet)
{
    const int columns = packet.columnCount();
    if (columns == 0)
        throw WireError(QStringLiteral("Pacote não pôde ser escrito: o pacote não tem colunas."));
    if (packet.values.size() % size_t(columns) != 0)
        throw WireError(QStringLiteral("Pacote não pôde ser escrito: o número de valores não fecha com as colunas."));

    std::string out;
    out.reserve(64 + size_t(columns) * 48 + packet.values.size() * 12);
    out.append("{\"fields\":[");
    for (int c = 0; c < columns; ++c) {
        const TPacketField& field = packet.fields[c];
        if (field.name.isEmpty())
            throw WireError(QStringLiteral("Pacote não pôde ser escrito: a coluna nº %1 não tem nome.").arg(c + 1));
        if (field.type == TFieldType::String && field.size < 1)
            throw WireError(QStringLiteral("Pacote não pôde ser escrito: a coluna %1, de texto, não tem tamanho.").arg(field.name));
        if (c > 0)
            out.push_back(',');
        out.append("{\"name\":");
        appendJsonString(out, field.name);
        out.append(",\"type\":\"");
        out.append(typeName(field.type));
        out.push_back('"');
        if (field.type == TFieldType::String) {
            out.append(",\"size\":");
            out.append(std::to_string(field.size));
        }
        out.push_back('}');
    }
    out.append("],\"rows\":[");

    const int rows = packet.rowCount();
    char buf[64];
    for (int r = 0; r < rows; ++r) {
        out.append(r == 0 ? "[" : ",[");
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out.push_back(',');
            const size_t index = size_t(r) * size_t(columns) + size_t(c);
            const TPacketField& field = packet.fields[c];
            if (packet.values.kind(index) == TPacketValues::Kind::Text && field.type == TFieldType::String) {
                // Already UTF-8: checked and written without a QString in between.
                const std::string_view s = packet.values.text(index);
                if (s.size() > size_t(field.size)) {
                    int n = 0;
                    for (const char ch : s)
                        n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
                    if (n > field.size)
                        badValue(field, r, QStringLiteral("tem %1 caracteres, mais que o tamanho %2").arg(n).arg(field.size));
                }
                appendJsonString(out, s);
                continue;
            }
            const QVariant v = packet.values.at(index);
            if (!v.isValid() || v.isNull()) {
                out.append("null");
                continue;
            }
            switch (field.type) {
            case TFieldType::String: {
                const QString s = v.toString();
                if (s.size() > field.size && codePoints(s) > field.size)
                    badValue(field, r, QStringLiteral("tem %1 caracteres, mais que o tamanho %2").arg(codePoints(s)).arg(field.size));
                appendJsonString(out, s);
                break;
            }
            case TFieldType::Float: {
                bool ok = false;
                const double d = v.toDouble(&ok);
                if (!ok || !std::isfinite(d))
                    badValue(field, r, QStringLiteral("não tem um número finito"));
                if (d == 0 && std::signbit(d)) {
                    out.append("-0.0"); // "-0" would read back as the integer 0
                    break;
                }
                const auto res = std::to_chars(buf, buf + sizeof buf, d);
                out.append(buf, res.ptr);
                break;
            }
            case TFieldType::Integer: {
                bool ok = false;
                const qlonglong i = v.toLongLong(&ok);
                if (!ok)
                    badValue(field, r, QStringLiteral("não tem um número inteiro"));
                const auto res = std::to_chars(buf, buf + sizeof buf, i);
                out.append(buf, res.ptr);
                break;
            }
            case TFieldType::DateTime: {
                QDateTime dt;
                if (v.metaType().id() == QMetaType::QDateTime)
                    dt = v.toDateTime();
                else if (v.metaType().id() == QMetaType::QDate)
                    dt = v.toDate().startOfDay();
                const int n = writeDateTime(buf + 1, dt);
                if (n == 0)
                    badValue(field, r, QStringLiteral("não tem uma data e hora válida"));
                buf[0] = '"';
                buf[n + 1] = '"';
                out.append(buf, size_t(n + 2));
                break;
            }
            }
        }
        out.push_back(']');
    }
    out.append("]}");
    return out;
}

void pinLocalTimeZone()
{
#if defined(Q_OS_UNIX)
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
#endif
}

TDataPacket decodePacket(std::string_view text)
{
    return detail::readPacket(text);
}

} // namespace Wire
