#pragma once

#include "ServerDatabase.h"

#include <unordered_map>

struct pg_conn;

/// A connection to a PostgreSQL server database through libpq. Each statement is prepared
/// once on the server (PQprepare) and run with its values as parameters of the protocol
/// (PQexecPrepared), so no value is ever part of the SQL text.
class PostgresDatabase : public ServerDatabase {
public:
    /// conninfo: libpq's "key=value ..." text. Throws DbFailure.
    explicit PostgresDatabase(const std::string& conninfo);
    ~PostgresDatabase() override;

    void run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;
    /// In libpq's single-row mode: each row is handed over as it arrives, so the server never
    /// holds the whole result and its first rows leave while PostgreSQL sends the rest.
    void runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;

    /// The statement with its "?" placeholders numbered as PostgreSQL writes them ($1, $2...);
    /// a "?" inside a quoted literal stays as it is.
    static std::string numberedPlaceholders(const std::string& sql);

private:
    const std::string& statement(const std::string& sql, int parameters);
    [[noreturn]] void fail(const char* what) const;

    pg_conn* m_conn = nullptr;
    std::unordered_map<std::string, std::string> m_statements; // SQL -> prepared statement name
};
