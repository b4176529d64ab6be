#pragma once

#include "DataPacket.h"
#include "DataSet.h"
#include "Field.h"

#include <QVariant>
#include <QVector>

/// A packet with exactly the data fields a data set declares, in order, and these rows.
inline TDataPacket packetFor(TDataSet* dataSet, const QVector<QVector<QVariant>>& rows)
{
    TDataPacket packet;
    for (TField* field : dataSet->Fields()) {
        if (!field->Calculated())
            packet.fields.append({field->FieldName(), field->DataType(), field->Size()});
    }
    for (const auto& row : rows) {
        for (int c = 0; c < packet.fields.size(); ++c)
            packet.values.push_back(row.value(c));
    }
    return packet;
}
