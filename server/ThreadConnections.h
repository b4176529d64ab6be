#pragma once

#include "DatabaseConfig.h"

#include <QSqlDatabase>
#include <QString>

#include <stdexcept>

/// A failure of the server database: it could not be opened or a statement failed. The
/// detail is the driver's text, for the log; the user gets a message of the method.
class DbFailure : public std::runtime_error {
public:
    explicit DbFailure(const QString& detail) : std::runtime_error(detail.toStdString()), m_detail(detail) {}
    const QString& detail() const { return m_detail; }

private:
    QString m_detail;
};

/// One read-only connection per server thread. A Qt connection may only be used by the thread
/// that opened it, and the HTTP server runs each request on one of its pool's threads, so each
/// thread opens its own on first use and closes it when the thread ends.
class ThreadConnections {
public:
    explicit ThreadConnections(const DatabaseConfig& config) : m_config(config) {}

    /// The calling thread's open connection. Throws DbFailure when it cannot be opened.
    /// *fresh tells whether it was opened just now.
    QSqlDatabase get(bool* fresh = nullptr);

    /// Drops the calling thread's connection, so that the next call opens a fresh one: after a
    /// failure the old one may be broken (a restarted PostgreSQL, a replaced file).
    void discard();

    const DatabaseConfig& config() const { return m_config; }

private:
    DatabaseConfig m_config;
};
