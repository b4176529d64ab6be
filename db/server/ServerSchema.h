#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

/// The server database: dialects, schema scripts (sqlite.sql, postgresql.sql, embedded as
/// resources) and the check whether a database already holds the schema.
namespace ServerDb {

enum class Dialect { SQLite, PostgreSQL };

/// The dialect of a connection, by its Qt driver name (QSQLITE, QPSQL).
std::optional<Dialect> dialectOf(const QSqlDatabase& db);

/// The statements of the dialect's schema script, in order, comments removed.
QStringList schemaStatements(Dialect dialect);

/// True when the database already has the order table PREVENDA.
bool hasSchema(const QSqlDatabase& db);

/// Runs the schema script in one transaction. Returns an error text, empty on success.
QString createSchema(QSqlDatabase& db, Dialect dialect);

/// Splits a script into statements at the semicolons that end a line; "--" comments are
/// dropped. The scripts keep semicolons out of texts and comments for this reason.
QStringList splitScript(const QString& script);

} // namespace ServerDb
