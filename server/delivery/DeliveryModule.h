#pragma once

#include "DeliveryStatements.h"
#include "RemoteModule.h"
#include "DatabaseConnections.h"

#include "DataPacket.h"

#include <optional>
#include <string>
#include <vector>

class PostgresPipelines;

/// The remote data module Pdx47200.rdmConsDelivery: the delivery orders of a branch, an
/// order's items and receipts, and the consumers of clients.
///
/// Every argument is checked before any query runs (DeliveryStatements). The answer is written
/// straight from the rows as the database gives them.
class DeliveryModule : public RemoteModule {
public:
    /// pipelines: where getItens and getReceb go on PostgreSQL (queue); none: they run as calls.
    explicit DeliveryModule(DatabaseConnections& connections, PostgresPipelines* pipelines = nullptr);

    QString name() const override;
    QStringList methods() const override;
    void call(const Wire::Rpc::Request& request, AnswerSink& answer) override;
    /// getItens and getReceb on SQLite: one order's rows, read inside this process. The lists
    /// grow with the database, and PostgreSQL answers over a socket, so those go to a worker.
    bool isShort(const Wire::Rpc::Request& request) const override;
    /// getItens and getReceb on PostgreSQL, given pipelines.
    bool isQueued(const Wire::Rpc::Request& request) const override;
    void queue(const Wire::Rpc::Request& request, Answered answered) override;

private:
    /// The query a request asks for; none, with its error answer, when the request is refused.
    std::optional<DeliveryQuery> queryOf(const Wire::Rpc::Request& request, std::string* error) const;
    /// Runs the query and appends its packet to the answer, row by row.
    void answer(const DeliveryQuery& query, AnswerSink& sink);

    DatabaseConnections& m_connections;
    PostgresPipelines* m_pipelines;
    DeliveryStatements m_statements;
    ServerDb::Dialect m_dialect;
};
