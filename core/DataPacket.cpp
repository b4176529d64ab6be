/*
 * Looks up a packet's column by name; the first match wins.
 */
#include "DataPacket.h"

int TDataPacket::indexOf(const QString& name) const
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}
