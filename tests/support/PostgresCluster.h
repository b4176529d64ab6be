#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/// A private PostgreSQL cluster for tests: initdb in a temporary folder under /tmp, the server
/// listening only on a unix socket in that folder (no TCP at all). The superuser gets scram
/// authentication when it has a password, trust otherwise. initdb refuses to run as root, so
/// as root every PostgreSQL program runs as the system user "postgres" (runuser) in a folder
/// owned by that user.
class PostgresCluster {
public:
    struct Options {
        QString user = QStringLiteral("postgres");
        /// Empty: trust authentication.
        QString password;
        /// 0: a free one. It only names the socket, so a fixed number cannot collide.
        int port = 0;
        /// Further server settings, "name=value" each (max_connections=20).
        QStringList settings;
    };

    PostgresCluster() = default;
    explicit PostgresCluster(Options options) : m_options(std::move(options)) {}
    ~PostgresCluster(); // stops the cluster and removes its folder
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    /// Folder of the PostgreSQL programs: $PG_BIN_DIR, else $LOCALDB_PG_BINDIR, else the newest
    /// /usr/lib/postgresql/N/bin, else where pg_ctl is on the PATH; empty when there is none.
    static QString binDir();
    /// True when initdb, pg_ctl, createdb and postgres are in binDir().
    static bool binariesPresent();
    /// Stops the servers of earlier runs that ended without stopping them (a crash, a kill):
    /// each folder names the test process that made it, and only folders whose process is
    /// gone are touched. start() calls it.
    static void stopAbandonedClusters();

    /// Creates and starts the cluster; false with errorString() (and the server log) on failure.
    bool start();
    /// From now on a small watcher process stops the server (and removes its folder) when this
    /// process ends without stopping it: a crash, a kill, Ctrl+C. For tools that run long and
    /// are interrupted; tests rely on stopAbandonedClusters() instead.
    bool stopWithThisProcess();
    /// Creates the cluster as a hot standby of a running one (pg_basebackup -R: a copy that
    /// streams the primary's changes and answers reads) and starts it.
    bool startStandbyOf(const PostgresCluster& primary);
    /// Stops the cluster (fast shutdown) and removes its folder.
    void stop();
    /// Stops the server and keeps the cluster's files, for startServer() to bring it back.
    bool stopServer();
    bool startServer();
    /// The server's processes: the postmaster and its children (to stop and continue them,
    /// as a database that hangs); empty when it does not run.
    QList<qint64> processIds() const;
    /// Creates a database owned by the superuser.
    bool createDatabase(const QString& name);

    /// The appserver URL of a database: postgresql://USER@localhost:PORT/NAME?host=SOCKETDIR
    /// (the appserver takes a password from PGPASSWORD, never from its URL)
    QString url(const QString& database) const;
    /// A Qt SQL connection (not yet open) to one of the cluster's databases, as its superuser,
    /// for a test to read, lock or change what the server reads.
    QSqlDatabase sqlConnection(const QString& database, const QString& connectionName) const;
    QString socketDir() const;
    int port() const { return m_port; }
    QString user() const { return m_options.user; }
    QString password() const { return m_options.password; }
    QString errorString() const { return m_error; }

private:
    bool runTool(const QString& tool, const QStringList& arguments, int timeoutMs);
    /// A fresh temporary folder for the cluster, the earlier one stopped and gone.
    bool makeFolder();
    QString dataDir() const;
    bool startWatcher();
    void stopWatcher();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_port = -1;
    bool m_running = false;
    bool m_stopWithThisProcess = false;
    std::unique_ptr<QProcess> m_watcher;
    QString m_error;
};
