#pragma once

#include <QString>

#include <cstdio>
#include <mutex>
#include <string_view>

/// A file that lines are appended to from any thread, and that can be opened again at the same
/// path after an operator's log rotation moved it away. Created readable by its owner alone:
/// what the server writes names databases, users and clients.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // No destructor closes the file: the logs are process-wide, and a thread may still write a
    // line while the process ends. Every line is flushed as it is written.

    /// Starts writing to the file at `path`; false with the system's reason.
    bool open(const QString& path, QString* reason);

    /// Opens the same path again; empty on success, else the reason, and the lines go on into
    /// the old file. Nothing to do, and empty, when the file was never opened.
    QString reopen();

    bool isOpen() const;

    /// Writes the bytes whole (a line with its end) and flushes them; false when no file is open.
    bool write(std::string_view bytes);

private:
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    QString m_path;
};
