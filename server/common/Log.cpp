#include "Log.h"

#include "AppendFile.h"
#include "CallContext.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto repeatWindow = std::chrono::seconds(10);
constexpr size_t maxTracked = 256; // distinct lines remembered; beyond that the oldest summaries go out

struct Seen {
    Clock::time_point since;
    LogLevel level = LogLevel::Error;
    unsigned long long repeats = 0;
};

std::mutex g_mutex;
std::map<QString, Seen> g_seen;
AppendFile g_file("log"); // the log file, when one was given; else standard error

/// prefix: the request id of the call the line is written for, empty outside one.
void write(LogLevel level, const QString& line, const QString& prefix = {})
{
    const QByteArray text = formatLogLine(level, prefix.isEmpty() ? line : prefix + line) + '\n';
    if (g_file.write(std::string_view(text.constData(), size_t(text.size()))))
        return;
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

void writeSummary(const QString& line, const Seen& seen, Clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - seen.since).count();
    write(seen.level, QStringLiteral("(repetida %1 vezes em %2 s) %3").arg(seen.repeats).arg(std::max<long long>(1, seconds)).arg(line));
}

} // namespace

QByteArray formatLogLine(LogLevel level, const QString& line)
{
    const char* name = level == LogLevel::Info ? "INFO" : level == LogLevel::Warning ? "WARN" : "ERROR";
    // A line break, with the indentation that follows it, becomes " | ".
    QString folded;
    folded.reserve(line.size());
    bool breaking = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            breaking = true;
            continue;
        }
        if (breaking) {
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
                continue;
            folded += QStringLiteral(" | ");
            breaking = false;
        }
        folded += c;
    }
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' + name + " appserver: " + folded.toUtf8();
}

void logLine(const QString& line)
{
    logLine(LogLevel::Error, line);
}

void logLine(LogLevel level, const QString& line)
{
    // The line names the request it is written for; repeats are told apart without it, so that
    // an outage under load still writes one line and a count.
    const CallContext* context = CallContext::current();
    const QString prefix = context ? QStringLiteral("[%1] ").arg(QString::fromStdString(context->requestId())) : QString();
    const std::lock_guard<std::mutex> lock(g_mutex);
    const Clock::time_point now = Clock::now();
    const auto it = g_seen.find(line);
    if (it != g_seen.end()) {
        if (now - it->second.since < repeatWindow) {
            ++it->second.repeats;
            return;
        }
        if (it->second.repeats > 0) {
            ++it->second.repeats;
            writeSummary(line, it->second, now);
            it->second = Seen{now, level, 0};
            return;
        }
        it->second = Seen{now, level, 0};
        write(level, line, prefix);
        return;
    }
    if (g_seen.size() >= maxTracked) {
        for (const auto& [text, seen] : g_seen)
            if (seen.repeats > 0)
                writeSummary(text, seen, now);
        g_seen.clear();
    }
    g_seen.emplace(line, Seen{now, level, 0});
    write(level, line, prefix);
}

void flushLog()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const Clock::time_point now = Clock::now();
    for (auto& [text, seen] : g_seen) {
        if (seen.repeats > 0)
            writeSummary(text, seen, now);
        seen = Seen{now, seen.level, 0};
    }
}

void flushDueLog()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const Clock::time_point now = Clock::now();
    for (auto it = g_seen.begin(); it != g_seen.end();) {
        Seen& seen = it->second;
        if (now - seen.since < repeatWindow) {
            ++it;
        } else if (seen.repeats > 0) {
            writeSummary(it->first, seen, now);
            seen = Seen{now, seen.level, 0};
            ++it;
        } else {
            // Quiet for a whole window: its next copy is written in full anyway.
            it = g_seen.erase(it);
        }
    }
}

bool openLogFile(const QString& path, QString* error)
{
    QString reason;
    if (g_file.open(path, &reason))
        return true;
    *error = QStringLiteral("não foi possível abrir o arquivo de log %1: %2").arg(path, reason);
    return false;
}

QString reopenLogFile()
{
    return g_file.reopen();
}

unsigned long long logLinesLost()
{
    return g_file.lostLines();
}
