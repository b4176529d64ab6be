/*
 * Packs each value into a 64-bit payload and a four-bit kind, and rebuilds a QVariant from the
 * pair on reading. Numbers and local date-times fit in the payload; texts go to m_texts and the
 * rest to m_others, with the payload saying where. Every appender ends in append(), after the side
 * store has taken its part. text(), number() and wallClockMs() check no kind: the caller asks
 * kind() first.
 */
#include "PacketValues.h"

#include <algorithm>
#include <bit>

namespace {

// A text is where it lies (40 bits: its block, then its offset in the block) and its length
// in bytes (24 bits). A text never straddles two blocks; one longer than a block is kept as a
// QString of its own.
constexpr int lengthBits = 24;
// Block number, offset and length share the 64 bits as 20, 20 and 24, so there can be 1048576
// blocks of 1048576 bytes.
constexpr int textBlockShift = 20;
constexpr size_t textBlockBytes = size_t(1) << textBlockShift;
constexpr std::uint64_t maxTextBytes = textBlockBytes;
constexpr std::uint64_t maxTextBlocks = std::uint64_t(1) << (64 - lengthBits - textBlockShift);
constexpr qint64 msPerDay = 86400000;

/// The room a value kept aside takes beyond its QVariant: a long text's UTF-16.
size_t heapBytes(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? size_t(value.toString().capacity()) * sizeof(QChar) : 0;
}

} // namespace

QDateTime wallClockDateTime(const QDate& date, const QTime& time)
{
    QDateTime local(date, time);
    if (local.isValid() || !date.isValid() || !time.isValid())
        return local;
    // In the gap: take the offset of the same hour a day earlier, which is before the change.
    const QDateTime before(date.addDays(-1), time);
    return QDateTime(date, time, Qt::OffsetFromUTC, before.isValid() ? before.offsetFromUtc() : 0);
}

TPacketValues::TPacketValues(std::initializer_list<QVariant> values)
{
    *this = values;
}

TPacketValues::TPacketValues(const std::vector<QVariant>& values)
{
    *this = values;
}

TPacketValues& TPacketValues::operator=(std::initializer_list<QVariant> values)
{
    release();
    reserve(values.size());
    for (const QVariant& v : values)
        push_back(v);
    return *this;
}

TPacketValues& TPacketValues::operator=(const std::vector<QVariant>& values)
{
    release();
    reserve(values.size());
    for (const QVariant& v : values)
        push_back(v);
    return *this;
}

void TPacketValues::reserve(size_t values, size_t textBytes)
{
    m_payload.reserve(values);
    m_kinds.reserve((values + 1) / 2);
    if (textBytes > 0) {
        if (m_texts.empty())
            m_texts.emplace_back();
        if (m_texts.size() == 1)
            m_texts.front().reserve(std::min(textBytes, textBlockBytes));
    }
}

void TPacketValues::clear()
{
    m_payload.clear();
    m_kinds.clear();
    // One text block stays with its capacity, so a store refilled after clear() need not allocate
    // it anew; release() gives it up.
    m_texts.resize(std::min<size_t>(m_texts.size(), 1));
    if (!m_texts.empty())
        m_texts.front().clear();
    m_textBytes = 0;
    m_others.clear();
    m_otherBytes = 0;
}

void TPacketValues::release()
{
    m_payload.release();
    m_kinds.release();
    std::vector<std::string>().swap(m_texts);
    m_textBytes = 0;
    std::vector<QVariant>().swap(m_others);
    m_otherBytes = 0;
}

void TPacketValues::shrink_to_fit()
{
    m_payload.shrink(false);
    m_kinds.shrink(false);
    if (!m_texts.empty())
        m_texts.back().shrink_to_fit();
    m_others.shrink_to_fit();
}

void TPacketValues::trimSlack()
{
    // Only the last block can have room left; giving it back copies that block alone.
    m_payload.shrink(true);
    m_kinds.shrink(true);
    if (!m_texts.empty()) {
        std::string& last = m_texts.back();
        // With 1000000 bytes used of 1048576, the slack of 48576 is under the limit of 250000 and
        // stays; with 600000 used, 448576 passes 150000 and is given back.
        if (last.capacity() - last.size() > last.size() / 4)
            last.shrink_to_fit();
    }
    if (m_others.capacity() - m_others.size() > m_others.size() / 4)
        m_others.shrink_to_fit();
}

void TPacketValues::pop_back()
{
    // The store must not be empty. Others are added in value order, so the last in m_others
    // belongs to the last such value.
    if (kind(size() - 1) == Kind::Other) {
        m_otherBytes -= heapBytes(m_others.back());
        m_others.pop_back();
    }
    m_payload.pop_back();
    // An even count left means the value had a byte to itself; otherwise its high half is zeroed,
    // because append() ORs the next kind into it.
    if (m_payload.size() % 2 == 0)
        m_kinds.pop_back();
    else
        m_kinds.back() &= 0x0F;
}

void TPacketValues::append(Kind kind, std::uint64_t payload)
{
    // The parity must be read before the payload goes in. A Text followed by a Double gives 0x01,
    // then 0x21.
    if (m_payload.size() % 2 == 0)
        m_kinds.push_back(std::uint8_t(kind));
    else
        m_kinds.back() |= std::uint8_t(std::uint8_t(kind) << 4);
    m_payload.push_back(payload);
}

void TPacketValues::appendNull()
{
    append(Kind::Null, 0);
}

void TPacketValues::appendText(std::string_view utf8)
{
    // The first block grows as a string does; once full, each next one is taken whole.
    if (m_texts.empty() || m_texts.back().size() + utf8.size() > textBlockBytes) {
        // Such a text becomes a Kind::Other value: at() still returns a QString, but text() and
        // textLength() do not apply.
        if (utf8.size() > maxTextBytes || m_texts.size() >= maxTextBlocks) {
            m_others.push_back(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
            m_otherBytes += heapBytes(m_others.back());
            append(Kind::Other, m_others.size() - 1);
            return;
        }
        m_texts.emplace_back();
        if (m_texts.size() > 1)
            m_texts.back().reserve(textBlockBytes);
    }
    std::string& block = m_texts.back();
    // Taken before the append, while size() is still the text's start. Offset 5 in the third block
    // gives 2 * 1048576 + 5 = 2097157.
    const std::uint64_t where = (std::uint64_t(m_texts.size() - 1) << textBlockShift) | block.size();
    block.append(utf8);
    m_textBytes += utf8.size();
    append(Kind::Text, (where << lengthBits) | utf8.size());
}

void TPacketValues::appendDouble(double value)
{
    append(Kind::Double, std::bit_cast<std::uint64_t>(value));
}

void TPacketValues::appendLongLong(qint64 value)
{
    append(Kind::LongLong, std::uint64_t(value));
}

void TPacketValues::appendWallClock(const QDate& date, const QTime& time)
{
    // Day 2451545 at 06:00 becomes 2451545 * 86400000 + 21600000 = 211813509600000; at() gets the
    // day back by division and the time from the remainder.
    append(Kind::WallClock, std::uint64_t(date.toJulianDay() * msPerDay + time.msecsSinceStartOfDay()));
}

void TPacketValues::push_back(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        appendNull();
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        appendText(std::string_view(utf8.constData(), size_t(utf8.size())));
        return;
    }
    case QMetaType::Double:
        appendDouble(value.toDouble());
        return;
    case QMetaType::LongLong:
        appendLongLong(value.toLongLong());
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // The payload has no room for a zone or offset, so only local times are packed. A negative
        // day would give at() a negative remainder, hence the lower limit.
        if (dt.isValid() && dt.timeSpec() == Qt::LocalTime && dt.date().toJulianDay() >= 0) {
            appendWallClock(dt.date(), dt.time());
            return;
        }
        break;
    }
    default:
        break;
    }
    m_others.push_back(value);
    m_otherBytes += heapBytes(value);
    append(Kind::Other, m_others.size() - 1);
}

void TPacketValues::appendCopy(const TPacketValues& from, size_t index)
{
    // A text's payload points into the source's blocks and an Other's into its m_others, so both
    // must be stored afresh; the remaining payloads mean the same in every store.
    switch (from.kind(index)) {
    case Kind::Text:
        appendText(from.text(index));
        return;
    case Kind::Other:
        push_back(from.at(index));
        return;
    default:
        append(from.kind(index), from.m_payload[index]);
        return;
    }
}

std::string_view TPacketValues::text(size_t index) const
{
    // The view points into the block itself: a later append can reallocate the first block and
    // leave it dangling.
    const std::uint64_t p = m_payload[index];
    const std::uint64_t where = p >> lengthBits;
    const std::string& block = m_texts[size_t(where >> textBlockShift)];
    return std::string_view(block.data() + (where & (textBlockBytes - 1)), size_t(p & ((std::uint64_t(1) << lengthBits) - 1)));
}

qsizetype TPacketValues::textLength(size_t index) const
{
    const std::string_view t = text(index);
    qsizetype units = 0;
    // Continuation bytes add nothing, so a three-byte euro sign counts 1 and a four-byte emoji 2:
    // seven bytes, three units.
    for (const char c : t) {
        const auto b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80;  // one unit per character...
        units += b >= 0xF0;           // ...and a second for one beyond the BMP
    }
    return units;
}

QVariant TPacketValues::at(size_t index) const
{
    const std::uint64_t p = m_payload[index];
    switch (kind(index)) {
    case Kind::Null:
        return QVariant();
    case Kind::Text: {
        const std::string_view t = text(index);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    case Kind::Double:
        return std::bit_cast<double>(p);
    case Kind::LongLong:
        return qlonglong(p);
    case Kind::WallClock: {
        const qint64 ms = qint64(p);
        return wallClockDateTime(QDate::fromJulianDay(ms / msPerDay), QTime::fromMSecsSinceStartOfDay(int(ms % msPerDay)));
    }
    case Kind::Other:
        return m_others[size_t(p)];
    }
    return QVariant();
}

double TPacketValues::number(size_t index) const
{
    const std::uint64_t p = m_payload[index];
    // Whatever is not a Double is read as an integer, and one beyond 2^53 may be rounded.
    return kind(index) == Kind::Double ? std::bit_cast<double>(p) : double(qint64(p));
}

size_t TPacketValues::bytes() const
{
    size_t texts = m_texts.capacity() * sizeof(std::string);
    for (const std::string& block : m_texts)
        texts += block.capacity();
    return m_payload.bytes() + m_kinds.bytes() + texts + m_others.capacity() * sizeof(QVariant) + m_otherBytes;
}
