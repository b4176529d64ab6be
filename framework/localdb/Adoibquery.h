#pragma once

#include "DataSet.h"
#include "Errors.h"
#include "Field.h"
#include "FrameworkExport.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QVariant>

class TDataSource;
class TADOIBQuery;

/// A parameter of a query: set from a text or cleared to null.
class FW_API TParam {
public:
    explicit TParam(const QString& name)
        : m_name(name)
    {
    }
    const QString& Name() const { return m_name; }
    void SetAsString(const QString& value) { m_value = value; }
    /// Makes the parameter null: the database sees NULL, not an empty text.
    void Clear() { m_value = QVariant(QMetaType(QMetaType::QString)); }
    const QVariant& Value() const { return m_value; }
    bool IsNull() const { return m_value.isNull(); }

private:
    QString m_name;
    QVariant m_value = QVariant(QMetaType(QMetaType::QString));
};

/// A text field of a query's data set.
class FW_API TADOIBStringField : public TField {
    Q_OBJECT
public:
    TADOIBStringField(TDataSet* dataSet, const QString& fieldName, int size, const QString& label = QString());
};

/// The data set of a query: its rows are read whole when it opens.
class FW_API TQueryDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TQueryDataSet(TADOIBQuery* query);

protected:
    void InternalOpen() override;

private:
    TADOIBQuery* m_query;
};

/// A query with one statement per database dialect. It runs SQL_IB on Firebird/InterBase,
/// SQL_ORACLE on an ODBC source that reports Oracle, SQL_MSSQL on one that reports Microsoft
/// SQL Server, and SQL on every other database (and wherever the dialect's own text is empty).
/// SQLite runs SQL with its own name for NVL, IFNULL: SQLite keeps no routines of its own, and
/// registering one would take a second SQLite where Qt's driver carries its own (Windows).
/// Each text is kept line by line as written and run with the lines joined by line breaks.
/// Parameters are bound by name at every place the text names them; a cleared parameter is
/// sent as NULL. Every column is read as text.
class FW_API TADOIBQuery : public QObject {
    Q_OBJECT
public:
    enum class Dialect { Default, Oracle, MSSQL, InterBase, SQLite };

    explicit TADOIBQuery(QObject* owner = nullptr);

    QStringList SQL;
    QStringList SQL_ORACLE;
    QStringList SQL_MSSQL;
    QStringList SQL_IB;
    /// The query's look-up data source (descriptive; data sources name Query()).
    TDataSource* DataSource = nullptr;

    /// The connection it runs on: the shared data module's.
    QSqlDatabase Database() const;

    TQueryDataSet* Query() const { return m_dataSet; }
    /// Declares a parameter. References to parameters stay valid until the next one is added.
    TParam& AddParam(const QString& name);
    /// The parameter of that name, declared or named by one of the statement texts (as with
    /// parameter checking on, the texts' own placeholders are parameters too); an
    /// EFrameworkError when neither knows it.
    TParam& ParamByName(const QString& name);
    const QList<TParam>& Params() const { return m_params; }

    void Open() { m_dataSet->Open(); }
    void Close() { m_dataSet->Close(); }
    bool Active() const { return m_dataSet->Active(); }
    bool IsEmpty() const { return m_dataSet->IsEmpty(); }
    TField* FieldByName(const QString& name) const { return m_dataSet->FieldByName(name); }

    static Dialect dialectOf(const QSqlDatabase& database);
    /// The text run for a dialect: its own lines joined by line breaks, or SQL's when it has none
    /// (on SQLite with NVL spelled IFNULL).
    QString TextFor(Dialect dialect) const;
    /// The dialect whose text this query runs on its connection.
    Dialect ActiveDialect() const;
    /// The exact text of the last statement this query ran (empty before the first open).
    const QString& LastSQL() const { return m_lastSQL; }
    /// The placeholder names of a statement text (":NAME", outside quotes and comments), each
    /// once, in the order they first appear.
    static QStringList placeholderNames(const QString& sql);
    /// A statement text with each call of NVL outside quotes and comments spelled IFNULL, as
    /// SQLite names the same routine.
    static QString sqliteSpelling(const QString& sql);

    // Used by the data set.
    void fetch(std::vector<QVariant>& values, int& columns, QVector<int>& columnOfField);

private:
    QString displayName() const;
    void declareTextParams();
    TParam* findParam(const QString& name);
    EFrameworkError failure(const QString& what, const QSqlError& error, const QSqlDatabase& database) const;

    TQueryDataSet* m_dataSet;
    QList<TParam> m_params;
    QString m_lastSQL;
};
