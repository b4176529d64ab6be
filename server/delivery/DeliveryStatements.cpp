#include "DeliveryStatements.h"

#include "contract/DeliveryContract.h"
#include "wire/ListText.h"

#include <QDate>
#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>

namespace {

namespace arg = DeliveryContract::argument;

// Each statement selects its columns in the order of the method's packet in the contract.
const QVector<TPacketField>& deliveryFields()
{
    static const QVector<TPacketField> fields = Contract::packetFields(DeliveryContract::getDelivery, Contract::AskedColumns::LeftOut);
    return fields;
}

const QVector<TPacketField>& deliveryFieldsWithValues()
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

QString branchArgument(const QString& value)
{
    if (value.isEmpty() || value.size() > arg::CdFilial.longest) {
        throw DeliveryArgumentError{QStringLiteral("CdFilial inválida (\"%1\"): informe o código da filial, de 1 a %2 caracteres.")
                                        .arg(shownArgument(value))
                                        .arg(arg::CdFilial.longest)};
    }
    return value;
}

QString orderArgument(const QString& value)
{
    if (value.isEmpty() || value.size() > arg::NrSeqVendaPV.longest) {
        throw DeliveryArgumentError{QStringLiteral("NrSeqVendaPV inválido (\"%1\"): informe o número do pedido, de 1 a %2 caracteres.")
                                        .arg(shownArgument(value))
                                        .arg(arg::NrSeqVendaPV.longest)};
    }
    return value;
}

/// One to three of the letters P, F and C, each at most once, in any order.
QStringList situationArgument(const QString& value)
{
    QStringList letters;
    bool ok = !value.isEmpty() && value.size() <= arg::Situacoes.longest;
    for (QChar c : value) {
        const QString letter(c);
        if (!ok || (c != QLatin1Char('P') && c != QLatin1Char('F') && c != QLatin1Char('C')) || letters.contains(letter)) {
            ok = false;
            break;
        }
        letters.append(letter);
    }
    if (!ok)
        throw DeliveryArgumentError{QStringLiteral("Situacoes inválida (\"%1\"): informe de uma a três das letras P, F e C, sem repetir.").arg(shownArgument(value))};
    return letters;
}

/// A list text of keys, each at most as long as the argument takes; the JSON array that the
/// statement binds as one parameter.
std::string listArgument(const Contract::Argument& argument, const QString& value, const QString& example)
{
    const QString name = Contract::text(argument.name);
    const int maxLength = argument.longest;
    const std::optional<QStringList> values = Wire::parseListText(value);
    if (!values) {
        throw DeliveryArgumentError{QStringLiteral("%1 malformada: cada valor entre aspas simples, uma aspa dentro dele dobrada, "
                                                   "separados por vírgula e sem espaços (ex.: %2).")
                                        .arg(name, example)};
    }
    QJsonArray array;
    for (const QString& v : *values) {
        if (v.size() > maxLength)
            throw DeliveryArgumentError{QStringLiteral("%1 tem um valor com mais de %2 caracteres (\"%3\").").arg(name).arg(maxLength).arg(shownArgument(v))};
        array.append(v);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

/// getDelivery's all-flags: "T" for all, empty for the list beside it.
bool allFlagOrEmpty(const Contract::Argument& argument, const QString& value, const QString& what)
{
    const QString name = Contract::text(argument.name);
    if (value == QLatin1String("T"))
        return true;
    if (value.isEmpty())
        return false;
    throw DeliveryArgumentError{QStringLiteral("%1 inválido (\"%2\"): use \"T\" para todos os %3 ou vazio para usar a lista.").arg(name, shownArgument(value), what)};
}

/// One end of a period: empty for an open end, else a day on the calendar as YYYY-MM-DD.
QDate periodArgument(const Contract::Argument& argument, const QString& value, const QString& which)
{
    const QString name = Contract::text(argument.name);
    if (value.isEmpty())
        return {};
    // Whole text only ($ would let a final line break through) and ASCII digits only.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    const QDate day = form.match(value).hasMatch() ? QDate::fromString(value, Qt::ISODate) : QDate();
    if (!day.isValid()) {
        throw DeliveryArgumentError{QStringLiteral("%1 inválida (\"%2\"): informe a data %3 do período como AAAA-MM-DD, "
                                                   "um dia que exista no calendário, ou deixe vazio.")
                                        .arg(name, shownArgument(value), which)};
    }
    return day;
}

/// Whether the call asks for each order's value: "S" or "N", "N" when left out.
bool valuesArgument(const QString& value)
{
    if (value == QLatin1String("S"))
        return true;
    if (value == QLatin1String("N"))
        return false;
    throw DeliveryArgumentError{QStringLiteral("ComValores inválido (\"%1\"): use \"S\" para trazer o valor de cada pedido ou \"N\" para não trazer.")
                                    .arg(shownArgument(value))};
}

std::string utf8(const QString& value)
{
    return value.toStdString();
}

} // namespace

QString shownArgument(const QString& value)
{
    return value.size() <= 24 ? value : value.left(24) + QStringLiteral("…");
}

DeliveryStatements::DeliveryStatements(ServerDb::Dialect dialect)
    : m_dialect(dialect)
{
}

std::string DeliveryStatements::dateTimeText(const char* column) const
{
    if (m_dialect == ServerDb::Dialect::PostgreSQL)
        return std::string("TO_CHAR(") + column + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
    return column;
}

std::string DeliveryStatements::timeBound() const
{
    if (m_dialect == ServerDb::Dialect::PostgreSQL)
        return "CAST(? AS timestamp)";
    return "?"; // SQLite keeps "YYYY-MM-DD HH:MM:SS[.mmm]", which sorts as text by its time
}

std::string DeliveryStatements::orderValue() const
{
    // As the items page totals them: each item's quantity times its unit value plus the
    // client's, a null as zero; an order without items is worth zero. One look-up of the
    // order's items per row, on the covering index IX_ITPREVENDA_VALOR, so the list still
    // leaves in the order shown as it is read. PostgreSQL sums the stored decimals exactly and
    // hands over a double.
    const char* sum = "SUM(COALESCE(I.QTPRODVENDPV, 0) * (COALESCE(I.VRUNITVENDPV, 0) + COALESCE(I.VRUNITCLIEPV, 0)))";
    const std::string total = m_dialect == ServerDb::Dialect::PostgreSQL ? std::string("CAST(") + sum + " AS double precision)" : sum;
    return ", COALESCE((SELECT " + total +
           " FROM ITPREVENDA I WHERE I.CDFILIAL = P.CDFILIAL AND I.NRSEQVENDAPV = P.NRSEQVENDAPV), 0) ";
}

const char* DeliveryStatements::listSource() const
{
    if (m_dialect == ServerDb::Dialect::PostgreSQL)
        return "SELECT json_array_elements_text(CAST(? AS json))";
    return "SELECT value FROM json_each(?)";
}

DeliveryQuery DeliveryStatements::getDelivery(const QStringList& params) const
{
    const QString branch = branchArgument(params[0]);
    const QStringList situations = situationArgument(params[1]);
    // With "T" the list beside it is ignored; it still has to be well-formed.
    std::string clients = listArgument(arg::ListaClientes, params[2], QStringLiteral("'000001','000002'"));
    const bool allClients = allFlagOrEmpty(arg::TodosClientes, params[3], QStringLiteral("clientes"));
    std::string consumers = listArgument(arg::ListaConsumidores, params[4], QStringLiteral("'000001-0001','000002-0003'"));
    const bool allConsumers = allFlagOrEmpty(arg::TodosConsumidores, params[5], QStringLiteral("consumidores"));
    // Both ends inclusive: the last day up to its last millisecond, whatever its times.
    const QDate from = periodArgument(arg::DataInicial, params.value(6), QStringLiteral("inicial"));
    const QDate to = periodArgument(arg::DataFinal, params.value(7), QStringLiteral("final"));
    const bool withValues = params.size() > 8 && valuesArgument(params[8]);
    if (from.isValid() && to.isValid() && from > to) {
        throw DeliveryArgumentError{QStringLiteral("Período inválido: a data inicial (%1) é posterior à data final (%2).")
                                        .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate))};
    }

    DeliveryQuery query;
    query.fields = withValues ? &deliveryFieldsWithValues() : &deliveryFields();
    query.streamed = true;
    query.sql = "SELECT P.IDSITUVENDPV, P.NRSEQVENDAPV, " + dateTimeText("P.DTVENDAPV") +
                ", P.CDLOJA, CL.NMRAZSOCCLIE, CO.NMCONSUMIDOR, "
                "OP.NMOPERADOR, P.DSOBSVENDAPV " +
                (withValues ? orderValue() : std::string()) +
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
    // A range on the list index's third column: the index reads the period's orders alone, in
    // the order shown. Stored times are wall-clock texts, so a day that the local zone begins
    // at 01:00 is bounded like any other.
    if (from.isValid()) {
        query.sql += " AND P.DTVENDAPV >= " + timeBound();
        query.values.push_back(utf8(from.toString(Qt::ISODate)));
    }
    // The last day's end is its last millisecond, the columns' precision, and not the next
    // day's start: 9999-12-31 has no next day to write.
    if (to.isValid()) {
        query.sql += " AND P.DTVENDAPV <= " + timeBound();
        query.values.push_back(utf8(to.toString(Qt::ISODate)) + " 23:59:59.999");
    }
    query.sql += " ORDER BY P.DTVENDAPV DESC, P.NRSEQVENDAPV DESC";
    return query;
}

DeliveryQuery DeliveryStatements::getItens(const QStringList& params) const
{
    const QString branch = branchArgument(params[0]);
    const QString order = orderArgument(params[1]);
    DeliveryQuery query;
    query.fields = &itemFields();
    query.sql = "SELECT I.NRSEQITPREV, PR.CDARVPROD, I.CDPRODUTO, PR.NMPRODUTO, "
                "I.QTPRODVENDPV, I.VRUNITVENDPV, I.VRUNITCLIEPV "
                "FROM ITPREVENDA I LEFT JOIN PRODUTO PR ON PR.CDPRODUTO = I.CDPRODUTO "
                "WHERE I.CDFILIAL = ? AND I.NRSEQVENDAPV = ? "
                "ORDER BY I.NRSEQITPREV";
    query.values = {utf8(branch), utf8(order)};
    return query;
}

DeliveryQuery DeliveryStatements::getReceb(const QStringList& params) const
{
    const QString branch = branchArgument(params[0]);
    const QString order = orderArgument(params[1]);
    DeliveryQuery query;
    query.fields = &receiptFields();
    query.sql = "SELECT M.NRSEQUMOVI2, M.IDTIPOMOVIVE2, " + dateTimeText("M.DTHRINCMOV2") +
                ", T.NMTIPORECE, M.VRMOVIVEND2 "
                "FROM MOVCAIXATMP M LEFT JOIN TIPORECE T ON T.CDTIPORECE = M.CDTIPORECE "
                "WHERE M.CDFILIAL = ? AND M.NRSEQVENDAPV = ? "
                "ORDER BY M.DTHRINCMOV2, M.NRSEQUMOVI2";
    query.values = {utf8(branch), utf8(order)};
    return query;
}

DeliveryQuery DeliveryStatements::getConsumidor(const QStringList& params) const
{
    std::string clients = listArgument(arg::ListaClientes, params[0], QStringLiteral("'000001','000002'"));
    bool allClients = false;
    if (params[1] == QLatin1String("T"))
        allClients = true;
    else if (params[1] != QLatin1String("N"))
        throw DeliveryArgumentError{QStringLiteral("TodosClientes inválido (\"%1\"): use \"T\" para todos os clientes ou \"N\" para usar a lista.").arg(shownArgument(params[1]))};

    DeliveryQuery query;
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
