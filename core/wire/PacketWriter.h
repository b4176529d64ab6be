#pragma once

#include "CoreExport.h"

#include "DataPacket.h"
#include "wire/WallClock.h"

#include <QtGlobal>
#include <QVector>

#include <cstddef>
#include <string>
#include <string_view>

class QDateTime;

/// The PACKET text of the wire, written as the values come: the field list, then row by row
/// the values of each column in the order of the fields, then the close. Every packet on the
/// wire is written here, by the server from the rows its statements produce and by the client
/// side from an in-memory packet (encodePacket), so the two agree byte for byte.
namespace Wire {

/// Takes the text of a packet block by block, as the writer fills them.
class CORE_API ByteSink {
public:
    virtual ~ByteSink();
    /// One block, in order; the bytes are only valid during the call.
    virtual void write(std::string_view bytes) = 0;
};

/// Writes one packet. The values of a row go in with the calls for their columns' types, in
/// the order of the fields; each checks that the packet can carry the value and throws
/// WireError, naming the column and the row, when it cannot: a text longer than its column's
/// size, a number that is not finite, a date outside the years 0 to 9999. A text that is not
/// UTF-8 goes out with the replacement character for the bytes that are not, never as it is.
///
/// The text goes into `out`, after what it holds already (an answer's envelope, say). With a
/// sink, `out` is a block: once it holds blockSize bytes or more at the end of a row, it is
/// handed to the sink and emptied, so a packet of any length needs a block and one row of
/// memory. Whatever is left after finish() stays in `out` for the caller to close and flush.
class CORE_API PacketWriter {
public:
    /// Appends the packet's start and its field list. Throws WireError for a packet without
    /// columns, a column without a name, or a text column without a size.
    PacketWriter(std::string& out, const QVector<TPacketField>& fields, ByteSink* sink = nullptr, size_t blockSize = 0);

    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    /// Starts a row.
    void beginRow();
    /// A null value in the next column.
    void null();
    /// A text column's value, UTF-8.
    void text(std::string_view utf8);
    /// A float column's value. Minus zero is written "-0.0": "-0" would read back as an integer.
    void number(double value);
    /// An integer column's value.
    void integer(qint64 value);
    /// A date-time column's value, as written on the calendar, in no zone.
    void dateTime(const WallClock& value);
    /// A date-time column's value: in local time, as its own date and time when it is local or
    /// has a fixed offset (see wallClockDateTime in PacketValues.h).
    void dateTime(const QDateTime& value);
    /// Ends the row; hands the block to the sink when it is full.
    void endRow();
    /// Closes the packet. A sink still has to take what is left in `out` (flush()).
    void finish();
    /// Hands what `out` holds to the sink and empties it; nothing without a sink.
    void flush();

    /// The column that the next value goes to.
    const TPacketField& nextField() const { return m_fields[m_column]; }
    int columnCount() const { return int(m_fields.size()); }
    int rowCount() const { return m_rows; }
    /// How many bytes the sink has taken so far.
    size_t flushedBytes() const { return m_flushed; }

    /// Throws WireError saying that the next column, in the current row, `what` ("não tem um
    /// número finito"), for a value that its column's type cannot take.
    [[noreturn]] void refuse(const QString& what) const;

private:
    void separate();

    std::string& m_out;
    const QVector<TPacketField>& m_fields;
    ByteSink* m_sink;
    size_t m_blockSize;
    int m_rows = 0;
    int m_column = 0;
    size_t m_flushed = 0;
};

/// Writes "YYYY-MM-DDTHH:MM:SS" or, when the milliseconds are not zero, "YYYY-MM-DDTHH:MM:SS.mmm"
/// into buf (24 bytes at least); returns the length.
CORE_API int writeWallClock(char* buf, const WallClock& value);

/// The date and time a QDateTime writes on the wire: local time (see PacketWriter::dateTime);
/// false for an invalid value or a year outside 0 to 9999.
CORE_API bool wireWallClock(const QDateTime& value, WallClock* out);

} // namespace Wire
