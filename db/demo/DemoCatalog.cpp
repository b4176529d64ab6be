/*
 * Builds the fixed demo branches and clients in memory; a client's code is its position in the
 * loop over owners and kinds, so the order of those lists is part of the data.
 */
#include "DemoCatalog.h"

#include <QStringList>

namespace DemoCatalog {

QVector<Branch> branches()
{
    return {
        {QStringLiteral("0001"), QStringLiteral("Matriz Centro")},
        {QStringLiteral("0002"), QStringLiteral("Filial Savassi")},
        {QStringLiteral("0003"), QStringLiteral("Filial Pampulha")},
        {QStringLiteral("0004"), QStringLiteral("Filial São Cristóvão")},
    };
}

QVector<Client> clients()
{
    // Business kinds and owners' names combine into plausible corporate names; the order of
    // the combination is fixed, so every run yields the same forty clients.
    const QStringList kinds = {
        QStringLiteral("Padaria"), QStringLiteral("Mercearia"), QStringLiteral("Restaurante"),
        QStringLiteral("Lanchonete"), QStringLiteral("Açougue"), QStringLiteral("Farmácia"),
        QStringLiteral("Papelaria"), QStringLiteral("Empório"),
    };
    const QStringList owners = {
        QStringLiteral("São José"), QStringLiteral("Boa Vista"), QStringLiteral("Irmãos Araújo"),
        QStringLiteral("Conceição"), QStringLiteral("Pão de Mel"),
    };
    const QStringList suffixes = {QStringLiteral("Ltda"), QStringLiteral("ME"), QStringLiteral("EIRELI")};
    QVector<Client> result;
    int n = 0;
    // A kind added at the end shifts the codes of all clients after the first owner's, while an
    // owner added at the end leaves the existing codes alone.
    for (const QString& owner : owners) {
        for (const QString& kind : kinds) {
            ++n;
            // n is already 1 for the first client, which therefore takes suffixes[1]: 000001 is
            // "Padaria São José ME", and 000003 wraps round to "Ltda".
            const QString name = QStringLiteral("%1 %2 %3").arg(kind, owner, suffixes[n % suffixes.size()]);
            result.append({QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')), name});
        }
    }
    return result;
}

} // namespace DemoCatalog
