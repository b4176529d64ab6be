#pragma once

#include "DataPacket.h"
#include "ServerDatabase.h"

#include <string>
#include <string_view>

/// Writes a PACKET (docs/protocol.md) straight from the rows a statement produces, into the
/// answer text being built: the database's own text goes out once, checked on the way. Texts
/// must fit their column's size, numbers be finite, date-times be days and times that exist
/// on the calendar; a stored date-time is a wall-clock value and travels as written, whatever
/// the server's time zone says about that hour.
class PacketWriter : public DbRowSink {
public:
    /// Appends the packet's start and its field list to out.
    PacketWriter(std::string& out, const QVector<TPacketField>& fields);

    /// Appends one row. Throws DbFailure for a stored value that is not what its column
    /// holds (no number, no date), WireError for one the packet cannot carry.
    void row(const DbRow& row) override;

    /// Closes the packet.
    void finish();

    int rowCount() const { return m_rows; }

    /// The wire text of a stored date-time ("YYYY-MM-DD HH:MM:SS" or "...T...", optionally
    /// with one to three digits of fraction); false when it is no valid day and time.
    static bool wireDateTime(std::string_view stored, char* out, size_t* length);

private:
    void text(std::string_view value, int column);

    std::string& m_out;
    const QVector<TPacketField>& m_fields;
    int m_rows = 0;
};
