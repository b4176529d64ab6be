#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <string_view>

/// A file that lines are appended to from any thread, and that can be opened again at the same
/// path after an operator's log rotation moved it away. Created readable by its owner alone:
/// what the server writes names databases, users and clients.
///
/// A line the system does not take (a full disk, a quota, a file size limit) is lost, and
/// counted: the first of a run of them is reported with one line on standard error, and so is
/// the first that is written again afterwards, with how many were lost.
class AppendFile {
public:
    /// what: how the messages on standard error name the file ("log", "log de acesso").
    explicit AppendFile(const char* what) : m_what(what) {}
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // No destructor closes the file: the logs are process-wide, and a thread may still write a
    // line while the process ends. Every line goes to the system as it is written.

    /// Starts writing to the file at `path`; false with the system's reason.
    bool open(const QString& path, QString* reason);

    /// Opens the same path again; empty on success, else the reason, and the lines go on into
    /// the old file. Nothing to do, and empty, when the file was never opened.
    QString reopen();

    bool isOpen() const;

    /// Writes the bytes whole (a line with its end); false when no file is open.
    bool write(std::string_view bytes);

    /// Lines that the system did not take since the start.
    unsigned long long lostLines() const { return m_lost.load(std::memory_order_relaxed); }

private:
    const char* m_what;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    QString m_path;
    unsigned long long m_lostInRun = 0; // lines lost since the last one written
    std::atomic<unsigned long long> m_lost{0};
};
