/*
 * Turns packets into JSON text and back. encodePacket checks the packet's shape, then walks its
 * values row by row and hands each to a PacketWriter that appends to one output string;
 * decodePacket passes the whole text to detail::readPacket. appendJsonString, typeName and
 * formatDateTime give the text forms of strings, column types and timestamps. pinLocalTimeZone
 * stands apart: it changes the process environment, on Unix only.
 */
#include "wire/PacketCodec.h"

#include "wire/PacketReader.h"
#include "wire/PlainText.h"
#include "wire/PacketWriter.h"

#include <QDateTime>

#include <ctime>

namespace Wire {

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
    // Bytes that need no escape are copied as one stretch when an escape or the end comes. Bytes
    // from 0x80 up pass unchanged, so the output is valid UTF-8 only if text is.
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
    WallClock wall;
    if (!wireWallClock(value, &wall))
        return QString();
    char buf[24];
    // The returned length bounds the read, so buf needs no terminator.
    return QString::fromLatin1(buf, writeWallClock(buf, wall));
}

std::string encodePacket(const TDataPacket& packet)
{
    const int columns = packet.columnCount();
    // Must come before the modulo below, which would divide by zero.
    if (columns == 0)
        throw WireError(QStringLiteral("Pacote não pôde ser escrito: o pacote não tem colunas."));
    if (packet.values.size() % size_t(columns) != 0)
        throw WireError(QStringLiteral("Pacote não pôde ser escrito: o número de valores não fecha com as colunas."));

    std::string out;
    // An estimate to spare regrowth, not a limit: 3 columns and 300 values reserve 64 + 144 + 3600
    // = 3808 bytes.
    out.reserve(64 + size_t(columns) * 48 + packet.values.size() * 12);
    PacketWriter writer(out, packet.fields);
    const int rows = packet.rowCount();
    for (int r = 0; r < rows; ++r) {
        writer.beginRow();
        for (int c = 0; c < columns; ++c) {
            // Values lie row after row: with 3 columns, row 2, column 1 is index 7.
            const size_t index = size_t(r) * size_t(columns) + size_t(c);
            const TFieldType type = packet.fields[c].type;
            if (packet.values.kind(index) == TPacketValues::Kind::Text && type == TFieldType::String) {
                writer.text(packet.values.text(index)); // already UTF-8: no QString in between
                continue;
            }
            const QVariant v = packet.values.at(index);
            if (!v.isValid() || v.isNull()) {
                writer.null();
                continue;
            }
            switch (type) {
            case TFieldType::String: {
                const QByteArray utf8 = v.toString().toUtf8();
                writer.text(std::string_view(utf8.constData(), size_t(utf8.size())));
                break;
            }
            case TFieldType::Float: {
                bool ok = false;
                const double d = v.toDouble(&ok);
                if (!ok)
                    writer.refuse(QStringLiteral("não tem um número finito"));
                writer.number(d);
                break;
            }
            case TFieldType::Integer: {
                bool ok = false;
                const qlonglong i = v.toLongLong(&ok);
                if (!ok)
                    writer.refuse(QStringLiteral("não tem um número inteiro"));
                writer.integer(i);
                break;
            }
            case TFieldType::DateTime:
                // The exact type is tested, so text that looks like a date is refused, not parsed.
                // A plain date becomes the start of its day in local time.
                if (v.metaType().id() == QMetaType::QDateTime)
                    writer.dateTime(v.toDateTime());
                else if (v.metaType().id() == QMetaType::QDate)
                    writer.dateTime(v.toDate().startOfDay());
                else
                    writer.refuse(QStringLiteral("não tem uma data e hora válida"));
                break;
            }
        }
        writer.endRow();
    }
    writer.finish();
    return out;
}

void pinLocalTimeZone()
{
#if defined(Q_OS_UNIX)
    // A TZ already set, even to an empty value, is kept. Setting it alters the environment shared
    // by all threads, so call this before others start.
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
