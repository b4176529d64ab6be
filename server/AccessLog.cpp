#include "AccessLog.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_mutex;
std::FILE* g_file = nullptr;
QString g_path;
std::atomic<bool> g_enabled{false};

std::FILE* openForAppend(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "a");
    if (!file)
        ::close(fd);
    return file;
}

/// A request's path as the log shows it: printable ASCII only, and not too long, so that a
/// client cannot write lines of its own into the log.
std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text.substr(0, 200))
        out.push_back(c > ' ' && c < 127 && c != '"' ? c : '?');
    return out;
}

} // namespace

namespace AccessLog {

bool open(const QString& path, QString* error)
{
    std::FILE* file = openForAppend(path);
    if (!file) {
        *error = QStringLiteral("não foi possível abrir o log de acesso %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_file)
        std::fclose(g_file);
    g_file = file;
    g_path = path;
    g_enabled = true;
    return true;
}

QString reopen()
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

bool enabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void write(std::string_view client, std::string_view method, std::string_view path, unsigned status, size_t bytes,
           std::chrono::steady_clock::duration took)
{
    char tail[96];
    std::snprintf(tail, sizeof tail, "\" %u %zu %.4f\n", status, bytes, std::chrono::duration<double>(took).count());
    const std::string line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() + ' ' + std::string(client) + " \""
        + printable(method) + ' ' + printable(path) + tail;
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_file)
        return;
    std::fwrite(line.data(), 1, line.size(), g_file);
    std::fflush(g_file);
}

} // namespace AccessLog
