#pragma once

#include "ServerDatabase.h"
#include "wire/PacketWriter.h"

/// Writes the rows a statement produces straight into a packet: the database's own text goes
/// out once, checked on the way. A stored value that is not what its column holds (no number,
/// no date) is the data's fault and throws DbFailure; one the packet cannot carry throws
/// WireError (PacketWriter). A stored date-time is a wall-clock value and travels as written,
/// whatever the server's time zone says about that hour.
class PacketRows : public DbRowSink {
public:
    explicit PacketRows(Wire::PacketWriter& writer) : m_writer(writer) {}

    void row(const DbRow& row) override;

private:
    Wire::PacketWriter& m_writer;
};
