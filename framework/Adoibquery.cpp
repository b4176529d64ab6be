/*
 * Runs a parameterised SQL query and hands its rows to a data set. Opening the TQueryDataSet calls
 * back into TADOIBQuery::fetch, which opens the connection if needed, picks the SQL text for the
 * driver, binds the parameters and copies the whole result into memory. Parameters must be added
 * before they are looked up by name, and each field must match a column of the result.
 */
#include "Adoibquery.h"

#include "Errors.h"
#include "dtmDBGeral.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {


} // namespace

TADOIBStringField::TADOIBStringField(TDataSet* dataSet, const QString& fieldName, int size, const QString& label)
    : TField(dataSet, fieldName, TFieldType::String, size)
{
    DisplayLabel = label;
}

TQueryDataSet::TQueryDataSet(TADOIBQuery* query)
    : TDataSet(query)
    , m_query(query)
{
}

// The rows are gathered in local variables first, so when fetch throws, setRows is not reached
// with half a result.
void TQueryDataSet::InternalOpen()
{
    std::vector<QVariant> values;
    int columns = 0;
    QVector<int> columnOfField;
    m_query->fetch(values, columns, columnOfField);
    setRows(std::move(values), columns, std::move(columnOfField));
}

TADOIBQuery::TADOIBQuery(QObject* owner)
    : QObject(owner)
    , m_dataSet(new TQueryDataSet(this))
{
}

// Keeps only the connection's name; Database looks the connection up again at each use.
void TADOIBQuery::SetDatabase(const QSqlDatabase& database)
{
    m_connectionName = database.connectionName();
    m_hasDatabase = true;
}

QSqlDatabase TADOIBQuery::Database() const
{
    // The false keeps this lookup from opening the connection; fetch does that through ensureOpen.
    if (m_hasDatabase)
        return QSqlDatabase::database(m_connectionName, false);
    return TdtmDBGeral::instance().database();
}

// Use the returned reference at once, since adding another parameter can move the stored ones.
TParam& TADOIBQuery::AddParam(const QString& name)
{
    m_params.append(TParam(name));
    return m_params.last();
}

// Ignores case and returns the first match; an unknown name throws.
TParam& TADOIBQuery::ParamByName(const QString& name)
{
    for (TParam& param : m_params) {
        if (param.Name().compare(name, Qt::CaseInsensitive) == 0)
            return param;
    }
    throw EFrameworkError(tr("%1: parâmetro '%2' não encontrado.").arg(objectName(), name));
}

TADOIBQuery::Dialect TADOIBQuery::dialectOf(const QSqlDatabase& database)
{
    const QString driver = database.driverName();
    if (driver == QLatin1String("QIBASE"))
        return Dialect::InterBase;
    // ODBC can lead to different databases, so the driver is asked which one it reached. It learns
    // this on connecting, which is why fetch opens the connection before it calls ActiveSQL.
    if (driver == QLatin1String("QODBC") && database.driver()) {
        switch (database.driver()->dbmsType()) {
        case QSqlDriver::Oracle: return Dialect::Oracle;
        case QSqlDriver::MSSqlServer: return Dialect::MSSQL;
        default: break;
        }
    }
    return Dialect::Default;
}

QString TADOIBQuery::ActiveSQL() const
{
    switch (dialectOf(Database())) {
    case Dialect::InterBase: return SQL_IB.join(QLatin1Char('\n'));
    case Dialect::Oracle: return SQL_ORACLE.join(QLatin1Char('\n'));
    case Dialect::MSSQL: return SQL_MSSQL.join(QLatin1Char('\n'));
    case Dialect::Default: break;
    }
    return SQL.join(QLatin1Char('\n'));
}

void TADOIBQuery::fetch(std::vector<QVariant>& values, int& columns, QVector<int>& columnOfField)
{
    QSqlDatabase database = Database();
    if (!database.isOpen())
        TdtmDBGeral::instance().ensureOpen(database);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(ActiveSQL()))
        throw EFrameworkError(TdtmDBGeral::describe(tr("Não foi possível preparar a consulta %1.").arg(objectName()), query.lastError()));
    for (const TParam& param : std::as_const(m_params))
        query.bindValue(QLatin1Char(':') + param.Name(), param.Value());
    if (!query.exec())
        throw EFrameworkError(TdtmDBGeral::describe(tr("Não foi possível executar a consulta %1.").arg(objectName()), query.lastError()));

    const QSqlRecord record = query.record();
    columns = record.count();
    columnOfField.clear();
    for (const TField* field : m_dataSet->Fields()) {
        // Records where each field's value lies in a row. Columns without a field are allowed, a
        // field without a column is not.
        const int column = record.indexOf(field->FieldName());
        if (column < 0)
            throw EFrameworkError(tr("A consulta %1 não traz o campo %2.").arg(objectName(), field->FieldName()));
        columnOfField.append(column);
    }
    while (query.next()) {
        // Rows are stored one after another: with 2 columns, row 3 counted from 0 starts at index
        // 6. Nulls lose their type and other values become strings.
        for (int c = 0; c < columns; ++c) {
            QVariant value = query.value(c);
            if (value.isNull())
                value = QVariant();
            else if (value.typeId() != QMetaType::QString)
                value = value.toString();
            values.push_back(std::move(value));
        }
    }
    // next returns false at the end and on failure alike; without this check a broken read would
    // pass as a complete result.
    if (query.lastError().isValid())
        throw EFrameworkError(TdtmDBGeral::describe(tr("Falha ao ler a consulta %1.").arg(objectName()), query.lastError()));
}
