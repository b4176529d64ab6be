#pragma once

#include <QString>
#include <QTemporaryDir>

/// A private PostgreSQL server for one test run: initdb and pg_ctl in a temporary folder, a
/// superuser with a password (scram), listening only on a unix socket in that folder. As root
/// the server programs run as the "postgres" user (initdb refuses root). Stopped when it goes.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    /// The folder of initdb and pg_ctl: $LOCALDB_PG_BINDIR, else the newest
    /// /usr/lib/postgresql/N/bin, else where pg_ctl is on the PATH; empty when there is none.
    static QString binDir();

    /// Creates and starts the server; false with the reason (and the server log) when it cannot.
    bool start(QString* reason);
    void stop();
    bool running() const { return m_running; }

    QString socketDir() const { return m_dir.path(); }
    int port() const { return 55432; }
    QString user() const { return QStringLiteral("delivery"); }
    QString password() const { return m_password; }

private:
    /// Stops the servers of earlier runs that ended without stopping them (a crash, a kill):
    /// each folder names the test process that started it, and only folders whose process is
    /// gone are touched.
    void stopAbandonedClusters();
    bool run(const QString& program, const QStringList& arguments, QString* output);

    QTemporaryDir m_dir;
    QString m_password;
    bool m_asPostgresUser = false;
    bool m_running = false;
};
