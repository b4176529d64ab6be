#include "SqliteDatabase.h"

#include "SqliteHeldReads.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <sys/stat.h>

namespace {

class SqliteRow : public DbRow {
public:
    explicit SqliteRow(sqlite3_stmt* statement) : m_statement(statement) {}

    bool isNull(int column) const override { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

    std::string_view text(int column) const override
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        const int size = sqlite3_column_bytes(m_statement, column);
        return data ? std::string_view(data, size_t(size)) : std::string_view();
    }

    bool number(int column, double* value) const override
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            *value = sqlite3_column_double(m_statement, column);
            return true;
        default:
            return false; // a text or blob in a number column: the data are wrong
        }
    }

private:
    sqlite3_stmt* m_statement;
};

/// Leaves a statement ready for its next run whatever happens during this one.
struct ResetOnExit {
    sqlite3_stmt* statement;
    ~ResetOnExit()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

} // namespace

void SqliteDatabase::configureProcess()
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

namespace {

/// The file's identity: the same path may name another file after a restore or a move.
bool identify(const QByteArray& path, dev_t* device, ino_t* inode)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

} // namespace

SqliteDatabase::SqliteDatabase(const QString& file)
    : m_path(QFile::encodeName(file))
{
    // NOMUTEX: a connection belongs to one thread, so SQLite need not lock it on every call.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DbFailure(QStringLiteral("%1: %2").arg(file, detail));
    }
    sqlite3_busy_handler(m_db, &SqliteDatabase::waitWhileLocked, this);
    // No memory map (SQLite's default, said here because it matters): through a map, a file
    // that an administrator truncates or copies over in place kills the process with SIGBUS
    // at the next page read; with read calls SQLite sees a short or changed file and reports
    // it as an error.
    const std::string mmap = "PRAGMA mmap_size=" + std::to_string(mappedBytes);
    sqlite3_exec(m_db, mmap.c_str(), nullptr, nullptr, nullptr);
    // Taken after the open: should the file be swapped in between, the first check reopens.
    if (!identify(m_path, &m_device, &m_inode))
        m_device = 0, m_inode = 0;
    m_checked = std::chrono::steady_clock::now();
}

int SqliteDatabase::waitWhileLocked(void* self, int attempt)
{
    // SQLite's own steps (sqlite3_busy_timeout): short at first, then 100 ms, up to the bound.
    static constexpr int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int count = int(std::size(delays));
    const auto* db = static_cast<SqliteDatabase*>(self);
    if (db->m_interrupted.load(std::memory_order_acquire))
        return 0;
    int waited = 0;
    for (int k = 0; k < std::min(attempt, count); ++k)
        waited += delays[k];
    if (attempt >= count)
        waited += (attempt - count) * delays[count - 1];
    if (waited >= busyTimeoutMs)
        return 0;
    const int delay = std::min(attempt < count ? delays[attempt] : delays[count - 1], busyTimeoutMs - waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return db->m_interrupted.load(std::memory_order_acquire) ? 0 : 1;
}

void SqliteDatabase::interrupt()
{
    m_interrupted.store(true, std::memory_order_release);
    sqlite3_interrupt(m_db);
}

void SqliteDatabase::clearInterrupt()
{
    m_interrupted.store(false, std::memory_order_release);
}

bool SqliteDatabase::isCurrent()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_checked < fileCheckInterval)
        return true;
    m_checked = now;
    dev_t device = 0;
    ino_t inode = 0;
    return identify(m_path, &device, &inode) && device == m_device && inode == m_inode;
}

SqliteDatabase::~SqliteDatabase()
{
    if (m_reads) {
        {
            const std::lock_guard use(m_use);
            if (m_reading)
                endRead();
        }
        m_reads->remove(this);
    }
    for (auto& entry : m_statements)
        sqlite3_finalize(entry.second);
    sqlite3_close_v2(m_db);
}

void SqliteDatabase::fail(const char* what) const
{
    throw DbFailure(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(m_db))));
}

sqlite3_stmt* SqliteDatabase::statement(const std::string& sql)
{
    const auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK)
        fail("preparar");
    m_statements.emplace(sql, prepared);
    return prepared;
}

void SqliteDatabase::holdReads(std::shared_ptr<SqliteHeldReads> reads)
{
    m_reads = std::move(reads);
    m_reads->add(this);
}

void SqliteDatabase::run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
{
    if (!m_reads)
        return runStatement(sql, params, sink);
    const std::lock_guard use(m_use);
    if (!m_reading)
        beginRead();
    try {
        runStatement(sql, params, sink);
    } catch (...) {
        endRead(); // a statement that failed (a busy file, a client gone) leaves no read open
        throw;
    }
    if (m_reads->over(std::chrono::steady_clock::now()))
        endRead();
}

void SqliteDatabase::runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
{
    if (!m_reads)
        return runStatement(sql, params, sink);
    // Outside the generations: others' reads need not wait for this one's end.
    const std::lock_guard use(m_use);
    if (m_reading)
        endRead();
    runStatement(sql, params, sink);
}

void SqliteDatabase::beginRead()
{
    m_reads->join(this, std::chrono::milliseconds(busyTimeoutMs));
    m_reading = true;
    // Deferred: the shared lock comes with the statement's first read, and the file's change
    // counter is checked then, as for a statement on its own.
    sqlite3_stmt* begin = statement("BEGIN");
    const int rc = sqlite3_step(begin);
    sqlite3_reset(begin);
    if (rc != SQLITE_DONE) {
        const DbFailure failure(QStringLiteral("iniciar a leitura: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
        endRead();
        throw failure;
    }
}

void SqliteDatabase::endRead()
{
    finishRead();
    m_reads->leave();
}

void SqliteDatabase::finishRead()
{
    m_reading = false;
    // A read-only transaction: its end only drops the lock, and cannot be refused.
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteDatabase::endIdleRead()
{
    const std::unique_lock use(m_use, std::try_to_lock);
    if (!use.owns_lock() || !m_reading)
        return false; // a call that has it ends the read itself once its generation is over
    finishRead();
    return true;
}

void SqliteDatabase::runStatement(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
{
    // An interrupt that came before the statement began (sqlite3_interrupt stops only one
    // that runs).
    if (m_interrupted.load(std::memory_order_acquire))
        throw DbFailure(QStringLiteral("consultar: interrompido"));
    sqlite3_stmt* prepared = statement(sql);
    ResetOnExit reset{prepared};
    if (sqlite3_bind_parameter_count(prepared) != int(params.size()))
        throw DbFailure(QStringLiteral("o comando espera %1 parâmetros e recebeu %2").arg(sqlite3_bind_parameter_count(prepared)).arg(params.size()));
    for (size_t k = 0; k < params.size(); ++k) {
        // SQLITE_STATIC: the texts outlive the statement's run.
        if (sqlite3_bind_text(prepared, int(k + 1), params[k].data(), int(params[k].size()), SQLITE_STATIC) != SQLITE_OK)
            fail("associar parâmetro");
    }
    const SqliteRow row(prepared);
    for (;;) {
        const int rc = sqlite3_step(prepared);
        if (rc == SQLITE_ROW) {
            sink.row(row);
        } else if (rc == SQLITE_DONE) {
            return;
        } else {
            fail("consultar");
        }
    }
}
