#pragma once

#include "ServerDatabase.h"
#include "ServerSchema.h"

#include <QSqlDatabase>

#include <chrono>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HostsAside;

/// Where the server database is, read from a URL:
///   sqlite:FILE
///   postgresql://USER@HOST[:PORT][,HOST2[:PORT2]...]/DATABASE[?host=SOCKETDIR&OPTION=VALUE...]
/// A PostgreSQL URL is read by libpq itself (PQconninfoParse), so it takes whatever libpq
/// takes: several hosts, target_session_attrs, sslmode, options=-c%20name%3Dvalue and so on.
/// A PostgreSQL password comes from PGPASSWORD or ~/.pgpass; a URL that carries one is refused.
struct DatabaseConfig {
    ServerDb::Dialect dialect = ServerDb::Dialect::SQLite;
    QString database; // the SQLite file, or the PostgreSQL database name
    /// libpq's settings as the URL gave them (keyword, value), in libpq's order.
    std::vector<std::pair<std::string, std::string>> settings;
    /// Statements that run longer are cancelled (0: no bound). Also the client side's wait for
    /// an answer, with a margin, so that a database that stopped answering at all is left.
    int statementTimeoutMs = 0;

    /// Parses a URL; on failure returns nullopt and a Portuguese message in *error.
    static std::optional<DatabaseConfig> fromUrl(const QString& url, QString* error);

    /// The URL, for messages.
    QString displayName() const;

    /// A serving connection, read-only, through the database's own C API. Throws DbFailure.
    /// On PostgreSQL the connect ends by the deadline (none: the connect time-out); a host of
    /// the URL's list that does not answer within it is set aside in *aside, and the others are
    /// tried in the time left.
    std::unique_ptr<ServerDatabase> connect(std::chrono::steady_clock::time_point deadline = {}, HostsAside* aside = nullptr) const;

    /// libpq's connection text for a PostgreSQL database: "key='value' ...", with the server's
    /// defaults (a connect time-out, TCP keepalives, the application's name) where the URL sets
    /// none. without: endpoints ("host:port") of the host list to leave out.
    std::string conninfo(const std::vector<std::string>& without = {}) const;

    /// How long one connect may take: the URL's connect_timeout, else 10 s.
    std::chrono::milliseconds connectBound() const;

    /// A setting of the URL; empty when it sets none.
    std::string setting(const char* keyword) const;

    /// Adds and opens a Qt connection under the given name, for setting the database up
    /// (schema, demo data, indexes) before serving. readOnly: for SQLite, never create a
    /// missing file.
    QSqlDatabase openForSetup(const QString& connectionName, bool readOnly) const;
};
