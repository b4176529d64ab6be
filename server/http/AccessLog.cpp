/*
 * Keeps one process-wide log file and a flag that is set once the file has opened. Each line is
 * put together in full and handed to the file in a single write. enabled() is a separate question
 * for the caller, as write() does not check the flag itself.
 */
#include "AccessLog.h"

#include "AppendFile.h"
#include "CallContext.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>

namespace {

AppendFile g_file("log de acesso");
std::atomic<bool> g_enabled{false};

/// A request's path as the log shows it: printable ASCII only, and not too long, so that a
/// client cannot write lines of its own into the log.
std::string printable(std::string_view text)
{
    std::string out;
    // A blank inside the text becomes "?" as well, so the method and the path each remain one word
    // between the quotes: "/a b" is logged as "/a?b".
    for (const char c : text.substr(0, 200))
        out.push_back(c > ' ' && c < 127 && c != '"' ? c : '?');
    return out;
}

} // namespace

namespace AccessLog {

bool open(const QString& path, QString* error)
{
    QString reason;
    if (!g_file.open(path, &reason)) {
        *error = QStringLiteral("não foi possível abrir o log de acesso %1: %2").arg(path, reason);
        return false;
    }
    g_enabled = true;
    return true;
}

QString reopen()
{
    return g_file.reopen();
}

unsigned long long linesLost()
{
    return g_file.lostLines();
}

bool enabled()
{
    // Relaxed is enough for a plain on/off answer; it orders no other memory.
    return g_enabled.load(std::memory_order_relaxed);
}

void write(std::string_view client, std::string_view method, std::string_view path, unsigned status, size_t bytes,
           std::chrono::steady_clock::duration took, const CallContext* call)
{
    char figures[64];
    // Begins with the quote that closes the request: status 200, 1834 bytes and 4.2 ms give `" 200
    // 1834 0.0042 `.
    std::snprintf(figures, sizeof figures, "\" %u %zu %.4f ", status, bytes, std::chrono::duration<double>(took).count());
    std::string line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() + ' ' + std::string(client) + " \""
        + printable(method) + ' ' + printable(path) + figures;
    const std::string methods = call && !call->methods().empty() ? printable(call->methods()) : std::string("-");
    const std::string code = call && call->code() != 0 ? std::to_string(call->code()) : std::string("-");
    // Stays "-" when no statement took time, so a missing call and a database time of zero look
    // alike.
    char database[32] = "-";
    if (call && call->databaseTime().count() > 0)
        std::snprintf(database, sizeof database, "%.6f", std::chrono::duration<double>(call->databaseTime()).count());
    line += methods + ' ' + code + ' ' + database + ' ' + (call ? call->requestId() : std::string("-")) + '\n';
    g_file.write(line);
}

} // namespace AccessLog
