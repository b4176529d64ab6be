#pragma once

// The delivery module's own local queries, taken from a real screen and a real filter dialog, so
// that a test runs exactly the statements they run: an edit of their SQL shows in the tests.

#include "localdb/Adoibquery.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"

#include <QStringList>

/// The screen's branch look-up qryPesqFilial and the dialog's client picker qryCliente.
class ModuleQueries {
public:
    TADOIBQuery* pesqFilial() { return m_screen.qryPesqFilial; }
    TADOIBQuery* cliente() { return m_dialog.qryCliente; }

private:
    TfrmConsDelivery m_screen;
    TfrmFiltConsDelivery m_dialog;
};

/// The lines a query declares for a dialect, as written.
inline QStringList declaredLines(const TADOIBQuery& query, TADOIBQuery::Dialect dialect)
{
    switch (dialect) {
    case TADOIBQuery::Dialect::Oracle: return query.SQL_ORACLE;
    case TADOIBQuery::Dialect::MSSQL: return query.SQL_MSSQL;
    case TADOIBQuery::Dialect::InterBase: return query.SQL_IB;
    case TADOIBQuery::Dialect::SQLite: return TADOIBQuery::sqliteSpelling(query.SQL.join(QLatin1Char('\n'))).split(QLatin1Char('\n'));
    case TADOIBQuery::Dialect::Default: break;
    }
    return query.SQL;
}

/// The values of one field over every row of an open query, in the order they came.
inline QStringList column(TADOIBQuery& query, const QString& field)
{
    QStringList values;
    for (query.Query()->First(); !query.Query()->Eof(); query.Query()->Next())
        values.append(query.FieldByName(field)->AsString());
    return values;
}
