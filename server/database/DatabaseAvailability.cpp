#include "DatabaseAvailability.h"

#include "Log.h"

#include <atomic>

namespace {

enum State { Unknown, Accepting, Refusing };
std::atomic<int> g_state{Unknown};

} // namespace

namespace DatabaseAvailability {

void refused(const QString& database, const QString& reason)
{
    if (g_state.exchange(Refusing) != Refusing)
        logLine(QStringLiteral("o banco %1 não aceita conexões: %2").arg(database, reason));
}

void accepted(const QString& database)
{
    if (g_state.exchange(Accepting) == Refusing)
        logLine(LogLevel::Info, QStringLiteral("o banco %1 voltou a aceitar conexões.").arg(database));
}

} // namespace DatabaseAvailability
