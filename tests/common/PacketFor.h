#pragma once

#include "DataPacket.h"
#include "DataSet.h"
#include "Field.h"

#include <QMetaType>
#include <QVariant>
#include <QVector>

#include <initializer_list>

/// The tests' packet builders: a packet from its columns and rows written as they read in a
/// test, or one with exactly the data fields a data set declares.
namespace TestPackets {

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

} // namespace TestPackets

/// A packet with exactly the data fields a data set declares, in order, and these rows; a row
/// shorter than the fields ends in nulls.
inline TDataPacket packetFor(TDataSet* dataSet, const QVector<QVector<QVariant>>& rows)
{
    TDataPacket packet;
    for (TField* field : dataSet->Fields()) {
        if (!field->Calculated())
            packet.fields.append(TestPackets::column(field->FieldName(), field->DataType(), field->Size()));
    }
    for (const auto& row : rows) {
        for (int c = 0; c < packet.fields.size(); ++c)
            packet.values.push_back(row.value(c));
    }
    return packet;
}

Q_DECLARE_METATYPE(TDataPacket)
