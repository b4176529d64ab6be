/*
 * Builds a packet's JSON by appending to the given string: the constructor writes the field list
 * and opens the rows array, row() adds one array per database row, and finish() closes the packet.
 * The calls must come in that order, since nothing here checks it. Values are checked while they
 * are written, so a throw from row() leaves an incomplete row in the string. A stored value that
 * does not convert throws DbFailure; one that converts but does not fit the packet throws
 * WireError.
 */
#include "PacketWriter.h"

#include "wire/PacketCodec.h"
#include "wire/PlainText.h"
#include "wire/WallClock.h"
#include "wire/WireError.h"


#include <charconv>
#include <cmath>

namespace {

// Rows are counted from 0 and shown from 1: a failure while m_rows is 0 names "linha 1".
[[noreturn]] void cannotCarry(const TPacketField& field, int row, const QString& what)
{
    throw Wire::WireError(QStringLiteral("Pacote não pôde ser escrito: a coluna %1 na linha %2 %3.").arg(field.name).arg(row + 1).arg(what));
}

} // namespace

PacketWriter::PacketWriter(std::string& out, const QVector<TPacketField>& fields)
    : m_out(out)
    , m_fields(fields)
{
    m_out.append("{\"fields\":[");
    for (int c = 0; c < fields.size(); ++c) {
        const TPacketField& field = fields[c];
        if (c > 0)
            m_out.push_back(',');
        m_out.append("{\"name\":");
        const QByteArray name = field.name.toUtf8();
        Wire::appendJsonString(m_out, std::string_view(name.constData(), size_t(name.size())));
        m_out.append(",\"type\":\"");
        m_out.append(Wire::typeName(field.type));
        m_out.push_back('"');
        if (field.type == TFieldType::String) {
            m_out.append(",\"size\":");
            m_out.append(std::to_string(field.size));
        }
        m_out.push_back('}');
    }
    m_out.append("],\"rows\":[");
}

void PacketWriter::finish()
{
    m_out.append("]}");
}

// The caller provides room for 23 characters; no terminator is written, and length becomes 19 or
// 23. On false neither is touched.
bool PacketWriter::wireDateTime(std::string_view s, char* out, size_t* length)
{
    Wire::WallClock v;
    if (!Wire::parseStoredDateTime(s, &v))
        return false;
    const int ms = v.millisecond;
    std::copy(s.data(), s.data() + 19, out);
    out[10] = 'T';
    if (ms == 0) {
        *length = 19;
        return true;
    }
    out[19] = '.';
    // 45 ms gives 45 / 100 = 0, 45 / 10 % 10 = 4 and 45 % 10 = 5, so the text ends in ".045".
    out[20] = char('0' + ms / 100);
    out[21] = char('0' + ms / 10 % 10);
    out[22] = char('0' + ms % 10);
    *length = 23;
    return true;
}

void PacketWriter::text(std::string_view value, int column)
{
    const TPacketField& field = m_fields[column];
    // One pass: valid UTF-8, its characters, whether JSON needs an escape (most texts do not).
    const Wire::detail::TextScan scan = Wire::detail::scanText(value);
    if (!scan.valid) {
        // Not UTF-8: the bytes are shown as the replacement character, as a reader of the
        // text would see them, and never reach the wire as they are.
        const QByteArray clean = QString::fromUtf8(value.data(), qsizetype(value.size())).toUtf8();
        // toUtf8() yields valid UTF-8, so this goes only one level deep. The replacement
        // characters count toward the field's size.
        text(std::string_view(clean.constData(), size_t(clean.size())), column);
        return;
    }
    // The limit is in characters, not bytes: "ção" counts as 3 although it takes 5 bytes.
    if (scan.characters > field.size)
        cannotCarry(field, m_rows, QStringLiteral("tem %1 caracteres, mais que o tamanho %2").arg(scan.characters).arg(field.size));
    if (scan.needsEscape) {
        Wire::appendJsonString(m_out, value);
        return;
    }
    m_out.push_back('"');
    m_out.append(value);
    m_out.push_back('"');
}

void PacketWriter::row(const DbRow& row)
{
    m_out.append(m_rows == 0 ? "[" : ",[");
    char buf[64];
    for (int c = 0; c < m_fields.size(); ++c) {
        if (c > 0)
            m_out.push_back(',');
        if (row.isNull(c)) {
            m_out.append("null");
            continue;
        }
        const TPacketField& field = m_fields[c];
        switch (field.type) {
        case TFieldType::String:
            text(row.text(c), c);
            break;
        case TFieldType::Float: {
            double d = 0;
            if (!row.number(c, &d))
                throw DbFailure(QStringLiteral("valor não numérico em %1").arg(field.name));
            // JSON has no notation for NaN or infinity, and a database may well hold them in a
            // float column.
            if (!std::isfinite(d))
                cannotCarry(field, m_rows, QStringLiteral("não tem um número finito"));
            if (d == 0 && std::signbit(d)) {
                m_out.append("-0.0"); // "-0" would read back as the integer 0
            } else {
                // Without a format or precision, to_chars writes the shortest text that reads back
                // as the same double, with a point whatever the locale: 0.1 stays "0.1".
                const auto res = std::to_chars(buf, buf + sizeof buf, d);
                m_out.append(buf, res.ptr);
            }
            break;
        }
        case TFieldType::Integer: {
            const std::string_view t = row.text(c);
            qint64 i = 0;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
            if (ec != std::errc() || end != t.data() + t.size())
                throw DbFailure(QStringLiteral("valor não inteiro em %1").arg(field.name));
            // Written from the parsed value, not the stored text: "007" goes out as 7, since JSON
            // allows no leading zeros.
            const auto res = std::to_chars(buf, buf + sizeof buf, i);
            m_out.append(buf, res.ptr);
            break;
        }
        case TFieldType::DateTime: {
            const std::string_view stored = row.text(c);
            size_t length = 0;
            // The text starts at buf + 1 to leave room for the opening quote; the longest takes 23
            // + 2 = 25 of the 64 bytes.
            if (!wireDateTime(stored, buf + 1, &length)) {
                throw DbFailure(QStringLiteral("data e hora inválida em %1: \"%2\"")
                                    .arg(field.name, QString::fromUtf8(stored.data(), qsizetype(std::min<size_t>(stored.size(), 40)))));
            }
            buf[0] = '"';
            buf[length + 1] = '"';
            m_out.append(buf, length + 2);
            break;
        }
        }
    }
    m_out.push_back(']');
    ++m_rows;
}
