/*
 * Turns a field list and the values of each row into JSON text appended to a caller's string. The
 * calls must come in order: the constructor, then for each row beginRow, one value per column and
 * endRow, then finish. m_column picks the field that a value belongs to, and m_rows numbers the
 * row in error messages. A value is checked before its comma or its text is appended. With a sink,
 * endRow hands the text over once the block is full, and what comes after the last handover waits
 * for flush.
 */
#include "wire/PacketWriter.h"

#include "wire/PacketCodec.h"
#include "wire/PlainText.h"
#include "wire/WireError.h"

#include <QDateTime>

#include <charconv>
#include <cmath>

namespace Wire {

namespace {

[[noreturn]] void cannotWrite(const QString& what)
{
    throw WireError(QStringLiteral("Pacote não pôde ser escrito: %1.").arg(what));
}

} // namespace

ByteSink::~ByteSink() = default;

// Every part has a fixed position and no terminating zero is added, so the caller must use the
// returned length.
int writeWallClock(char* buf, const WallClock& value)
{
    // Fills a number from its last digit back, padding with zeros: 7 with width 2 writes '7', then
    // '0' before it, giving "07".
    auto put = [&](int at, int v, int width) {
        for (int k = width - 1; k >= 0; --k) {
            buf[at + k] = char('0' + v % 10);
            v /= 10;
        }
    };
    put(0, value.year, 4);
    buf[4] = '-';
    put(5, value.month, 2);
    buf[7] = '-';
    put(8, value.day, 2);
    buf[10] = 'T';
    put(11, value.hour, 2);
    buf[13] = ':';
    put(14, value.minute, 2);
    buf[16] = ':';
    put(17, value.second, 2);
    if (value.millisecond == 0)
        return 19;
    buf[19] = '.';
    put(20, value.millisecond, 3);
    return 23;
}

bool wireWallClock(const QDateTime& value, WallClock* out)
{
    if (!value.isValid())
        return false;
    // Local and fixed-offset values keep the date and time they show; UTC and named zones are
    // converted. 10:00 at +05:00 stays 10:00, while 10:00 UTC on a machine at -03:00 becomes
    // 07:00.
    const bool wallClock = value.timeSpec() == Qt::LocalTime || value.timeSpec() == Qt::OffsetFromUTC;
    const QDateTime local = wallClock ? value : value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    if (d.year() < 0 || d.year() > 9999)
        return false;
    *out = WallClock{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
    return true;
}

// Holds references to out and fields, not copies, so both must outlive the writer.
PacketWriter::PacketWriter(std::string& out, const QVector<TPacketField>& fields, ByteSink* sink, size_t blockSize)
    : m_out(out)
    , m_fields(fields)
    , m_sink(sink)
    , m_blockSize(blockSize)
{
    if (fields.isEmpty())
        cannotWrite(QStringLiteral("o pacote não tem colunas"));
    m_out.append("{\"fields\":[");
    for (int c = 0; c < fields.size(); ++c) {
        const TPacketField& field = fields[c];
        if (field.name.isEmpty())
            cannotWrite(QStringLiteral("a coluna nº %1 não tem nome").arg(c + 1));
        if (field.type == TFieldType::String && field.size < 1)
            cannotWrite(QStringLiteral("a coluna %1, de texto, não tem tamanho").arg(field.name));
        if (c > 0)
            m_out.push_back(',');
        m_out.append("{\"name\":");
        const QByteArray name = field.name.toUtf8();
        appendJsonString(m_out, std::string_view(name.constData(), size_t(name.size())));
        m_out.append(",\"type\":\"");
        m_out.append(typeName(field.type));
        m_out.push_back('"');
        if (field.type == TFieldType::String) {
            m_out.append(",\"size\":");
            m_out.append(std::to_string(field.size));
        }
        m_out.push_back('}');
    }
    m_out.append("],\"rows\":[");
}

void PacketWriter::refuse(const QString& what) const
{
    // m_rows counts the rows already ended, so the row being written is m_rows + 1: an error in
    // the first row says 1.
    cannotWrite(QStringLiteral("a coluna %1 na linha %2 %3").arg(m_fields[m_column].name).arg(m_rows + 1).arg(what));
}

void PacketWriter::beginRow()
{
    m_out.append(m_rows == 0 ? "[" : ",[");
    m_column = 0;
}

void PacketWriter::separate()
{
    if (m_column > 0)
        m_out.push_back(',');
}

void PacketWriter::null()
{
    separate();
    m_out.append("null");
    ++m_column;
}

void PacketWriter::text(std::string_view value)
{
    // One pass: valid UTF-8, its characters, whether JSON needs an escape (most texts do not).
    const detail::TextScan scan = detail::scanText(value);
    if (!scan.valid) {
        // Not UTF-8: the bytes are shown as the replacement character, as a reader of the
        // text would see them, and never reach the wire as they are.
        const QByteArray clean = QString::fromUtf8(value.data(), qsizetype(value.size())).toUtf8();
        // Goes round once more at most, since the converted text is valid UTF-8; the size check
        // then counts the replacement characters too.
        text(std::string_view(clean.constData(), size_t(clean.size())));
        return;
    }
    // The size limits code points, not bytes: "São" takes four bytes but counts as 3.
    const int size = m_fields[m_column].size;
    if (scan.characters > size)
        refuse(QStringLiteral("tem %1 caracteres, mais que o tamanho %2").arg(scan.characters).arg(size));
    separate();
    if (scan.needsEscape) {
        appendJsonString(m_out, value);
    } else {
        m_out.push_back('"');
        m_out.append(value);
        m_out.push_back('"');
    }
    ++m_column;
}

void PacketWriter::number(double value)
{
    if (!std::isfinite(value))
        refuse(QStringLiteral("não tem um número finito"));
    separate();
    if (value == 0 && std::signbit(value)) {
        m_out.append("-0.0"); // "-0" would read back as the integer 0
    } else {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, value);
        m_out.append(buf, res.ptr);
    }
    ++m_column;
}

void PacketWriter::integer(qint64 value)
{
    separate();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    m_out.append(buf, res.ptr);
    ++m_column;
}

void PacketWriter::dateTime(const WallClock& value)
{
    // writeWallClock keeps only the last four digits of a year, so 12024 would go out as 2024.
    if (value.year < 0 || value.year > 9999)
        refuse(QStringLiteral("não tem uma data e hora válida"));
    separate();
    char buf[26];
    buf[0] = '"';
    const int n = writeWallClock(buf + 1, value);
    buf[n + 1] = '"';
    m_out.append(buf, size_t(n + 2));
    ++m_column;
}

void PacketWriter::dateTime(const QDateTime& value)
{
    WallClock wall;
    if (!wireWallClock(value, &wall))
        refuse(QStringLiteral("não tem uma data e hora válida"));
    dateTime(wall);
}

void PacketWriter::endRow()
{
    Q_ASSERT(m_column == m_fields.size());
    m_out.push_back(']');
    ++m_rows;
    // Tested only after a whole row, so a block can pass blockSize by part of a row; with
    // blockSize 0 each row is handed over on its own.
    if (m_sink && m_out.size() >= m_blockSize)
        flush();
}

void PacketWriter::finish()
{
    m_out.append("]}");
}

void PacketWriter::flush()
{
    if (!m_sink || m_out.empty())
        return;
    // If the sink throws, the text stays in m_out and the count is unchanged.
    m_sink->write(m_out);
    m_flushed += m_out.size();
    m_out.clear();
}

} // namespace Wire
