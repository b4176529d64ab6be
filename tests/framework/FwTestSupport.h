#pragma once

#include "DataPacket.h"

#include <QDateTime>
#include <QMetaType>
#include <QVariant>
#include <QVector>

#include <initializer_list>

/// Small builders for the framework tests: a packet from its columns and rows, written as they
/// read in a test.
namespace FwTest {

inline TPacketField column(const QString& name, TFieldType type, int size = 0)
{
    return TPacketField{name, type, size};
}

inline TDataPacket packet(QVector<TPacketField> fields, std::initializer_list<QVariantList> rows)
{
    TDataPacket result;
    result.fields = std::move(fields);
    for (const QVariantList& row : rows) {
        for (const QVariant& value : row)
            result.values.push_back(value);
    }
    return result;
}

/// A null value, as a packet carries it.
inline QVariant null()
{
    return QVariant();
}

} // namespace FwTest

Q_DECLARE_METATYPE(TDataPacket)
