#include "DeliveryModule.h"

#include "DeliveryContract.h"
#include "ListText.h"
#include "Log.h"
#include "PacketCodec.h"

#include <QCollator>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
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
QString listArgument(const QString& name, const QString& value, int maxLength, const QString& example)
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
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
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

/// "YYYY-MM-DD HH:MM:SS" with an optional fraction, as both dialects' statements give it.
QDateTime storedDateTime(const QString& text)
{
    QString iso = text;
    if (iso.size() > 10 && iso[10] == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (dt.isValid() && dt.timeSpec() != Qt::LocalTime)
        return {}; // a stored offset has no place in the local-time columns
    return dt;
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

std::string DeliveryModule::call(const Wire::Rpc::Request& request)
{
    using Handler = TDataPacket (DeliveryModule::*)(const QStringList&);
    struct Method {
        const Contract::Method& contract;
        Handler handler;
    };
    static const Method table[] = {
        {DeliveryContract::getDelivery, &DeliveryModule::getDelivery},
        {DeliveryContract::getItens, &DeliveryModule::getItens},
        {DeliveryContract::getReceb, &DeliveryModule::getReceb},
        {DeliveryContract::getConsumidor, &DeliveryModule::getConsumidor},
    };
    const auto* method = std::find_if(std::begin(table), std::end(table),
                                      [&](const Method& m) { return request.method == Contract::text(m.contract.name); });
    if (method == std::end(table)) {
        return Wire::Rpc::errorText(request.idText, Code::MethodNotFound,
                                    QStringLiteral("Método desconhecido: \"%1\". O módulo %2 atende %3.")
                                        .arg(shown(request.method), name(), methods().join(QStringLiteral(", "))));
    }
    if (!request.paramsProblem.isEmpty())
        return Wire::Rpc::errorText(request.idText, Code::InvalidParams, request.paramsProblem);
    const QString methodName = Contract::text(method->contract.name);
    if (request.params.size() != method->contract.argumentCount()) {
        return Wire::Rpc::errorText(request.idText, Code::InvalidParams,
                                    QStringLiteral("O método %1 espera %2 parâmetros (%3), mas recebeu %4.")
                                        .arg(methodName)
                                        .arg(method->contract.argumentCount())
                                        .arg(Contract::argumentList(method->contract))
                                        .arg(request.params.size()));
    }
    try {
        const TDataPacket packet = (this->*(method->handler))(request.params);
        return Wire::Rpc::resultText(request.idText, Wire::encodePacket(packet));
    } catch (const ArgError& e) {
        return Wire::Rpc::errorText(request.idText, Code::InvalidParams, e.message);
    } catch (const DbFailure& e) {
        m_connections.discard();
        logLine(QStringLiteral("%1: falha no banco: %2").arg(methodName, e.detail()));
        return Wire::Rpc::errorText(request.idText, Code::ServerError,
                                    QStringLiteral("Não foi possível consultar o banco de dados do servidor. "
                                                   "Tente novamente; se o erro continuar, avise o suporte."));
    } catch (const Wire::WireError& e) {
        logLine(QStringLiteral("%1: %2").arg(methodName, e.message()));
        return Wire::Rpc::errorText(request.idText, Code::ServerError,
                                    QStringLiteral("O servidor não conseguiu montar a resposta: %1").arg(e.message()));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("%1: %2").arg(methodName, QString::fromLocal8Bit(e.what())));
        return Wire::Rpc::errorText(request.idText, Code::ServerError,
                                    QStringLiteral("Falha interna do servidor em %1.").arg(methodName));
    }
}

QString DeliveryModule::dateTimeText(const QString& column) const
{
    if (m_dialect == ServerDb::Dialect::PostgreSQL)
        return QStringLiteral("TO_CHAR(%1, 'YYYY-MM-DD HH24:MI:SS.MS')").arg(column);
    return column;
}

QString DeliveryModule::listSource() const
{
    if (m_dialect == ServerDb::Dialect::PostgreSQL)
        return QStringLiteral("SELECT json_array_elements_text(CAST(? AS json))");
    return QStringLiteral("SELECT value FROM json_each(?)");
}

TDataPacket DeliveryModule::getDelivery(const QStringList& params)
{
    const QString branch = branchArgument(params[0]);
    const QStringList situations = situationArgument(params[1]);
    // With "T" the list beside it is ignored; it still has to be well-formed.
    const QString clients = listArgument(QStringLiteral("ListaClientes"), params[2], 21, QStringLiteral("'000001','000002'"));
    const bool allClients = allFlagOrEmpty(QStringLiteral("TodosClientes"), params[3], QStringLiteral("clientes"));
    const QString consumers = listArgument(QStringLiteral("ListaConsumidores"), params[4], 42, QStringLiteral("'000001-0001','000002-0003'"));
    const bool allConsumers = allFlagOrEmpty(QStringLiteral("TodosConsumidores"), params[5], QStringLiteral("consumidores"));

    QString sql = QStringLiteral(
                      "SELECT P.IDSITUVENDPV, P.NRSEQVENDAPV, %1, P.CDLOJA, CL.NMRAZSOCCLIE, CO.NMCONSUMIDOR, "
                      "OP.NMOPERADOR, P.DSOBSVENDAPV "
                      "FROM PREVENDA P "
                      "LEFT JOIN CLIENTE CL ON CL.CDCLIENTE = P.CDCLIENTE "
                      "LEFT JOIN CONSUMIDOR CO ON CO.CDCLIENTE = P.CDCLIENTE AND CO.CDCONSUMIDOR = P.CDCONSUMIDOR "
                      "LEFT JOIN OPERADOR OP ON OP.CDOPERADOR = P.CDOPERADOR "
                      "WHERE P.CDFILIAL = ? AND P.IDDELIVERY = 'S' AND P.IDSITUVENDPV IN (?, ?, ?)")
                      .arg(dateTimeText(QStringLiteral("P.DTVENDAPV")));
    // Three places always; a shorter set repeats its first letter.
    QVariantList values = {branch, situations.value(0), situations.value(1, situations[0]), situations.value(2, situations[0])};
    if (!allClients) {
        sql += QStringLiteral(" AND P.CDCLIENTE IN (%1)").arg(listSource());
        values.append(clients);
    }
    if (!allConsumers) {
        sql += QStringLiteral(" AND P.CDCLIENTE || '-' || P.CDCONSUMIDOR IN (%1)").arg(listSource());
        values.append(consumers);
    }
    sql += QStringLiteral(" ORDER BY P.DTVENDAPV DESC, P.NRSEQVENDAPV DESC");
    return query(sql, values, deliveryFields());
}

TDataPacket DeliveryModule::getItens(const QStringList& params)
{
    const QString branch = branchArgument(params[0]);
    const QString order = orderArgument(params[1]);
    return query(QStringLiteral("SELECT I.NRSEQITPREV, PR.CDARVPROD, I.CDPRODUTO, PR.NMPRODUTO, "
                                "I.QTPRODVENDPV, I.VRUNITVENDPV, I.VRUNITCLIEPV "
                                "FROM ITPREVENDA I LEFT JOIN PRODUTO PR ON PR.CDPRODUTO = I.CDPRODUTO "
                                "WHERE I.CDFILIAL = ? AND I.NRSEQVENDAPV = ? "
                                "ORDER BY I.NRSEQITPREV"),
                 {branch, order}, itemFields());
}

TDataPacket DeliveryModule::getReceb(const QStringList& params)
{
    const QString branch = branchArgument(params[0]);
    const QString order = orderArgument(params[1]);
    return query(QStringLiteral("SELECT M.NRSEQUMOVI2, M.IDTIPOMOVIVE2, %1, T.NMTIPORECE, M.VRMOVIVEND2 "
                                "FROM MOVCAIXATMP M LEFT JOIN TIPORECE T ON T.CDTIPORECE = M.CDTIPORECE "
                                "WHERE M.CDFILIAL = ? AND M.NRSEQVENDAPV = ? "
                                "ORDER BY M.DTHRINCMOV2, M.NRSEQUMOVI2")
                     .arg(dateTimeText(QStringLiteral("M.DTHRINCMOV2"))),
                 {branch, order}, receiptFields());
}

TDataPacket DeliveryModule::getConsumidor(const QStringList& params)
{
    const QString clients = listArgument(QStringLiteral("ListaClientes"), params[0], 21, QStringLiteral("'000001','000002'"));
    bool allClients = false;
    if (params[1] == QLatin1String("T"))
        allClients = true;
    else if (params[1] != QLatin1String("N"))
        throw ArgError{QStringLiteral("TodosClientes inválido (\"%1\"): use \"T\" para todos os clientes ou \"N\" para usar a lista.").arg(shown(params[1]))};

    QString sql = QStringLiteral("SELECT 'N', CO.CDCLIENTE || '-' || CO.CDCONSUMIDOR, CL.NMRAZSOCCLIE, CO.CDCONSUMIDOR, CO.NMCONSUMIDOR "
                                 "FROM CONSUMIDOR CO JOIN CLIENTE CL ON CL.CDCLIENTE = CO.CDCLIENTE");
    QVariantList values;
    if (!allClients) {
        sql += QStringLiteral(" WHERE CO.CDCLIENTE IN (%1)").arg(listSource());
        values.append(clients);
    }
    TDataPacket unordered = query(sql, values, consumerFields());

    // By name as a Brazilian reader sorts (accents beside their letters), then by key, the same
    // on every database whatever its collation.
    QCollator collator{QLocale(QLocale::Portuguese, QLocale::Brazil)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const int columns = unordered.columnCount();
    std::vector<int> order(size_t(unordered.rowCount()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int byName = collator.compare(unordered.value(a, 4).toString(), unordered.value(b, 4).toString());
        if (byName != 0)
            return byName < 0;
        return unordered.value(a, 1).toString() < unordered.value(b, 1).toString();
    });
    TDataPacket sorted;
    sorted.fields = unordered.fields;
    sorted.values.reserve(unordered.values.size());
    for (int row : order) {
        for (int c = 0; c < columns; ++c)
            sorted.values.push_back(std::move(unordered.values[size_t(row) * size_t(columns) + size_t(c)]));
    }
    return sorted;
}

TDataPacket DeliveryModule::query(const QString& sql, const QVariantList& values, const QVector<TPacketField>& fields)
{
    // A connection kept from an earlier call may have died with its server (a restarted
    // PostgreSQL); the statements only read, so one retry on a fresh connection is safe.
    for (int attempt = 1;; ++attempt) {
        bool fresh = false;
        try {
            QSqlDatabase db = m_connections.get(&fresh);
            return read(db, sql, values, fields);
        } catch (const DbFailure&) {
            if (fresh || attempt > 1)
                throw;
            m_connections.discard();
        }
    }
}

TDataPacket DeliveryModule::read(QSqlDatabase& db, const QString& sql, const QVariantList& values, const QVector<TPacketField>& fields)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!q.prepare(sql))
        throw DbFailure(q.lastError().text());
    for (int k = 0; k < values.size(); ++k)
        q.bindValue(k, values[k]);
    if (!q.exec())
        throw DbFailure(q.lastError().text());

    TDataPacket packet;
    packet.fields = fields;
    const int columns = int(fields.size());
    while (q.next()) {
        for (int c = 0; c < columns; ++c) {
            QVariant v = q.value(c);
            if (v.isNull()) {
                packet.values.emplace_back();
                continue;
            }
            switch (fields[c].type) {
            case TFieldType::String:
                packet.values.emplace_back(v.toString());
                break;
            case TFieldType::Float: {
                bool ok = false;
                const double d = v.toDouble(&ok);
                if (!ok)
                    throw DbFailure(QStringLiteral("valor não numérico em %1").arg(fields[c].name));
                packet.values.emplace_back(d);
                break;
            }
            case TFieldType::Integer:
                packet.values.emplace_back(v.toLongLong());
                break;
            case TFieldType::DateTime: {
                const QDateTime dt = v.metaType().id() == QMetaType::QDateTime ? v.toDateTime() : storedDateTime(v.toString());
                if (!dt.isValid())
                    throw DbFailure(QStringLiteral("data e hora inválida em %1: \"%2\"").arg(fields[c].name, v.toString()));
                packet.values.emplace_back(dt);
                break;
            }
            }
        }
    }
    if (q.lastError().isValid())
        throw DbFailure(q.lastError().text());
    return packet;
}
