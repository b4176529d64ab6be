#pragma once

#include <QString>
#include <QVector>

/// The fixed part of the demo data that the server database and the local database share:
/// branches (FILIAL) and clients (CLIENTE) with the same codes on both sides.
namespace DemoCatalog {

struct Branch {
    QString code; // FILIAL.CDFILIAL, four digits: "0001", "0002", ...
    QString name; // FILIAL.NMFILIAL, at most 30 characters
};

struct Client {
    QString code; // CLIENTE.CDCLIENTE, six digits: "000001", ...
    QString name; // CLIENTE.NMRAZSOCCLIE, at most 50 characters
};

/// The demo branches, "0001" first.
QVector<Branch> branches();

/// The demo clients, "000001" first; the same list every time.
QVector<Client> clients();

} // namespace DemoCatalog
