#pragma once

#include "RemoteModule.h"
#include "ThreadConnections.h"

#include "DataPacket.h"

#include <string>
#include <vector>

/// The remote data module Pdx47200.rdmConsDelivery: the delivery orders of a branch, an
/// order's items and receipts, and the consumers of clients.
///
/// Every argument is checked before any query runs, and every value reaches the database as a
/// parameter of its own protocol; the list texts are parsed strictly and passed as one JSON
/// array parameter. The answer is written straight from the rows as the database gives them.
class DeliveryModule : public RemoteModule {
public:
    explicit DeliveryModule(ThreadConnections& connections);

    QString name() const override;
    QStringList methods() const override;
    void call(const Wire::Rpc::Request& request, AnswerSink& answer) override;
    /// getItens and getReceb on SQLite: one order's rows, read inside this process. The lists
    /// grow with the database, and PostgreSQL answers over a socket, so those go to a worker.
    bool isShort(const Wire::Rpc::Request& request) const override;

private:
    /// A statement to run: its text with "?" placeholders, its values, the packet's columns.
    struct Query {
        std::string sql;
        std::vector<std::string> values;
        const QVector<TPacketField>* fields = nullptr;
        bool sortConsumers = false; // getConsumidor's rows are put in order after reading
        bool streamed = false; // a list that grows with the database: its rows go out as they come
    };

    Query getDelivery(const QStringList& params) const;
    Query getItens(const QStringList& params) const;
    Query getReceb(const QStringList& params) const;
    Query getConsumidor(const QStringList& params) const;

    /// Runs the query and appends its packet to the answer, row by row.
    void answer(const Query& query, AnswerSink& out);
    /// The dialect's expression that reads a stored date and time as "YYYY-MM-DD HH:MM:SS[.mmm]".
    std::string dateTimeText(const char* column) const;
    /// The dialect's sub-select that yields the texts of a bound JSON array.
    const char* listSource() const;

    ThreadConnections& m_connections;
    ServerDb::Dialect m_dialect;
};
