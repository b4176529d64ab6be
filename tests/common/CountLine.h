#pragma once

#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Field.h"
#include "Formats.h"

#include <QLocale>
#include <QString>

/// What the count line under the order grid ends with: the value of the orders the screen
/// holds, in money in the user's locale (" — Valor: R$ 12.345,67" for a Brazilian reader).
inline QString countLineValue(TfrmConsDelivery* screen)
{
    double total = 0;
    screen->cdsDelivery->ForEachRecord([&] { total += screen->cdsDeliveryVRTOTVENDPV->AsFloat(); });
    return QStringLiteral(" — Valor: R$ ") + UserLocale().toString(total, 'f', 2);
}
