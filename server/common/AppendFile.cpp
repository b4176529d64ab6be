#include "AppendFile.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// The file opened for appending, owner-only when it is created; -1 with errno set.
int openForAppend(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    return ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// One line on standard error, in the log's own form: the file itself takes none.
void tellStandardError(const QString& text)
{
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + " ERROR appserver: " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

/// Writes every byte; 0 on success, else the errno of the write that failed.
int writeWhole(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        bytes.remove_prefix(size_t(n));
    }
    return 0;
}

} // namespace

bool AppendFile::open(const QString& path, QString* reason)
{
    const int fd = openForAppend(path);
    if (fd < 0) {
        *reason = systemReason(errno);
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_path = path;
    return true;
}

QString AppendFile::reopen()
{
    QString path;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        path = m_path;
    }
    if (path.isEmpty())
        return {};
    // The new file opens before the old one closes: if it cannot, the lines go on where they were.
    const int fd = openForAppend(path);
    if (fd < 0)
        return systemReason(errno);
    const std::lock_guard<std::mutex> lock(m_mutex);
    ::close(m_fd);
    m_fd = fd;
    return {};
}

bool AppendFile::isOpen() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

bool AppendFile::write(std::string_view bytes)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return false;
    const int error = writeWhole(m_fd, bytes);
    if (error != 0) {
        m_lost.fetch_add(1, std::memory_order_relaxed);
        if (m_lostInRun++ == 0) {
            tellStandardError(QStringLiteral("não foi possível gravar no %1 %2 (%3): as linhas se perdem até que volte a ser possível, "
                                             "e /metrics as conta.")
                                  .arg(QLatin1String(m_what), m_path, systemReason(error)));
        }
    } else if (m_lostInRun > 0) {
        tellStandardError(QStringLiteral("o %1 %2 voltou a ser gravado; %3 linhas se perderam.").arg(QLatin1String(m_what), m_path).arg(m_lostInRun));
        m_lostInRun = 0;
    }
    return true;
}
