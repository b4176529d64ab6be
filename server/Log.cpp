/*
 * Writes log lines to a file or to standard error, each flushed at once, and holds back copies
 * that come too fast. A new text is formatted, written and entered in a table; copies inside the
 * window only raise its count, which goes out later as a summary. One mutex guards the table, the
 * open file and its path, and the writing helpers expect their caller to hold it.
 */
#include "Log.h"

#include <QDateTime>
#include <QFile>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto repeatWindow = std::chrono::seconds(10);
constexpr size_t maxTracked = 256; // distinct lines remembered; beyond that the oldest summaries go out

// since starts the current window, and repeats counts the copies held back in it.
struct Seen {
    Clock::time_point since;
    LogLevel level = LogLevel::Error;
    unsigned long long repeats = 0;
};

std::mutex g_mutex;
std::map<QString, Seen> g_seen;
std::FILE* g_file = nullptr; // the log file, when one was given; else standard error
QString g_path;

void write(LogLevel level, const QString& line)
{
    const QByteArray text = formatLogLine(level, line) + '\n';
    std::FILE* out = g_file ? g_file : stderr;
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    std::fflush(out);
}

/// Opens the file for appending, readable by its owner alone (the log names databases and
/// users); nullptr with errno set on failure.
std::FILE* openForAppend(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "a");
    // fdopen takes over the descriptor only on success, so a failure has to close it here.
    if (!file)
        ::close(fd);
    return file;
}

void writeSummary(const QString& line, const Seen& seen, Clock::time_point now)
{
    // The span is cut to whole seconds; one shorter than a second is shown as 1.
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
    // A break is held back until a character that is not blank follows: "a\r\n  b" gives "a | b",
    // and breaks at the very end vanish.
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
    const std::lock_guard<std::mutex> lock(g_mutex);
    const Clock::time_point now = Clock::now();
    const auto it = g_seen.find(line);
    if (it != g_seen.end()) {
        if (now - it->second.since < repeatWindow) {
            ++it->second.repeats;
            return;
        }
        // This copy counts too: with copies at 0, 2, 5 and 12 seconds the first is written, two
        // are held back, and the last brings out a summary of 3 in 12 s in place of the line
        // itself.
        if (it->second.repeats > 0) {
            ++it->second.repeats;
            writeSummary(line, it->second, now);
            it->second = Seen{now, level, 0};
            return;
        }
        it->second = Seen{now, level, 0};
        write(level, line);
        return;
    }
    if (g_seen.size() >= maxTracked) {
        // Summaries must go out before the table is cleared, or their counts are lost. Any line
        // logged after that counts as new and is written at once.
        for (const auto& [text, seen] : g_seen)
            if (seen.repeats > 0)
                writeSummary(text, seen, now);
        g_seen.clear();
    }
    g_seen.emplace(line, Seen{now, level, 0});
    write(level, line);
}

void flushLog()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const Clock::time_point now = Clock::now();
    for (auto& [text, seen] : g_seen) {
        if (seen.repeats > 0)
            writeSummary(text, seen, now);
        // With the count back at zero, a second flush does not report the same repeats again.
        seen = Seen{now, seen.level, 0};
    }
}

bool openLogFile(const QString& path, QString* error)
{
    std::FILE* file = openForAppend(path);
    if (!file) {
        *error = QStringLiteral("não foi possível abrir o arquivo de log %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
        std::fclose(g_file);
    g_file = file;
    // Set only once its file has opened, so a path that is not empty means g_file is set;
    // reopenLogFile relies on this when it closes g_file unchecked.
    g_path = path;
    return true;
}

QString reopenLogFile()
{
    QString path;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        path = g_path;
    }
    if (path.isEmpty())
        return {};
    // The new file opens before the old one closes: if it cannot, the log goes on where it was.
    std::FILE* file = openForAppend(path);
    if (!file)
        return QString::fromLocal8Bit(std::strerror(errno));
    const std::lock_guard<std::mutex> lock(g_mutex);
    std::fclose(g_file);
    g_file = file;
    return {};
}
