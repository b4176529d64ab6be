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

/// An index that the schema script creates: its name and its CREATE INDEX statement.
struct SchemaIndex {
    QString name;
    QString statement;
};

/// The indexes of the dialect's schema script, in order.
QList<SchemaIndex> schemaIndexes(Dialect dialect);

/// The schema's indexes that the database lacks (or, on PostgreSQL, holds only as an invalid
/// left-over of an interrupted build). On failure returns nullopt and the error in *error.
std::optional<QList<SchemaIndex>> missingIndexes(const QSqlDatabase& db, Dialect dialect, QString* error);

/// Creates the given indexes on a database that is in use. On PostgreSQL each one is built
/// with CREATE INDEX CONCURRENTLY, which lets the orders be read and written meanwhile (an
/// invalid left-over of the same name is dropped first); SQLite has no such form and holds
/// its write lock for the build, while readers go on, and gathers each new index's statistics
/// for its planner. Returns an error text, empty on success.
QString addIndexes(QSqlDatabase& db, Dialect dialect, const QList<SchemaIndex>& indexes);

/// Splits a script into statements at the semicolons that end a line; "--" comments are
/// dropped. The scripts keep semicolons out of texts and comments for this reason.
QStringList splitScript(const QString& script);

} // namespace ServerDb
