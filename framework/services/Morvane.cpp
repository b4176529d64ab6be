/*
 * Forwards each request to TSettings; a kind without its own case gets an empty mask.
 */
#include "services/Morvane.h"

#include "Settings.h"

QString DBPict(TPictType kind)
{
    switch (kind) {
    case ptProduto: return TSettings::productMask();
    }
    return QString();
}

QString WebURL()
{
    return TSettings::serverHost();
}

int WebPort()
{
    return TSettings::serverPort();
}
