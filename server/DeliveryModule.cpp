#include "DeliveryModule.h"

#include "contract/DeliveryContract.h"
#include "wire/ListText.h"
#include "Log.h"
#include "PacketWriter.h"
#include "RowPipeline.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <array>
#include <numeric>

using Wire::Rpc::Code;

namespace {

/// A bad argument: answered with -32602 and this message.
struct ArgError {
    QString message;
};

// Each statement selects its columns in the order of the method's packet in the contract.
const QVector<TPacketField>& deliveryFields()
{
    static const QVector<TPacketField> fields = Contract::packetFields(DeliveryContract::getDelivery);
    return fields;
}

const QVector<TPacketField>& itemFields()
{
    static const QVector<TPacketField> fields = Contract::packetFields(DeliveryContract::getItens);
    return fields;
}

const QVector<TPacketField>& receiptFields()
{
    static const QVector<TPacketField> fields = Contract::packetFields(DeliveryContract::getReceb);
    return fields;
}

const QVector<TPacketField>& consumerFields()
{
    static const QVector<TPacketField> fields = Contract::packetFields(DeliveryContract::getConsumidor);
    return fields;
}

/// A value as quoted in a message: short enough for a dialog.
QString shown(const QString& value)
{
    return value.size() <= 24 ? value : value.left(24) + QStringLiteral("…");
}

QString branchArgument(const QString& value)
{
    if (value.isEmpty() || value.size() > 4)
        throw ArgError{QStringLiteral("CdFilial inválida (\"%1\"): informe o código da filial, de 1 a 4 caracteres.").arg(shown(value))};
    return value;
}

QString orderArgument(const QString& value)
{
    if (value.isEmpty() || value.size() > 10)
        throw ArgError{QStringLiteral("NrSeqVendaPV inválido (\"%1\"): informe o número do pedido, de 1 a 10 caracteres.").arg(shown(value))};
    return value;
}

/// One to three of the letters P, F and C, each at most once, in any order.
QStringList situationArgument(const QString& value)
{
    QStringList letters;
    bool ok = !value.isEmpty() && value.size() <= 3;
    for (QChar c : value) {
        const QString letter(c);
        if (!ok || (c != QLatin1Char('P') && c != QLatin1Char('F') && c != QLatin1Char('C')) || letters.contains(letter)) {
            ok = false;
            break;
        }
        letters.append(letter);
    }
    if (!ok)
        throw ArgError{QStringLiteral("Situacoes inválida (\"%1\"): informe de uma a três das letras P, F e C, sem repetir.").arg(shown(value))};
    return letters;
}

/// A list text of keys, each at most maxLength characters; the JSON array that the statement
/// binds as one parameter.
std::string listArgument(const QString& name, const QString& value, int maxLength, const QString& example)
{
    const std::optional<QStringList> values = Wire::parseListText(value);
    if (!values) {
        throw ArgError{QStringLiteral("%1 malformada: cada valor entre aspas simples, uma aspa dentro dele dobrada, "
                                      "separados por vírgula e sem espaços (ex.: %2).")
                           .arg(name, example)};
    }
    QJsonArray array;
    for (const QString& v : *values) {
        if (v.size() > maxLength)
            throw ArgError{QStringLiteral("%1 tem um valor com mais de %2 caracteres (\"%3\").").arg(name).arg(maxLength).arg(shown(v))};
        array.append(v);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

/// getDelivery's all-flags: "T" for all, empty for the list beside it.
bool allFlagOrEmpty(const QString& name, const QString& value, const QString& what)
{
    if (value == QLatin1String("T"))
        return true;
    if (value.isEmpty())
        return false;
    throw ArgError{QStringLiteral("%1 inválido (\"%2\"): use \"T\" para todos os %3 ou vazio para usar a lista.").arg(name, shown(value), what)};
}

std::string utf8(const QString& value)
{
    return value.toStdString();
}

/// A consumer row kept for sorting: its five texts, or null.
struct ConsumerRow {
    std::array<std::string, 5> texts;
    std::array<bool, 5> nulls {};
};

class ConsumerRows : public DbRowSink, public DbRow {
public:
    std::vector<ConsumerRow> rows;
    const ConsumerRow* current = nullptr;

    void row(const DbRow& row) override
    {
        ConsumerRow kept;
        for (int c = 0; c < 5; ++c) {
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

/// The rows of a statement, written into the answer as they come; the answer hands each
/// full block over, so a long list leaves while the next rows are read.
struct StreamedRows : DbRowSink {
    PacketWriter& writer;
    AnswerSink& answer;
    StreamedRows(PacketWriter& w, AnswerSink& a) : writer(w), answer(a) {}
    void row(const DbRow& row) override
    {
        writer.row(row);
        answer.rowWritten();
    }
};

/// Room taken at once for an answer: a short call's whole answer, a long one's start.
constexpr size_t firstAnswerBlock = 4096;

/// Whether the request calls this method; compared as Latin-1, with no text made for it.
bool named(const Wire::Rpc::Request& request, const Contract::Method& method)
{
    return request.method == QLatin1StringView(method.name.data(), qsizetype(method.name.size()));
}

} // namespace

DeliveryModule::DeliveryModule(ThreadConnections& connections)
    : m_connections(connections)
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

void DeliveryModule::call(const Wire::Rpc::Request& request, AnswerSink& answer)
{
    std::string& out = answer.text();
    // An error replaces whatever the answer held, while none of it has gone out; after that
    // the answer can only be cut short.
    auto fail = [&](int code, const QString& message) {
        if (answer.started())
            throw AnswerCut(message.toStdString());
        out = Wire::Rpc::errorText(request.idText, code, message);
    };
    using Builder = Query (DeliveryModule::*)(const QStringList&) const;
    struct Method {
        const Contract::Method& contract;
        Builder builder;
    };
    static const Method table[] = {
        {DeliveryContract::getDelivery, &DeliveryModule::getDelivery},
        {DeliveryContract::getItens, &DeliveryModule::getItens},
        {DeliveryContract::getReceb, &DeliveryModule::getReceb},
        {DeliveryContract::getConsumidor, &DeliveryModule::getConsumidor},
    };
    const auto* method = std::find_if(std::begin(table), std::end(table),
                                      [&](const Method& m) { return named(request, m.contract); });
    if (method == std::end(table)) {
        return fail(Code::MethodNotFound, QStringLiteral("Método desconhecido: \"%1\". O módulo %2 atende %3.")
                                              .arg(shown(request.method), name(), methods().join(QStringLiteral(", "))));
    }
    if (!request.paramsProblem.isEmpty())
        return fail(Code::InvalidParams, request.paramsProblem);
    const QString methodName = Contract::text(method->contract.name);
    if (request.params.size() != method->contract.argumentCount()) {
        return fail(Code::InvalidParams, QStringLiteral("O método %1 espera %2 parâmetros (%3), mas recebeu %4.")
                                             .arg(methodName)
                                             .arg(method->contract.argumentCount())
                                             .arg(Contract::argumentList(method->contract))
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
        const Query query = (this->*(method->builder))(request.params);
        // The packet goes into the answer as it is read: no packet in memory, no second copy.
        // An order's items or receipts fit in the first block, so a short call grows it never.
        out.clear();
        out.reserve(firstAnswerBlock);
        out.append("{\"jsonrpc\":\"2.0\",\"id\":");
        out.append(request.idText);
        out.append(",\"result\":");
        this->answer(query, answer);
        out.push_back('}');
    } catch (const AnswerCut&) {
        throw;
    } catch (const ArgError& e) {
        fail(Code::InvalidParams, e.message);
    } catch (const DbFailure& e) {
        m_connections.discard();
        logLine(QStringLiteral("%1: falha no banco: %2").arg(methodName, e.detail()));
        fail(Code::ServerError, QStringLiteral("Não foi possível consultar o banco de dados do servidor. "
                                               "Tente novamente; se o erro continuar, avise o suporte."));
    } catch (const Wire::WireError& e) {
        logLine(QStringLiteral("%1: %2").arg(methodName, e.message()));
        fail(Code::ServerError, QStringLiteral("O servidor não conseguiu montar a resposta: %1").arg(e.message()));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("%1: %2").arg(methodName, QString::fromLocal8Bit(e.what())));
        fail(Code::ServerError, QStringLiteral("Falha interna do servidor em %1.").arg(methodName));
    }
}

std::string DeliveryModule::dateTimeText(const char* column) const
{
    if (m_dialect == ServerDb::Dialect::PostgreSQL)
        return std::string("TO_CHAR(") + column + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
    return column;
}

const char* DeliveryModule::listSource() const
{
    if (m_dialect == ServerDb::Dialect::PostgreSQL)
        return "SELECT json_array_elements_text(CAST(? AS json))";
    return "SELECT value FROM json_each(?)";
}

DeliveryModule::Query DeliveryModule::getDelivery(const QStringList& params) const
{
    const QString branch = branchArgument(params[0]);
    const QStringList situations = situationArgument(params[1]);
    // With "T" the list beside it is ignored; it still has to be well-formed.
    std::string clients = listArgument(QStringLiteral("ListaClientes"), params[2], 21, QStringLiteral("'000001','000002'"));
    const bool allClients = allFlagOrEmpty(QStringLiteral("TodosClientes"), params[3], QStringLiteral("clientes"));
    std::string consumers = listArgument(QStringLiteral("ListaConsumidores"), params[4], 42, QStringLiteral("'000001-0001','000002-0003'"));
    const bool allConsumers = allFlagOrEmpty(QStringLiteral("TodosConsumidores"), params[5], QStringLiteral("consumidores"));

    Query query;
    query.fields = &deliveryFields();
    query.streamed = true;
    query.sql = "SELECT P.IDSITUVENDPV, P.NRSEQVENDAPV, " + dateTimeText("P.DTVENDAPV") +
                ", P.CDLOJA, CL.NMRAZSOCCLIE, CO.NMCONSUMIDOR, "
                "OP.NMOPERADOR, P.DSOBSVENDAPV "
                "FROM PREVENDA P "
                "LEFT JOIN CLIENTE CL ON CL.CDCLIENTE = P.CDCLIENTE "
                "LEFT JOIN CONSUMIDOR CO ON CO.CDCLIENTE = P.CDCLIENTE AND CO.CDCONSUMIDOR = P.CDCONSUMIDOR "
                "LEFT JOIN OPERADOR OP ON OP.CDOPERADOR = P.CDOPERADOR "
                "WHERE P.CDFILIAL = ? AND P.IDDELIVERY = 'S' AND P.IDSITUVENDPV IN (?, ?, ?)";
    // Three places always, so that one prepared statement serves every set; a shorter set
    // repeats its first letter.
    query.values = {utf8(branch), utf8(situations.value(0)), utf8(situations.value(1, situations[0])),
                    utf8(situations.value(2, situations[0]))};
    if (!allClients) {
        query.sql += std::string(" AND P.CDCLIENTE IN (") + listSource() + ")";
        query.values.push_back(std::move(clients));
    }
    if (!allConsumers) {
        query.sql += std::string(" AND P.CDCLIENTE || '-' || P.CDCONSUMIDOR IN (") + listSource() + ")";
        query.values.push_back(std::move(consumers));
    }
    query.sql += " ORDER BY P.DTVENDAPV DESC, P.NRSEQVENDAPV DESC";
    return query;
}

DeliveryModule::Query DeliveryModule::getItens(const QStringList& params) const
{
    const QString branch = branchArgument(params[0]);
    const QString order = orderArgument(params[1]);
    Query query;
    query.fields = &itemFields();
    query.sql = "SELECT I.NRSEQITPREV, PR.CDARVPROD, I.CDPRODUTO, PR.NMPRODUTO, "
                "I.QTPRODVENDPV, I.VRUNITVENDPV, I.VRUNITCLIEPV "
                "FROM ITPREVENDA I LEFT JOIN PRODUTO PR ON PR.CDPRODUTO = I.CDPRODUTO "
                "WHERE I.CDFILIAL = ? AND I.NRSEQVENDAPV = ? "
                "ORDER BY I.NRSEQITPREV";
    query.values = {utf8(branch), utf8(order)};
    return query;
}

DeliveryModule::Query DeliveryModule::getReceb(const QStringList& params) const
{
    const QString branch = branchArgument(params[0]);
    const QString order = orderArgument(params[1]);
    Query query;
    query.fields = &receiptFields();
    query.sql = "SELECT M.NRSEQUMOVI2, M.IDTIPOMOVIVE2, " + dateTimeText("M.DTHRINCMOV2") +
                ", T.NMTIPORECE, M.VRMOVIVEND2 "
                "FROM MOVCAIXATMP M LEFT JOIN TIPORECE T ON T.CDTIPORECE = M.CDTIPORECE "
                "WHERE M.CDFILIAL = ? AND M.NRSEQVENDAPV = ? "
                "ORDER BY M.DTHRINCMOV2, M.NRSEQUMOVI2";
    query.values = {utf8(branch), utf8(order)};
    return query;
}

DeliveryModule::Query DeliveryModule::getConsumidor(const QStringList& params) const
{
    std::string clients = listArgument(QStringLiteral("ListaClientes"), params[0], 21, QStringLiteral("'000001','000002'"));
    bool allClients = false;
    if (params[1] == QLatin1String("T"))
        allClients = true;
    else if (params[1] != QLatin1String("N"))
        throw ArgError{QStringLiteral("TodosClientes inválido (\"%1\"): use \"T\" para todos os clientes ou \"N\" para usar a lista.").arg(shown(params[1]))};

    Query query;
    query.fields = &consumerFields();
    query.sortConsumers = true;
    query.sql = "SELECT 'N', CO.CDCLIENTE || '-' || CO.CDCONSUMIDOR, CL.NMRAZSOCCLIE, CO.CDCONSUMIDOR, CO.NMCONSUMIDOR "
                "FROM CONSUMIDOR CO JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE";
    if (!allClients) {
        query.sql += std::string(" WHERE CO.CDCLIENTE IN (") + listSource() + ")";
        query.values.push_back(std::move(clients));
    }
    return query;
}

void DeliveryModule::answer(const Query& query, AnswerSink& sink)
{
    std::string& out = sink.text();
    const size_t start = out.size();
    // A connection kept from an earlier call may have died with its server (a restarted
    // PostgreSQL); the statements only read, so one retry on a fresh connection is safe while
    // none of the answer has gone out. A busy or broken file gets no second try: that would
    // only double the wait.
    for (int attempt = 1;; ++attempt) {
        bool fresh = false;
        try {
            ServerDatabase& db = m_connections.get(&fresh);
            if (query.streamed) {
                // A long list: this thread reads, a second one writes the answer.
                PacketWriter writer(out, *query.fields);
                RowPipeline rows(*query.fields, [&](const DbRow& row) {
                    writer.row(row);
                    sink.rowWritten();
                });
                db.runStreamed(query.sql, query.values, rows);
                rows.finish();
                writer.finish();
                return;
            }
            if (!query.sortConsumers) {
                PacketWriter writer(out, *query.fields);
                StreamedRows rows{writer, sink};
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
                names.push_back(QString::fromStdString(row.texts[4]));
            QCollator collator{QLocale(QLocale::Portuguese, QLocale::Brazil)};
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<size_t> order(consumers.rows.size());
            std::iota(order.begin(), order.end(), size_t(0));
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                const int byName = collator.compare(names[a], names[b]);
                if (byName != 0)
                    return byName < 0;
                return QString::fromStdString(consumers.rows[a].texts[1]) < QString::fromStdString(consumers.rows[b].texts[1]);
            });
            PacketWriter writer(out, *query.fields);
            for (size_t k : order) {
                consumers.current = &consumers.rows[k];
                writer.row(consumers);
                sink.rowWritten();
            }
            writer.finish();
            return;
        } catch (const DbFailure& e) {
            if (fresh || attempt > 1 || !e.connectionLost() || sink.started())
                throw;
            m_connections.discard();
            out.resize(start);
        }
    }
}
