#pragma once

#include "CoreExport.h"
#include "PacketValues.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <vector>

/// Type of a packet column; Wire::typeName gives the name the wire uses for it.
enum class TFieldType { String, Float, Integer, DateTime };

/// One column of a data packet.
struct CORE_API TPacketField {
    QString name;
    TFieldType type = TFieldType::String;
    int size = 0; // most characters a string column holds; 0 for the other types
};

/// One result set as the application server sends it: column descriptions and the rows,
/// stored row-major in one compact block (TPacketValues) that a client data set takes over
/// whole, so that loading a large packet makes no copy per row.
/// Values are QString, double, qlonglong or QDateTime; a null value is an invalid QVariant.
struct CORE_API TDataPacket {
    QVector<TPacketField> fields;
    TPacketValues values;
    /// Set by the wire's decoder, which checked every value as it read it: each is null or of
    /// its column's type, and no text is longer than its column's size. A packet made any
    /// other way leaves it false and is checked value by value when loaded.
    bool checked = false;

    int columnCount() const { return int(fields.size()); }
    int rowCount() const { return fields.isEmpty() ? 0 : int(values.size() / size_t(fields.size())); }
    QVariant value(int row, int column) const { return values.at(size_t(row) * size_t(fields.size()) + size_t(column)); }
    /// Column index of a field name (case-insensitive), or -1.
    int indexOf(const QString& name) const;
};
