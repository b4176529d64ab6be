#pragma once

#include "ServerDatabase.h"

#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

/// A read-only connection to a SQLite server database through SQLite's C API.
class SqliteDatabase : public ServerDatabase {
public:
    /// Opens the file read-only (a missing file is not created). Throws DbFailure.
    explicit SqliteDatabase(const QString& file);
    ~SqliteDatabase() override;

    void run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;

    /// Process-wide settings, before the first connection of any kind opens (Qt's SQLite
    /// driver included): SQLite's memory statistics off. SQLite counts every allocation under
    /// one process-wide mutex; with several workers reading at once that mutex, not the
    /// queries, sets the pace.
    static void configureProcess();

    /// How long a statement waits for a file that another process holds locked.
    static constexpr int busyTimeoutMs = 5000;

    /// How much of the file a connection reads through a memory map instead of a read call
    /// per page and per transaction's header check. The pages are the system's file cache,
    /// shared by every connection, and count in the server's resident size.
    static constexpr long long mappedBytes = 1LL << 30;

private:
    sqlite3_stmt* statement(const std::string& sql);
    [[noreturn]] void fail(const char* what) const;

    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};
