#pragma once

#include "ServerSchema.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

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
    QString options; // driver connect options, "a=b;c=d"

    /// Parses a URL; on failure returns nullopt and a Portuguese message in *error.
    static std::optional<DatabaseConfig> fromUrl(const QString& url, QString* error);

    /// The URL, for messages.
    QString displayName() const;

    /// Adds and opens a connection under the given name. readOnly: the serving connections,
    /// which never write (and, for SQLite, never create a missing file).
    QSqlDatabase open(const QString& connectionName, bool readOnly) const;
};
