/*
 * Runs a query's statement in the dialect of its connection and hands the rows, as text, to its
 * data set. Opening the data set calls InternalOpen, which has fetch choose the text, bind the
 * parameters, execute, match fields to columns and copy out the rows before setRows gets them. The
 * scans for placeholders, tables and NVL work on codeOnly's blanked copy, whose positions equal
 * those of the statement. Texts and parameter values must be set before opening, because fetch
 * reads them at that moment.
 */
#include "localdb/Adoibquery.h"

#include "Errors.h"
#include "Settings.h"
#include "localdb/dtmDBGeral.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlField>
#include <QSqlRecord>
#include <QRegularExpression>

namespace {

bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// The dollar sign counts as part of a name here, although a regular expression's \b sees a word
// boundary beside it; tablesRead has to allow for that difference.
bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The statement with its quoted texts and comments blanked out, so that scans for names and
// placeholders never look inside them. Positions stay where they were.
QString codeOnly(const QString& sql)
{
    QString out = sql;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Line breaks survive the blanking and the length never changes, so a match found in the copy
    // can be cut from the original at the same place. The bound on n lets callers pass an end past
    // the text, as happens with a quote that is never closed.
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k) {
            if (out[k] != QLatin1Char('\n'))
                out[k] = QLatin1Char(' ');
        }
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) { // a doubled quote stays inside
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            blank(i, j + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            blank(i, j);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            blank(i, j);
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

// The tables a statement reads: the first name of each item after FROM and JOIN, leaving out
// selectable procedures ("PARAM(:P) P") and derived tables. Enough to name a missing table.
QStringList tablesRead(const QString& sql)
{
    // For "FROM A X, PARAM(:P) P, DB.C JOIN D ON ..." the FROM part splits into three items and
    // gives A and C, PARAM being dropped for its parenthesis; the JOIN part then gives D.
    static const QRegularExpression clause(QStringLiteral("\\b(FROM|JOIN)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression stop(QStringLiteral("\\b(WHERE|GROUP|ORDER|HAVING|UNION|LEFT|RIGHT|INNER|FULL|CROSS|JOIN|ON|PLAN|ROWS|LIMIT|FOR)\\b|;"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression item(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_$.]*)\\s*(\\()?"));
    const QString code = codeOnly(sql);
    QStringList tables;
    auto it = clause.globalMatch(code);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype from = m.capturedEnd();
        // A procedure's argument list is part of its item: read up to the first stop word
        // outside parentheses.
        qsizetype end = code.size();
        int depth = 0;
        for (qsizetype k = from; k < code.size(); ++k) {
            const QChar c = code[k];
            if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                // A closing parenthesis with none open belongs to an enclosing subquery, so the
                // list of "(SELECT X FROM T)" ends right after T.
                if (depth == 0) {
                    end = k;
                    break;
                }
                // Stop words are tried only where a name could start, so the ON in a table called
                // T$ON does not end the list. The match is anchored at k; without that it would
                // find a stop word further on and cut the list too early.
                --depth;
            } else if (depth == 0 && (k == from || !isIdentifierChar(code[k - 1]))) {
                const QRegularExpressionMatch s = stop.match(code, k, QRegularExpression::NormalMatch,
                                                             QRegularExpression::AnchorAtOffsetMatchOption);
                if (s.hasMatch()) {
                    end = k;
                    break;
                }
            }
        }
        const QStringList items = code.mid(from, end - from).split(QLatin1Char(','));
        for (const QString& entry : items) {
            const QRegularExpressionMatch name = item.match(entry);
            if (!name.hasMatch() || !name.captured(2).isEmpty())
                continue;
            // Only the part after the last dot is kept, so DB.C is looked up as C.
            const QString table = name.captured(1).section(QLatin1Char('.'), -1);
            if (!tables.contains(table, Qt::CaseInsensitive))
                tables.append(table);
        }
    }
    return tables;
}

// Compares the names without regard to case and returns them in capitals for the message. A closed
// connection gives an empty list, which makes failure fall back to its general text.
QStringList missingTables(const QSqlDatabase& database, const QString& sql)
{
    if (!database.isOpen())
        return {};
    const QStringList existing = database.tables(QSql::AllTables);
    QStringList missing;
    for (const QString& table : tablesRead(sql)) {
        if (!existing.contains(table, Qt::CaseInsensitive))
            missing.append(table.toUpper());
    }
    return missing;
}

// The null bound for a placeholder that has no parameter. It is typed as text, like a cleared
// TParam, and static so that the reference returned stays valid.
const QVariant& nullText()
{
    static const QVariant value = QVariant(QMetaType(QMetaType::QString));
    return value;
}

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

// The values come as one flat list, row after row, with columns entries to a row. When fetch
// throws, setRows is not reached.
void TQueryDataSet::InternalOpen()
{
    std::vector<QVariant> values;
    int columns = 0;
    QVector<int> columnOfField;
    m_query->fetch(values, columns, columnOfField);
    setRows(TPacketValues(values), columns, std::move(columnOfField));
}

TADOIBQuery::TADOIBQuery(QObject* owner)
    : QObject(owner)
    , m_dataSet(new TQueryDataSet(this))
{
}

// Asking for the connection also opens it when needed, so this call, and ActiveDialect with it,
// can throw an EFrameworkError.
QSqlDatabase TADOIBQuery::Database() const
{
    return TdtmDBGeral::instance().database();
}

QString TADOIBQuery::displayName() const
{
    return objectName().isEmpty() ? tr("(sem nome)") : objectName();
}

// A name already present, in whatever letter case, gives back the existing parameter with its
// value untouched.
TParam& TADOIBQuery::AddParam(const QString& name)
{
    if (TParam* existing = findParam(name))
        return *existing;
    m_params.append(TParam(name));
    return m_params.last();
}

// The pointer leads into m_params and must not be kept across an append, which may move the list.
TParam* TADOIBQuery::findParam(const QString& name)
{
    for (TParam& param : m_params) {
        if (param.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &param;
    }
    return nullptr;
}

// Placeholders of all four texts are declared, whichever dialect is in use, so a screen may set a
// parameter that only one of them names. Existing parameters keep their values and new ones start
// as null.
void TADOIBQuery::declareTextParams()
{
    // All texts at once, so that the list grows only here and references handed out stay valid.
    for (const QStringList* text : {&SQL, &SQL_ORACLE, &SQL_MSSQL, &SQL_IB}) {
        for (const QString& name : placeholderNames(text->join(QLatin1Char('\n')))) {
            if (!findParam(name))
                m_params.append(TParam(name));
        }
    }
}

// The texts are scanned only when the first look finds nothing. For a name that was not added by
// AddParam, the statement lines must therefore be filled in before this call.
TParam& TADOIBQuery::ParamByName(const QString& name)
{
    if (TParam* param = findParam(name))
        return *param;
    declareTextParams();
    if (TParam* param = findParam(name))
        return *param;
    throw EFrameworkError(tr("%1: parâmetro '%2' não encontrado.").arg(displayName(), name));
}

QStringList TADOIBQuery::placeholderNames(const QString& sql)
{
    const QString code = codeOnly(sql);
    QStringList names;
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (code[i] != QLatin1Char(':'))
            continue;
        // Both colons are skipped together; otherwise the second would make "text" look like a
        // placeholder.
        if (i + 1 < n && code[i + 1] == QLatin1Char(':')) { // a PostgreSQL cast, "x::text"
            ++i;
            continue;
        }
        // A colon directly after a name or number is no placeholder either, as in "A[1:N]".
        if (i > 0 && isIdentifierChar(code[i - 1]))
            continue;
        qsizetype j = i + 1;
        if (j >= n || !isIdentifierStart(code[j]))
            continue;
        while (j < n && isIdentifierChar(code[j]))
            ++j;
        const QString name = code.mid(i + 1, j - i - 1);
        if (!names.contains(name, Qt::CaseInsensitive))
            names.append(name);
        // In ":DT_INI AND" the name fills positions 1 to 6 and j stops at 7; i becomes 6 so that
        // the loop's own step goes on at 7.
        i = j - 1;
    }
    return names;
}

TADOIBQuery::Dialect TADOIBQuery::dialectOf(const QSqlDatabase& database)
{
    const QString driver = database.driverName();
    if (driver == QLatin1String("QIBASE"))
        return Dialect::InterBase;
    if (driver == QLatin1String("QSQLITE"))
        return Dialect::SQLite;
    // ODBC reaches many kinds of database, so the driver name does not settle the dialect and the
    // reported database type decides. An ODBC source of another type runs the common text, as do
    // drivers not named here.
    if (driver == QLatin1String("QODBC") && database.driver()) {
        switch (database.driver()->dbmsType()) {
        case QSqlDriver::Oracle: return Dialect::Oracle;
        case QSqlDriver::MSSqlServer: return Dialect::MSSQL;
        default: break;
        }
    }
    return Dialect::Default;
}

QString TADOIBQuery::TextFor(Dialect dialect) const
{
    const QStringList* text = &SQL;
    switch (dialect) {
    case Dialect::InterBase: text = &SQL_IB; break;
    case Dialect::Oracle: text = &SQL_ORACLE; break;
    case Dialect::MSSQL: text = &SQL_MSSQL; break;
    case Dialect::Default:
    case Dialect::SQLite: break;
    }
    if (text->isEmpty())
        text = &SQL;
    // Line breaks are needed between the lines: joined by blanks, a "--" comment would swallow the
    // rest of the statement.
    const QString joined = text->join(QLatin1Char('\n'));
    return dialect == Dialect::SQLite ? sqliteSpelling(joined) : joined;
}

// Matches are found in the blanked copy but the output is cut from the original. "NVL(A, 'NVL(')"
// has one match, from 0 to 3, and becomes "IFNULL(A, 'NVL(')"; the lookahead leaves the
// parenthesis and any blanks before it in place.
QString TADOIBQuery::sqliteSpelling(const QString& sql)
{
    static const QRegularExpression call(QStringLiteral("\\bNVL(?=\\s*\\()"), QRegularExpression::CaseInsensitiveOption);
    const QString code = codeOnly(sql);
    QString out;
    qsizetype from = 0;
    auto it = call.globalMatch(code);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sql).mid(from, m.capturedStart() - from);
        out += QLatin1String("IFNULL");
        from = m.capturedEnd();
    }
    out += QStringView(sql).mid(from);
    return out;
}

TADOIBQuery::Dialect TADOIBQuery::ActiveDialect() const
{
    return dialectOf(Database());
}

// Looks first for tables that the last statement reads and the database lacks, since naming them
// tells the user more than the driver's reason alone. Otherwise the text in what is used, whose %1
// takes the query's name. It depends on m_lastSQL being set already.
EFrameworkError TADOIBQuery::failure(const QString& what, const QSqlError& error, const QSqlDatabase& database) const
{
    const QStringList missing = missingTables(database, m_lastSQL);
    if (!missing.isEmpty()) {
        const QString message = missing.size() == 1
            ? tr("A consulta %1 lê a tabela %2, que não existe no banco de dados local \"%3\". Verifique a configuração \"%4\".")
                  .arg(displayName(), missing.first(), database.databaseName(), QString::fromLatin1(TSettings::Key::DatabaseName))
            : tr("A consulta %1 lê as tabelas %2, que não existem no banco de dados local \"%3\". Verifique a configuração \"%4\".")
                  .arg(displayName(), missing.join(QLatin1String(", ")), database.databaseName(),
                       QString::fromLatin1(TSettings::Key::DatabaseName));
        return EFrameworkError(TdtmDBGeral::describe(message, error));
    }
    return EFrameworkError(TdtmDBGeral::describe(what.arg(displayName()), error));
}

void TADOIBQuery::fetch(std::vector<QVariant>& values, int& columns, QVector<int>& columnOfField)
{
    QSqlDatabase database = Database();
    if (!database.isOpen())
        TdtmDBGeral::instance().ensureOpen(database);
    const Dialect dialect = dialectOf(database);
    // Kept before anything can fail in the statement, because failure reads it and LastSQL returns
    // it.
    m_lastSQL = TextFor(dialect);
    if (m_lastSQL.trimmed().isEmpty())
        throw EFrameworkError(tr("A consulta %1 não tem texto para o banco de dados em uso (%2).").arg(displayName(), database.driverName()));

    QSqlQuery query(database);
    // Each row is copied out once, in order, so the driver need not keep earlier rows for going
    // back.
    query.setForwardOnly(true);
    if (!query.prepare(m_lastSQL))
        throw failure(tr("Não foi possível preparar a consulta %1."), query.lastError(), database);
    // By name, once per name: the drivers put the value at every place the text names it.
    for (const QString& name : placeholderNames(m_lastSQL)) {
        const TParam* param = findParam(name);
        query.bindValue(QLatin1Char(':') + name, param ? param->Value() : nullText());
    }
    if (!query.exec())
        throw failure(tr("Não foi possível executar a consulta %1."), query.lastError(), database);

    const QSqlRecord record = query.record();
    columns = record.count();
    // A length the driver does not know is reported as negative and becomes 0. The names are put
    // in capitals, which does no harm to the look-up below, as QSqlRecord::indexOf ignores case.
    if (m_dataSet->Fields().isEmpty()) {
        // No persistent fields: one text field per column, as the statement names them.
        for (int c = 0; c < columns; ++c)
            new TADOIBStringField(m_dataSet, record.fieldName(c).toUpper(), qMax(0, record.field(c).length()));
    }
    // Holds one entry per field, in field order: with columns NOME, CODIGO and fields CODIGO,
    // TOTAL (calculated), NOME the result is 1, -1, 0. A field that is not calculated and has no
    // column stops the opening.
    columnOfField.clear();
    for (const TField* field : m_dataSet->Fields()) {
        if (field->Calculated()) {
            columnOfField.append(-1);
            continue;
        }
        const int column = record.indexOf(field->FieldName());
        if (column < 0)
            throw EFrameworkError(tr("A consulta %1 não traz o campo %2.").arg(displayName(), field->FieldName()));
        columnOfField.append(column);
    }
    while (query.next()) {
        for (int c = 0; c < columns; ++c) {
            QVariant value = query.value(c);
            // A database NULL becomes an invalid QVariant, which keeps it apart from an empty
            // text; values of other types are turned into text.
            if (value.isNull())
                value = QVariant();
            else if (value.typeId() != QMetaType::QString)
                value = value.toString();
            values.push_back(std::move(value));
        }
    }
    // QSqlQuery::next returns false both at the end and on an error, so without this check a
    // broken read would pass for a shorter result.
    if (query.lastError().isValid())
        throw failure(tr("Falha ao ler a consulta %1."), query.lastError(), database);
}
