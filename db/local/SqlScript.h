#pragma once

#include <QString>
#include <QStringList>

namespace LocalDb {

/// The statements of a schema script, each without its terminator, in order. Statements end
/// at the current terminator (";" at first) outside quotes, comments and PostgreSQL dollar
/// quotes; "SET TERM x" changes the terminator as isql-fb does, so routine bodies with
/// semicolons come through whole. Comments standing alone are dropped.
QStringList scriptStatements(const QString& script);

/// The table that a "CREATE TABLE [IF NOT EXISTS] name" statement creates, upper-case; empty
/// for any other statement.
QString createdTable(const QString& statement);

} // namespace LocalDb
