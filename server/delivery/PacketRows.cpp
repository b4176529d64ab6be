/*
 * Drives the packet writer column by column: each non-null value is converted by the type its
 * packet field declares, not by what the database reports. A conversion failure throws before the
 * row is ended, so the packet under construction cannot be used after it.
 */
#include "PacketRows.h"

#include <algorithm>
#include <charconv>

void PacketRows::row(const DbRow& row)
{
    m_writer.beginRow();
    const int columns = m_writer.columnCount();
    for (int c = 0; c < columns; ++c) {
        if (row.isNull(c)) {
            m_writer.null();
            continue;
        }
        const TPacketField& field = m_writer.nextField();
        switch (field.type) {
        case TFieldType::String:
            m_writer.text(row.text(c));
            break;
        case TFieldType::Float: {
            double d = 0;
            if (!row.number(c, &d))
                throw DbFailure(QStringLiteral("valor não numérico em %1").arg(field.name));
            m_writer.number(d);
            break;
        }
        case TFieldType::Integer: {
            const std::string_view t = row.text(c);
            qint64 i = 0;
            // The number must use up the whole text: "12" passes, "12x" stops at the x and is
            // refused, and so are an empty text, a leading blank and a value beyond 64 bits.
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
            if (ec != std::errc() || end != t.data() + t.size())
                throw DbFailure(QStringLiteral("valor não inteiro em %1").arg(field.name));
            m_writer.integer(i);
            break;
        }
        case TFieldType::DateTime: {
            const std::string_view stored = row.text(c);
            Wire::WallClock value;
            if (!Wire::parseStoredDateTime(stored, &value)) {
                // Only the first 40 bytes are quoted, which keeps the message short whatever the
                // column holds.
                throw DbFailure(QStringLiteral("data e hora inválida em %1: \"%2\"")
                                    .arg(field.name, QString::fromUtf8(stored.data(), qsizetype(std::min<size_t>(stored.size(), 40)))));
            }
            m_writer.dateTime(value);
            break;
        }
        }
    }
    m_writer.endRow();
}
