#pragma once

#include "CoreExport.h"
#include "Segments.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A wire date-time: a wall-clock reading, valid whenever its day and time are on the
/// calendar. In local time, except for a time that the local zone skips when daylight-saving
/// time starts (00:30 on such a day in Brazil), which local time cannot hold: that one keeps
/// its date and time with the offset the zone had just before, so it still shows as written.
CORE_API QDateTime wallClockDateTime(const QDate& date, const QTime& time);

/// The values of a packet or of a data set's rows, row-major, held compactly: eight and a half
/// bytes a value plus the UTF-8 bytes of the texts, all texts in one block. A QVariant a value (32
/// bytes, and a QString of its own for each text) would take four times the packet's bytes
/// for a large order list. Reading a value builds its QVariant: QString, double, qlonglong or
/// QDateTime, an invalid QVariant for a null.
class CORE_API TPacketValues {
public:
    enum class Kind : std::uint8_t { Null, Text, Double, LongLong, WallClock, Other };

    TPacketValues() = default;
    TPacketValues(std::initializer_list<QVariant> values);
    TPacketValues(const std::vector<QVariant>& values);
    TPacketValues& operator=(std::initializer_list<QVariant> values);
    TPacketValues& operator=(const std::vector<QVariant>& values);

    size_t size() const { return m_payload.size(); }
    bool empty() const { return m_payload.empty(); }
    void reserve(size_t values, size_t textBytes = 0);
    void clear();
    /// Frees the memory too.
    void release();
    /// Gives back what the growth left unused, once the last value is in.
    void shrink_to_fit();
    /// The same, but only where the unused room passes a quarter of what is used: giving it
    /// back copies the block, which holds it twice for a moment.
    void trimSlack();
    /// The UTF-8 bytes the texts take so far.
    size_t textBytes() const { return m_textBytes; }
    void pop_back();

    void push_back(const QVariant& value);
    /// As a vector of QVariant would take them.
    void emplace_back() { appendNull(); }
    template <typename T>
    void emplace_back(T&& value) { push_back(QVariant(std::forward<T>(value))); }
    void appendNull();
    /// A text already in UTF-8, as the wire carries it.
    void appendText(std::string_view utf8);
    void appendDouble(double value);
    void appendLongLong(qint64 value);
    /// A date and time that the caller has checked against the calendar.
    void appendWallClock(const QDate& date, const QTime& time);
    /// Another store's value, of the same kind.
    void appendCopy(const TPacketValues& from, size_t index);

    QVariant at(size_t index) const;
    QVariant operator[](size_t index) const { return at(index); }
    Kind kind(size_t index) const { return Kind((m_kinds[index >> 1] >> ((index & 1) * 4)) & 0xF); }
    /// The UTF-8 bytes of a text value.
    std::string_view text(size_t index) const;
    /// A Double or LongLong value as a double.
    double number(size_t index) const;
    /// A WallClock value as the milliseconds of its reading since the start of the Julian days.
    qint64 wallClockMs(size_t index) const { return qint64(m_payload[index]); }
    /// The length of a text value in UTF-16 units, as QString::size() counts it.
    qsizetype textLength(size_t index) const;

    /// The bytes held, for measurements.
    size_t bytes() const;

private:
    void append(Kind kind, std::uint64_t payload);

    // Kept in segments that never move, so that a packet whose length is not known in advance
    // (an answer that arrives in blocks) grows without being copied or held twice.
    Segments<std::uint64_t, 16> m_payload; // the number, the date-time or where the text is
    Segments<std::uint8_t, 16> m_kinds; // two a byte: the even value's in the low half
    std::vector<std::string> m_texts; // the texts' UTF-8, in blocks of textBlockBytes at most
    size_t m_textBytes = 0;
    std::vector<QVariant> m_others; // values of any other type, rare
    size_t m_otherBytes = 0; // what the long texts among them hold
};
