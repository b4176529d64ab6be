#include "PacketValues.h"

#include <bit>

namespace {

// A text is its offset in the text block (40 bits) and its length in bytes (24 bits).
constexpr int lengthBits = 24;
constexpr std::uint64_t maxTextBytes = (std::uint64_t(1) << lengthBits) - 1;
constexpr std::uint64_t maxTextOffset = (std::uint64_t(1) << (64 - lengthBits)) - 1;
constexpr qint64 msPerDay = 86400000;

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
    m_kinds.reserve(values);
    if (textBytes > 0)
        m_texts.reserve(textBytes);
}

void TPacketValues::clear()
{
    m_payload.clear();
    m_kinds.clear();
    m_texts.clear();
    m_others.clear();
}

void TPacketValues::release()
{
    std::vector<std::uint64_t>().swap(m_payload);
    std::vector<std::uint8_t>().swap(m_kinds);
    std::string().swap(m_texts);
    std::vector<QVariant>().swap(m_others);
}

void TPacketValues::shrink_to_fit()
{
    m_payload.shrink_to_fit();
    m_kinds.shrink_to_fit();
    m_texts.shrink_to_fit();
    m_others.shrink_to_fit();
}

namespace {

template <typename Container>
void trimWhenWasteful(Container& c)
{
    if (c.capacity() - c.size() > c.size() / 4)
        c.shrink_to_fit();
}

} // namespace

void TPacketValues::trimSlack()
{
    trimWhenWasteful(m_payload);
    trimWhenWasteful(m_kinds);
    trimWhenWasteful(m_texts);
    trimWhenWasteful(m_others);
}

void TPacketValues::pop_back()
{
    if (kind(size() - 1) == Kind::Other)
        m_others.pop_back();
    m_payload.pop_back();
    m_kinds.pop_back();
}

void TPacketValues::append(Kind kind, std::uint64_t payload)
{
    m_payload.push_back(payload);
    m_kinds.push_back(std::uint8_t(kind));
}

void TPacketValues::appendNull()
{
    append(Kind::Null, 0);
}

void TPacketValues::appendText(std::string_view utf8)
{
    if (utf8.size() > maxTextBytes || m_texts.size() > maxTextOffset) {
        m_others.push_back(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        append(Kind::Other, m_others.size() - 1);
        return;
    }
    const std::uint64_t offset = m_texts.size();
    m_texts.append(utf8);
    append(Kind::Text, (offset << lengthBits) | utf8.size());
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
    append(Kind::Other, m_others.size() - 1);
}

std::string_view TPacketValues::text(size_t index) const
{
    const std::uint64_t p = m_payload[index];
    return std::string_view(m_texts.data() + (p >> lengthBits), size_t(p & maxTextBytes));
}

qsizetype TPacketValues::textLength(size_t index) const
{
    const std::string_view t = text(index);
    qsizetype units = 0;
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

size_t TPacketValues::bytes() const
{
    return m_payload.capacity() * sizeof(std::uint64_t) + m_kinds.capacity() + m_texts.capacity() + m_others.capacity() * sizeof(QVariant);
}
