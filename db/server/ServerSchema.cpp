/*
 * Turns a dialect's embedded SQL script into single statements and runs them on a database.
 * splitScript cuts the text that schemaStatements reads from the resource, and both createSchema
 * and schemaIndexes start from that list, so tables and indexes have the script as their one
 * source. For a database already in use, missingIndexes looks up the script's indexes in the
 * catalog, and the list it returns is in the form addIndexes takes to build them.
 */
#include "ServerSchema.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace ServerDb {

std::optional<Dialect> dialectOf(const QSqlDatabase& db)
{
    if (db.driverName() == QLatin1String("QSQLITE"))
        return Dialect::SQLite;
    if (db.driverName() == QLatin1String("QPSQL"))
        return Dialect::PostgreSQL;
    // Any other driver gives nullopt, so a caller has to handle a connection without a dialect.
    return std::nullopt;
}

QStringList splitScript(const QString& script)
{
    QStringList statements;
    QString current;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (QString line : lines) {
        const qsizetype comment = line.indexOf(QLatin1String("--"));
        if (comment >= 0)
            line.truncate(comment);
        // Trimming after the comment is cut lets a line such as "CD INTEGER); -- key" end in its
        // semicolon and close the statement below.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // The newline keeps the last word of one line apart from the first word of the next.
        if (!current.isEmpty())
            current.append(QLatin1Char('\n'));
        current.append(line);
        if (current.endsWith(QLatin1Char(';'))) {
            current.chop(1);
            statements.append(current);
            current.clear();
        }
    }
    // A last statement without a closing semicolon is still kept.
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

QStringList schemaStatements(Dialect dialect)
{
    QFile file(dialect == Dialect::SQLite ? QStringLiteral(":/db/server/sqlite.sql") : QStringLiteral(":/db/server/postgresql.sql"));
    // A resource that cannot be opened gives an empty list: createSchema reports that as an error,
    // while schemaIndexes then finds no indexes.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return splitScript(QString::fromUtf8(file.readAll()));
}

bool hasSchema(const QSqlDatabase& db)
{
    const QStringList tables = db.tables(QSql::Tables);
    for (const QString& t : tables) {
        // PostgreSQL lists a table created under an unquoted name in lower case, as prevenda,
        // hence the comparison without regard to case.
        if (t.compare(QLatin1String("PREVENDA"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<SchemaIndex> schemaIndexes(Dialect dialect)
{
    static const QRegularExpression createIndex(QStringLiteral("^CREATE\\s+INDEX\\s+(\\w+)\\s"),
                                                QRegularExpression::CaseInsensitiveOption);
    QList<SchemaIndex> indexes;
    const QStringList statements = schemaStatements(dialect);
    for (const QString& sql : statements) {
        // The pattern wants the name right after CREATE INDEX, so a CREATE UNIQUE INDEX statement
        // is not listed.
        const QRegularExpressionMatch match = createIndex.match(sql);
        if (match.hasMatch())
            indexes.append({match.captured(1), sql});
    }
    return indexes;
}

std::optional<QList<SchemaIndex>> missingIndexes(const QSqlDatabase& db, Dialect dialect, QString* error)
{
    // PostgreSQL folds unquoted names to lower case; SQLite keeps them as written and
    // compares them without regard to case.
    const QString sql = dialect == Dialect::SQLite
        ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE")
        : QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_index i ON i.indexrelid = c.oid "
                         "WHERE c.relname = lower(?) AND i.indisvalid");
    QList<SchemaIndex> missing;
    const QList<SchemaIndex> indexes = schemaIndexes(dialect);
    for (const SchemaIndex& index : indexes) {
        QSqlQuery query(db);
        query.prepare(sql);
        query.addBindValue(index.name);
        // A failed look-up ends the whole check with nullopt, which differs from an empty list:
        // that one means no index is missing. The error pointer is written without a test, so it
        // must not be null.
        if (!query.exec()) {
            *error = query.lastError().text();
            return std::nullopt;
        }
        if (!query.next())
            missing.append(index);
    }
    return missing;
}

QString addIndexes(QSqlDatabase& db, Dialect dialect, const QList<SchemaIndex>& indexes)
{
    // No transaction is opened here, and on PostgreSQL the caller must hold none, since
    // CONCURRENTLY is refused inside one. Indexes built before a failure stay.
    QSqlQuery query(db);
    for (const SchemaIndex& index : indexes) {
        QString sql = index.statement;
        if (dialect == Dialect::PostgreSQL) {
            // An interrupted concurrent build leaves an invalid index behind under the name.
            if (!query.exec(QStringLiteral("DROP INDEX CONCURRENTLY IF EXISTS %1").arg(index.name)))
                return QStringLiteral("%1 (ao remover %2)").arg(query.lastError().text(), index.name);
            // "CREATE INDEX I1 ON T (A)" becomes "CREATE INDEX CONCURRENTLY I1 ON T (A)"; the
            // anchor limits the change to the head of the statement.
            sql.replace(QRegularExpression(QStringLiteral("^CREATE\\s+INDEX"), QRegularExpression::CaseInsensitiveOption),
                        QStringLiteral("CREATE INDEX CONCURRENTLY"));
        }
        if (!query.exec(sql))
            return QStringLiteral("%1 (ao criar %2)").arg(query.lastError().text(), index.name);
        // SQLite's planner knows an index without statistics by a guess that can lose to the
        // primary key (a covering index then goes unused); PostgreSQL needs none for it.
        if (dialect == Dialect::SQLite && !query.exec(QStringLiteral("ANALYZE %1").arg(index.name)))
            return QStringLiteral("%1 (ao analisar %2)").arg(query.lastError().text(), index.name);
    }
    return {};
}

QString createSchema(QSqlDatabase& db, Dialect dialect)
{
    const QStringList statements = schemaStatements(dialect);
    if (statements.isEmpty())
        return QStringLiteral("o script do esquema não foi encontrado no programa");
    if (!db.transaction())
        return db.lastError().text();
    QSqlQuery query(db);
    // Both databases can roll back CREATE statements, so a failure at the fifth also removes what
    // the first four made.
    for (const QString& sql : statements) {
        if (!query.exec(sql)) {
            const QString error = query.lastError().text();
            db.rollback();
            return QStringLiteral("%1 (em: %2)").arg(error, sql.left(60));
        }
    }
    if (!db.commit())
        return db.lastError().text();
    return {};
}

} // namespace ServerDb
