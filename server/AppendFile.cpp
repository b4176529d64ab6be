#include "AppendFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// The file opened for appending, owner-only when it is created; nullptr with errno set.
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

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool AppendFile::open(const QString& path, QString* reason)
{
    std::FILE* file = openForAppend(path);
    if (!file) {
        *reason = systemReason();
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = file;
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
    std::FILE* file = openForAppend(path);
    if (!file)
        return systemReason();
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::fclose(m_file);
    m_file = file;
    return {};
}

bool AppendFile::isOpen() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_file != nullptr;
}

bool AppendFile::write(std::string_view bytes)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    std::fflush(m_file);
    return true;
}
