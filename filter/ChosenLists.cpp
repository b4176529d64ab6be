/*
 * Matches the client part of each consumer key against a set of the listed client codes, keeping
 * the keys' order.
 */
#include "ChosenLists.h"

#include "wire/ListText.h"

#include <QSet>
#include <QStringList>

TKeptConsumers ConsumersOfListedClients(const QString& consumers, const QString& clients)
{
    const std::optional<QStringList> keys = Wire::parseListText(consumers);
    const std::optional<QStringList> codes = Wire::parseListText(clients);
    if (!keys || !codes)
        return {consumers, 0};
    const QSet<QString> listed(codes->cbegin(), codes->cend());
    QStringList kept;
    for (const QString& key : *keys) {
        // Key "12-7" gives "12", compared whole: a listed "1" does not keep it.
        if (listed.contains(key.section(QLatin1Char('-'), 0, 0)))
            kept.append(key);
    }
    const int dropped = int(keys->size() - kept.size());
    return {dropped == 0 ? consumers : Wire::formatListText(kept), dropped};
}
