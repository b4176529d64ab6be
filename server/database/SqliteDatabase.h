#pragma once

#include "ServerDatabase.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <memory>
#include <sys/types.h>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

/// A read-only connection to a SQLite server database through SQLite's C API, read with read
/// calls (no memory map), that notices when its path names another file or none.
class SqliteDatabase : public ServerDatabase {
public:
    /// Opens the file read-only (a missing file is not created). Throws DbFailure.
    explicit SqliteDatabase(const QString& file);
    ~SqliteDatabase() override;

    void run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;
    /// sqlite3_interrupt, and an end to any wait for a locked file (busyTimeoutMs).
    void interrupt() override;
    void clearInterrupt() override;

    /// False once the path names another file than the one opened (a restore moved a new file
    /// in, `mv new.sqlite live.sqlite`) or none (deleted): an open connection would go on
    /// reading the old file for ever. Looks at most every fileCheckInterval.
    bool isCurrent() override;

    static constexpr std::chrono::milliseconds fileCheckInterval{1000};

    /// Process-wide settings, before the first connection of any kind opens (Qt's SQLite
    /// driver included): SQLite's memory statistics off. SQLite counts every allocation under
    /// one process-wide mutex; with several workers reading at once that mutex, not the
    /// queries, sets the pace.
    static void configureProcess();

    /// How long a statement waits for a file that another process holds locked.
    static constexpr int busyTimeoutMs = 5000;

    /// How much of the file is read through a memory map: none (see the constructor). The
    /// benchmarks' floors open their files with the same settings.
    static constexpr long long mappedBytes = 0;


private:
    /// SQLite's own wait for a locked file does not heed sqlite3_interrupt: this one does.
    static int waitWhileLocked(void* self, int attempt);
    sqlite3_stmt* statement(const std::string& sql);
    [[noreturn]] void fail(const char* what) const;

    QByteArray m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::chrono::steady_clock::time_point m_checked;
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_interrupted{false};
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};
