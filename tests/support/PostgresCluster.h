#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/// A private PostgreSQL cluster for tests: initdb in a temporary folder, the server listening
/// only on a unix socket in that folder (no TCP at all), trust authentication for the
/// superuser "postgres". initdb refuses to run as root, so as root every PostgreSQL program
/// runs as the system user "postgres" (runuser) in a folder owned by that user.
class PostgresCluster {
public:
    PostgresCluster() = default;
    ~PostgresCluster(); // stops the cluster and removes its folder
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    /// Folder of the PostgreSQL programs: env PG_BIN_DIR, else /usr/lib/postgresql/15/bin.
    static QString binDir();
    /// True when initdb, pg_ctl and createdb are there.
    static bool binariesPresent();

    /// Creates and starts the cluster; false with errorString() on failure.
    bool start();
    /// Stops the cluster (fast shutdown) and removes its folder.
    void stop();
    /// Stops the server and keeps the cluster's files, for startServer() to bring it back.
    bool stopServer();
    bool startServer();
    /// Creates a database owned by "postgres".
    bool createDatabase(const QString& name);

    /// The appserver URL of a database: postgresql://postgres@localhost:PORT/NAME?host=SOCKETDIR
    QString url(const QString& database) const;
    QString socketDir() const;
    int port() const { return m_port; }
    QString errorString() const { return m_error; }

private:
    bool runTool(const QString& tool, const QStringList& arguments, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_port = -1;
    bool m_running = false;
    QString m_error;
};
