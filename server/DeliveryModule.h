#pragma once

#include "RemoteModule.h"
#include "ThreadConnections.h"

#include "DataPacket.h"

#include <QVariantList>

/// The remote data module Pdx47200.rdmConsDelivery: the delivery orders of a branch, an
/// order's items and receipts, and the consumers of clients.
///
/// Every argument is checked before any query runs, and every value reaches the database as a
/// bound parameter; the list texts are parsed strictly and passed as one JSON array parameter.
class DeliveryModule : public RemoteModule {
public:
    explicit DeliveryModule(ThreadConnections& connections);

    QString name() const override;
    QStringList methods() const override;
    std::string call(const Wire::Rpc::Request& request) override;

private:
    TDataPacket getDelivery(const QStringList& params);
    TDataPacket getItens(const QStringList& params);
    TDataPacket getReceb(const QStringList& params);
    TDataPacket getConsumidor(const QStringList& params);

    /// Runs a statement and reads its columns into a packet with the given fields, in order.
    TDataPacket query(const QString& sql, const QVariantList& values, const QVector<TPacketField>& fields);
    TDataPacket read(QSqlDatabase& db, const QString& sql, const QVariantList& values, const QVector<TPacketField>& fields);
    /// The dialect's expression that reads a stored date and time as "YYYY-MM-DD HH:MM:SS[.mmm]".
    QString dateTimeText(const QString& column) const;
    /// The dialect's sub-select that yields the texts of a bound JSON array.
    QString listSource() const;

    ThreadConnections& m_connections;
    ServerDb::Dialect m_dialect;
};
