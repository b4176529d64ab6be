#include "ThreadConnections.h"

#include <memory>

namespace {

// One server hosts one database, so one slot per thread serves every ThreadConnections.
thread_local std::unique_ptr<ServerDatabase> t_connection;

} // namespace

ServerDatabase& ThreadConnections::get(bool* fresh)
{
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
