#include "ThreadConnections.h"

#include "Log.h"

#include <memory>

namespace {

// One server hosts one database, so one slot per thread serves every ThreadConnections.
thread_local std::unique_ptr<ServerDatabase> t_connection;

} // namespace

ServerDatabase& ThreadConnections::get(bool* fresh)
{
    if (t_connection && !t_connection->isCurrent()) {
        t_connection.reset();
        logLine(QStringLiteral("o banco %1 foi trocado ou removido; as conexões abrem o arquivo de novo.").arg(m_config.displayName()));
    }
    if (fresh)
        *fresh = !t_connection;
    if (!t_connection)
        t_connection = m_config.connect();
    return *t_connection;
}

void ThreadConnections::discard()
{
    t_connection.reset();
}
