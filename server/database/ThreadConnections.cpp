#include "ThreadConnections.h"

#include "Log.h"
#include "SqliteDatabase.h"

#include <memory>

namespace {

// One server hosts one database, so one slot per thread serves every ThreadConnections.
thread_local std::unique_ptr<ServerDatabase> t_connection;

} // namespace

ThreadConnections::ThreadConnections(const DatabaseConfig& config)
    : m_config(config)
    , m_reads(std::make_shared<SqliteHeldReads>(SqliteDatabase::readHold))
{
}

ServerDatabase& ThreadConnections::acquire(bool* fresh)
{
    if (t_connection && !t_connection->isCurrent()) {
        t_connection.reset();
        logLine(LogLevel::Warning, QStringLiteral("o banco %1 foi trocado ou removido; as conexões abrem o arquivo de novo.").arg(m_config.displayName()));
    }
    if (fresh)
        *fresh = !t_connection;
    if (!t_connection) {
        t_connection = m_config.connect();
        if (auto* sqlite = dynamic_cast<SqliteDatabase*>(t_connection.get()))
            sqlite->holdReads(m_reads);
    }
    return *t_connection;
}

void ThreadConnections::release(ServerDatabase&, bool broken)
{
    // After a failure the old one may be broken (a replaced file): the next call opens afresh.
    if (broken)
        t_connection.reset();
}
