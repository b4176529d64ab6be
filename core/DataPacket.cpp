#include "DataPacket.h"

QString fieldTypeName(TFieldType type)
{
    switch (type) {
    case TFieldType::String: return QStringLiteral("string");
    case TFieldType::Float: return QStringLiteral("float");
    case TFieldType::Integer: return QStringLiteral("integer");
    case TFieldType::DateTime: return QStringLiteral("datetime");
    }
    return QString();
}

int TDataPacket::indexOf(const QString& name) const
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
