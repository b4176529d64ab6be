#include "DeliveryModule.h"

#include "contract/DeliveryContract.h"
#include "CallContext.h"
#include "Log.h"
#include "PacketRows.h"
#include "PostgresPipelines.h"
#include "RowPipeline.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <exception>
#include <numeric>
#include <optional>
#include <utility>

using Wire::Rpc::Code;

namespace {

// getConsumidor's packet, as the contract gives it: its rows are kept whole for sorting, by
// name and then by key.
constexpr size_t consumerColumns = DeliveryContract::getConsumidor.columns.size();
constexpr int consumerName = Contract::columnIndex(DeliveryContract::getConsumidor, "NMCONSUMIDOR");
constexpr int consumerKey = Contract::columnIndex(DeliveryContract::getConsumidor, "CHAVE");
static_assert(consumerName >= 0 && consumerKey >= 0, "getConsumidor's rows sort by name, then by key");

/// A consumer row kept for sorting: its texts, or null.
struct ConsumerRow {
    std::array<std::string, consumerColumns> texts;
    std::array<bool, consumerColumns> nulls {};
};

class ConsumerRows : public DbRowSink, public DbRow {
public:
    std::vector<ConsumerRow> rows;
    const ConsumerRow* current = nullptr;

    void row(const DbRow& row) override
    {
        ConsumerRow kept;
        for (int c = 0; c < int(consumerColumns); ++c) {
            kept.nulls[size_t(c)] = row.isNull(c);
            if (!kept.nulls[size_t(c)])
                kept.texts[size_t(c)] = std::string(row.text(c));
        }
        rows.push_back(std::move(kept));
    }

    // Read back as a row of the packet writer.
    bool isNull(int column) const override { return current->nulls[size_t(column)]; }
    std::string_view text(int column) const override { return current->texts[size_t(column)]; }
    bool number(int, double*) const override { return false; }
};

/// Room taken at once for an answer: a short call's whole answer, a long one's start.
constexpr size_t firstAnswerBlock = 4096;

/// Whether the request calls this method; compared as Latin-1, with no text made for it.
bool named(const Wire::Rpc::Request& request, const Contract::Method& method)
{
    return request.method == QLatin1StringView(method.name.data(), qsizetype(method.name.size()));
}

} // namespace

DeliveryModule::DeliveryModule(DatabaseConnections& connections, PostgresPipelines* pipelines)
    : m_connections(connections)
    , m_pipelines(pipelines)
    , m_statements(connections.config().dialect)
    , m_dialect(connections.config().dialect)
{
}

QString DeliveryModule::name() const
{
    return Contract::text(DeliveryContract::module.name);
}

QStringList DeliveryModule::methods() const
{
    return Contract::methodNames(DeliveryContract::module);
}

bool DeliveryModule::isShort(const Wire::Rpc::Request& request) const
{
    return m_dialect == ServerDb::Dialect::SQLite && (named(request, DeliveryContract::getItens) || named(request, DeliveryContract::getReceb));
}

namespace {

using Builder = DeliveryQuery (DeliveryStatements::*)(const QStringList&) const;
struct Method {
    const Contract::Method& contract;
    Builder builder;
};

const Method* methodOf(const Wire::Rpc::Request& request)
{
    static const Method table[] = {
        {DeliveryContract::getDelivery, &DeliveryStatements::getDelivery},
        {DeliveryContract::getItens, &DeliveryStatements::getItens},
        {DeliveryContract::getReceb, &DeliveryStatements::getReceb},
        {DeliveryContract::getConsumidor, &DeliveryStatements::getConsumidor},
    };
    const auto* method = std::find_if(std::begin(table), std::end(table), [&](const Method& m) { return named(request, m.contract); });
    return method == std::end(table) ? nullptr : method;
}

const char* kindOf(const DbFailure& failure)
{
    switch (failure.kind()) {
    case DbFailure::Kind::Unavailable: return "database_down";
    case DbFailure::Kind::PoolFull: return "pool_full";
    case DbFailure::Kind::TimedOut: return "statement_timeout";
    case DbFailure::Kind::Other: break;
    }
    return "database_error";
}

/// The error code and message of a call that failed with what was thrown; logged when the
/// cause is the server's. The kind of failure is noted for the metrics.
std::pair<int, QString> failureOf(const QString& methodName, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AnswerTooLong& e) {
        CallContext::noteFailure("batch_overflow");
        return {Code::ServerError, QString::fromUtf8(e.what())};
    } catch (const DeliveryArgumentError& e) {
        return {Code::InvalidParams, e.message};
    } catch (const DbFailure& e) {
        CallContext::noteFailure(kindOf(e));
        logLine(QStringLiteral("%1: falha no banco: %2").arg(methodName, e.detail()));
        return {Code::ServerError, !e.userMessage().isEmpty() ? e.userMessage()
                                                              : QStringLiteral("Não foi possível consultar o banco de dados do servidor. "
                                                                               "Tente novamente; se o erro continuar, avise o suporte.")};
    } catch (const Wire::WireError& e) {
        CallContext::noteFailure("internal");
        logLine(QStringLiteral("%1: %2").arg(methodName, e.message()));
        return {Code::ServerError, QStringLiteral("O servidor não conseguiu montar a resposta: %1").arg(e.message())};
    } catch (const std::exception& e) {
        CallContext::noteFailure("internal");
        logLine(QStringLiteral("%1: %2").arg(methodName, QString::fromLocal8Bit(e.what())));
        return {Code::ServerError, QStringLiteral("Falha interna do servidor em %1.").arg(methodName)};
    }
}

std::string failureText(const std::string& idText, const QString& methodName, std::exception_ptr failure)
{
    const auto [code, message] = failureOf(methodName, std::move(failure));
    return Wire::Rpc::errorText(idText, code, message);
}

/// A call whose statement runs in a pipeline: its answer is written from the rows once they
/// are in, on the pipeline's thread.
class PipelinedCall : public QueuedStatement {
public:
    PipelinedCall(DeliveryQuery query, std::string idText, QString methodName, RemoteModule::Answered answered)
        : QueuedStatement(std::move(query.sql), std::move(query.values))
        , m_fields(*query.fields)
        , m_idText(std::move(idText))
        , m_methodName(std::move(methodName))
        , m_answered(std::move(answered))
        , m_context(CallContext::current() ? CallContext::current()->shared_from_this() : nullptr)
    {
    }

    void answer(const DbRows& rows) override
    {
        const CallContext::Scope scope(inForce());
        std::string out;
        try {
            out.reserve(firstAnswerBlock);
            Wire::Rpc::appendResultStart(out, m_idText);
            Wire::PacketWriter writer(out, m_fields);
            PacketRows packetRows(writer);
            rows.each(packetRows);
            writer.finish();
            Wire::Rpc::appendResultEnd(out);
        } catch (...) {
            out = failureText(m_idText, m_methodName, std::current_exception());
        }
        m_answered(std::move(out));
    }

    void fail(const DbFailure& failure) override
    {
        const CallContext::Scope scope(inForce());
        m_answered(failureText(m_idText, m_methodName, std::make_exception_ptr(failure)));
    }

private:
    /// The call's context, with the time since it was queued counted as the database's: the
    /// statement waits in its pipeline only for the database.
    CallContext* inForce() const
    {
        if (m_context)
            m_context->addDatabaseTime(std::chrono::steady_clock::now() - m_queuedAt);
        return m_context.get();
    }

    const QVector<TPacketField>& m_fields;
    const std::string m_idText;
    const QString m_methodName;
    const RemoteModule::Answered m_answered;
    const std::shared_ptr<CallContext> m_context;
    const std::chrono::steady_clock::time_point m_queuedAt = std::chrono::steady_clock::now();
};

/// Adds the time a lease held its connection to the call's database time.
class DatabaseTime {
public:
    ~DatabaseTime()
    {
        if (CallContext* context = CallContext::current())
            context->addDatabaseTime(std::chrono::steady_clock::now() - m_began);
    }

private:
    const std::chrono::steady_clock::time_point m_began = std::chrono::steady_clock::now();
};

} // namespace

std::optional<DeliveryQuery> DeliveryModule::queryOf(const Wire::Rpc::Request& request, std::string* error) const
{
    auto fail = [&](int code, const QString& message) {
        *error = Wire::Rpc::errorText(request.idText, code, message);
        return std::nullopt;
    };
    const Method* method = methodOf(request);
    if (!method) {
        return fail(Code::MethodNotFound, QStringLiteral("Método desconhecido: \"%1\". O módulo %2 atende %3.")
                                              .arg(shownArgument(request.method), name(), methods().join(QStringLiteral(", "))));
    }
    if (!request.paramsProblem.isEmpty())
        return fail(Code::InvalidParams, request.paramsProblem);
    const QString methodName = Contract::text(method->contract.name);
    if (!method->contract.takes(request.params.size())) {
        const Contract::Method& contract = method->contract;
        QStringList counts;
        for (int count : Contract::acceptedCounts(contract))
            counts.append(QString::number(count));
        const QString last = counts.takeLast();
        const QString expected = counts.isEmpty() ? last : QStringLiteral("%1 ou %2").arg(counts.join(QStringLiteral(", ")), last);
        return fail(Code::InvalidParams, QStringLiteral("O método %1 espera %2 parâmetros (%3), mas recebeu %4.")
                                             .arg(methodName, expected, Contract::argumentList(contract))
                                             .arg(request.params.size()));
    }
    // No database stores a NUL inside a text, and each engine would treat one differently
    // (PostgreSQL refuses it, SQLite cuts the text there): it is a bad argument everywhere.
    for (int k = 0; k < request.params.size(); ++k) {
        if (request.params[k].contains(QChar(0))) {
            return fail(Code::InvalidParams, QStringLiteral("O parâmetro nº %1 de %2 contém o caractere nulo (NUL), que nenhum argumento aceita.")
                                                 .arg(k + 1)
                                                 .arg(methodName));
        }
    }
    try {
        return (m_statements.*(method->builder))(request.params);
    } catch (...) {
        *error = failureText(request.idText, methodName, std::current_exception());
        return std::nullopt;
    }
}

void DeliveryModule::call(const Wire::Rpc::Request& request, AnswerSink& answer)
{
    std::string& out = answer.text();
    std::string refused;
    const std::optional<DeliveryQuery> query = queryOf(request, &refused);
    if (!query) {
        out = std::move(refused);
        return;
    }
    try {
        // The packet goes into the answer as it is read: no packet in memory, no second copy.
        // An order's items or receipts fit in the first block, so a short call grows it never;
        // a long list leaves in blocks while it is read (AnswerSink).
        out.clear();
        out.reserve(firstAnswerBlock);
        Wire::Rpc::appendResultStart(out, request.idText);
        this->answer(*query, answer);
        Wire::Rpc::appendResultEnd(out);
    } catch (const AnswerCut&) {
        throw;
    } catch (...) {
        // An error replaces whatever the answer held, while none of it has gone out; after
        // that the answer can only be cut short.
        const auto [code, message] = failureOf(Contract::text(methodOf(request)->contract.name), std::current_exception());
        if (answer.started())
            throw AnswerCut(message.toStdString());
        out = Wire::Rpc::errorText(request.idText, code, message);
    }
}

bool DeliveryModule::isQueued(const Wire::Rpc::Request& request) const
{
    return m_pipelines && (named(request, DeliveryContract::getItens) || named(request, DeliveryContract::getReceb));
}

void DeliveryModule::queue(const Wire::Rpc::Request& request, Answered answered)
{
    std::string refused;
    std::optional<DeliveryQuery> query = queryOf(request, &refused);
    if (!query)
        return answered(std::move(refused));
    m_pipelines->run(std::make_unique<PipelinedCall>(std::move(*query), request.idText, Contract::text(methodOf(request)->contract.name),
                                                     std::move(answered)));
}

void DeliveryModule::answer(const DeliveryQuery& query, AnswerSink& sink)
{
    std::string& out = sink.text();
    const size_t start = out.size();
    // A connection kept from an earlier call may have died with its server (a restarted
    // PostgreSQL), and after a restart every kept one has: the statements only read, so the
    // call goes on to the next connection while none of the answer has gone out, until one
    // opened for it fails too (then the database does). A busy or broken file gets no second
    // try: that would only double the wait.
    for (;;) {
        DatabaseConnections::Lease lease(m_connections);
        const DatabaseTime timed;
        try {
            ServerDatabase& db = lease.db();
            // A client that hangs up (the screen's Cancelar) stops the statement where it is;
            // the connection stays good for the next call.
            struct Cleared {
                ServerDatabase& db;
                ~Cleared() { db.clearInterrupt(); }
            } cleared{db};
            const AnswerSink::Interruptible interruptible(sink, [&db] { db.interrupt(); });
            if (query.streamed) {
                // A long list: this thread reads the rows, a second one writes them into the
                // answer, which hands each full block over while the next rows are read.
                Wire::PacketWriter writer(out, *query.fields);
                PacketRows packetRows(writer);
                RowPipeline rows(*query.fields, [&](const DbRow& row) {
                    packetRows.row(row);
                    sink.rowWritten();
                });
                db.runStreamed(query.sql, query.values, rows);
                rows.finish();
                writer.finish();
                return;
            }
            if (!query.sortConsumers) {
                Wire::PacketWriter writer(out, *query.fields);
                PacketRows rows(writer);
                db.run(query.sql, query.values, rows);
                writer.finish();
                return;
            }
            ConsumerRows consumers;
            db.run(query.sql, query.values, consumers);
            // By name as a Brazilian reader sorts (accents beside their letters), then by
            // key, the same on every database whatever its collation.
            std::vector<QString> names;
            names.reserve(consumers.rows.size());
            for (const ConsumerRow& row : consumers.rows)
                names.push_back(QString::fromStdString(row.texts[size_t(consumerName)]));
            QCollator collator{QLocale(QLocale::Portuguese, QLocale::Brazil)};
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<size_t> order(consumers.rows.size());
            std::iota(order.begin(), order.end(), size_t(0));
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                const int byName = collator.compare(names[a], names[b]);
                if (byName != 0)
                    return byName < 0;
                return QString::fromStdString(consumers.rows[a].texts[size_t(consumerKey)]) < QString::fromStdString(consumers.rows[b].texts[size_t(consumerKey)]);
            });
            Wire::PacketWriter writer(out, *query.fields);
            PacketRows rows(writer);
            for (size_t k : order) {
                consumers.current = &consumers.rows[k];
                rows.row(consumers);
                sink.rowWritten();
            }
            writer.finish();
            return;
        } catch (const DbFailure& e) {
            // Interrupted for a client that is gone: nothing is wrong with the connection.
            if (sink.cancelled())
                throw AnswerCut("o cliente desistiu da consulta");
            lease.setBroken();
            if (lease.fresh() || !e.connectionLost() || sink.started())
                throw;
            out.resize(start);
        }
    }
}
