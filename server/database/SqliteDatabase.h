#pragma once

#include "ServerDatabase.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <unordered_map>

class SqliteHeldReads;
struct sqlite3;
struct sqlite3_stmt;

/// A read-only connection to a SQLite server database through SQLite's C API, read with read
/// calls (no memory map), that notices when its path names another file or none.
///
/// Once it holds reads (holdReads), a statement runs inside a read transaction that stays
/// open for the calls that follow, up to readHold: starting a read transaction takes and drops
/// the file's shared lock (fcntl), checks the file for changes and takes SQLite's
/// process-wide lock mutex, on which the server's threads waited for each other; held, that
/// is paid once a hold instead of once a call. The shared lock keeps a writer out (rollback
/// journal) or the snapshot fixed (WAL) until the read ends, with its generation
/// (SqliteHeldReads): a writer waits about the hold at most, beyond the calls running, and in
/// WAL mode a write shows after about the hold at most. A long list (runStreamed) reads on its
/// own, as before: its statement holds the lock for as long as it runs anyway.
class SqliteDatabase : public ServerDatabase {
public:
    /// Opens the file read-only (a missing file is not created). Throws DbFailure.
    explicit SqliteDatabase(const QString& file);
    ~SqliteDatabase() override;

    void run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;
    /// sqlite3_interrupt, and an end to any wait for a locked file (busyTimeoutMs).
    void interrupt() override;
    void clearInterrupt() override;
    void runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink) override;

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

    /// How long a generation of held reads takes new reads (see holdReads).
    static constexpr std::chrono::milliseconds readHold{5};

    /// From now on the reads stay open across calls, in the generations of `reads`, which
    /// outlives the connection.
    void holdReads(std::shared_ptr<SqliteHeldReads> reads);

    /// For SqliteHeldReads, on another thread: ends the held read when no call uses the
    /// connection; true when it did.
    bool endIdleRead();

private:
    /// SQLite's own wait for a locked file does not heed sqlite3_interrupt: this one does.
    static int waitWhileLocked(void* self, int attempt);
    sqlite3_stmt* statement(const std::string& sql);
    [[noreturn]] void fail(const char* what) const;
    void runStatement(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink);
    void beginRead();
    void endRead(); // and leaves the generation
    void finishRead();

    QByteArray m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::chrono::steady_clock::time_point m_checked;
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_interrupted{false};
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;

    // The held read: a call's thread or SqliteHeldReads' uses the connection, one at a time.
    std::shared_ptr<SqliteHeldReads> m_reads;
    std::mutex m_use;
    bool m_reading = false;
};
