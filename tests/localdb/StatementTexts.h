/*
 * Keeps the SQL of two look-up queries as line lists, one list per dialect, and builds
 * ready-to-open query objects from them. Each make function fills all four dialect texts, then
 * adds the parameter and the fields the statement returns. In both queries a null parameter means
 * no filter. column() reads back the result once the caller has set the parameter and opened the
 * query.
 */
#pragma once

// The two local queries of the delivery screen, as the screen's branch look-up and the filter
// dialog's client picker declare them: every line as written, trailing blanks included.

#include "Adoibquery.h"

#include <QStringList>

#include <memory>

namespace StatementTexts {

inline QStringList pesqFilialSQL()
{
    // With a null parameter NVL yields the row's own CDFILIAL, so the comparison holds for each
    // row that has a code; with '0003' only that branch remains.
    return {"SELECT ", "   CDFILIAL, NMFILIAL", "FROM", "   FILIAL", "WHERE", "   CDFILIAL = NVL(:P_CDFILIAL,CDFILIAL)"};
}
inline QStringList pesqFilialOracle() { return pesqFilialSQL(); }
inline QStringList pesqFilialMSSQL()
{
    // ISNULL is SQL Server's two-argument counterpart of NVL.
    return {"SELECT ", "   CDFILIAL, NMFILIAL", "FROM", "   FILIAL", "WHERE", "   CDFILIAL = ISNULL(:P_CDFILIAL,CDFILIAL)"};
}
inline QStringList pesqFilialIB()
{
    // The parameter is passed once, in FROM, under an alias of the same name; WHERE then reads the
    // column P_CDFILIAL.PARAM and not the parameter itself.
    return {"SELECT ", "   CDFILIAL, NMFILIAL", "FROM", "   FILIAL, PARAM(:P_CDFILIAL) P_CDFILIAL", "WHERE",
            "   CDFILIAL = NVLSTR(P_CDFILIAL.PARAM,CDFILIAL)", " "};
}

inline QStringList clienteSQL()
{
    // INSTR looks for the row's code inside the parameter, so one value can name several clients:
    // 'A1,B2' finds both A1 and B2.
    return {"SELECT", "   CDCLIENTE,", "   NMRAZSOCCLIE", "FROM", "   CLIENTE", "WHERE",
            "   (CDCLIENTE = NVL(:P_CDCLIENTE, CDCLIENTE) OR", "     INSTR(:P_CDCLIENTE, CDCLIENTE) <> 0)"};
}
inline QStringList clienteOracle()
{
    return {"SELECT", "   CDCLIENTE,", "   NMRAZSOCCLIE", "FROM", "   CLIENTE", "WHERE", "   (",
            "     CDCLIENTE = NVL(:P_CDCLIENTE, CDCLIENTE) OR", "     INSTR(:P_CDCLIENTE, CDCLIENTE) <> 0 ", "   )"};
}
inline QStringList clienteMSSQL()
{
    // CHARINDEX takes the sought text first, the reverse of INSTR, hence the swapped arguments.
    return {"SELECT", "   CDCLIENTE,", "   NMRAZSOCCLIE", "FROM", "   CLIENTE", "WHERE", "   (",
            "     CDCLIENTE = ISNULL(:P_CDCLIENTE, CDCLIENTE) OR", "     CHARINDEX(CDCLIENTE, :P_CDCLIENTE) <> 0 ", "   )"};
}
inline QStringList clienteIB()
{
    // WHERE uses the value twice, through the alias, while the parameter marker appears once.
    return {"SELECT", "   CDCLIENTE,", "   NMRAZSOCCLIE", "FROM", "   CLIENTE, PARAM(:P_CDCLIENTE) P_CDCLIENTE", "WHERE", "   (",
            "     CDCLIENTE = NVLSTR(P_CDCLIENTE.PARAM, CDCLIENTE) OR", "     INSTR(P_CDCLIENTE.PARAM, CDCLIENTE) <> 0", "   )",
            " ", " "};
}

/// qryPesqFilial: parameter P_CDFILIAL, fields CDFILIAL (4) and NMFILIAL (30).
inline std::unique_ptr<TADOIBQuery> makePesqFilial()
{
    auto query = std::make_unique<TADOIBQuery>();
    query->setObjectName(QStringLiteral("qryPesqFilial"));
    query->SQL = pesqFilialSQL();
    query->SQL_ORACLE = pesqFilialOracle();
    query->SQL_MSSQL = pesqFilialMSSQL();
    query->SQL_IB = pesqFilialIB();
    query->AddParam(QStringLiteral("P_CDFILIAL"));
    // The fields are attached to the inner Query(), the same object column() walks through.
    new TADOIBStringField(query->Query(), QStringLiteral("CDFILIAL"), 4, QStringLiteral("Código"));
    new TADOIBStringField(query->Query(), QStringLiteral("NMFILIAL"), 30, QStringLiteral("Nome"));
    return query;
}

/// qryCliente: parameter P_CDCLIENTE, fields CDCLIENTE (21) and NMRAZSOCCLIE (50).
inline std::unique_ptr<TADOIBQuery> makeCliente()
{
    auto query = std::make_unique<TADOIBQuery>();
    query->setObjectName(QStringLiteral("qryCliente"));
    query->SQL = clienteSQL();
    query->SQL_ORACLE = clienteOracle();
    query->SQL_MSSQL = clienteMSSQL();
    query->SQL_IB = clienteIB();
    query->AddParam(QStringLiteral("P_CDCLIENTE"));
    new TADOIBStringField(query->Query(), QStringLiteral("CDCLIENTE"), 21, QStringLiteral("Código"));
    new TADOIBStringField(query->Query(), QStringLiteral("NMRAZSOCCLIE"), 50, QStringLiteral("Nome"));
    return query;
}

/// The values of one field over every row of an open query, in the order they came.
inline QStringList column(TADOIBQuery& query, const QString& field)
{
    QStringList values;
    // Starts from the first row wherever the cursor was and leaves it past the last one; an empty
    // result gives an empty list.
    for (query.Query()->First(); !query.Query()->Eof(); query.Query()->Next())
        values.append(query.FieldByName(field)->AsString());
    return values;
}

} // namespace StatementTexts
