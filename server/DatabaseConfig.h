#pragma once

#include "ServerDatabase.h"
#include "ServerSchema.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <optional>
#include <string>

/// Where the server database is, read from a URL:
///   sqlite:FILE
///   postgresql://USER@HOST[:PORT]/DATABASE[?host=SOCKETDIR&OPTION=VALUE...]
/// A PostgreSQL password comes from PGPASSWORD or ~/.pgpass; a URL that carries one is refused.
struct DatabaseConfig {
    ServerDb::Dialect dialect = ServerDb::Dialect::SQLite;
    QString database; // the SQLite file, or the PostgreSQL database name
    QString host;
    int port = -1;
    QString user;
    QString options; // further libpq connection settings, "a=b;c=d"

    /// Parses a URL; on failure returns nullopt and a Portuguese message in *error.
    static std::optional<DatabaseConfig> fromUrl(const QString& url, QString* error);

    /// The URL, for messages.
    QString displayName() const;

    /// A serving connection, read-only, through the database's own C API. Throws DbFailure.
    std::unique_ptr<ServerDatabase> connect() const;

    /// libpq's connection text for a PostgreSQL database: "key='value' ...".
    std::string conninfo() const;

    /// Adds and opens a Qt connection under the given name, for setting the database up
    /// (schema, demo data, indexes) before serving. readOnly: for SQLite, never create a
    /// missing file.
    QSqlDatabase openForSetup(const QString& connectionName, bool readOnly) const;
};
