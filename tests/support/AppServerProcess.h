#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/// The real appserver as a child process, for tests: started on a free loopback port, with a
/// demo database of its own unless told which database to serve.
///
///     AppServerProcess server;
///     QVERIFY2(server.start(), qPrintable(server.errorString()));
///     httplib::Client client("127.0.0.1", server.port());
///
/// The binary is taken from the environment variable APPSERVER_BIN (set by add_qt_test).
class AppServerProcess {
public:
    AppServerProcess() = default;
    ~AppServerProcess(); // stops the server
    AppServerProcess(const AppServerProcess&) = delete;
    AppServerProcess& operator=(const AppServerProcess&) = delete;

    /// Starts the server and waits for its ready line. With an empty dbUrl it creates a demo
    /// SQLite database of demoOrders orders in a temporary folder (removed by stop()); with a
    /// dbUrl it serves that database, and createDemo adds --create-demo (a database without the
    /// server's tables gets the demo). demoOrders 0 keeps the server's default.
    /// A stop signal ends it without announcing the stop first (--stop-delay 0) unless
    /// extraArguments give a delay. False on failure, with errorString() saying why.
    bool start(const QString& dbUrl = {}, int demoOrders = 0, bool createDemo = true, const QStringList& extraArguments = {});

    /// Ends the server (SIGTERM, then kill after a few seconds) and removes the temporary folder.
    void stop();

    bool isRunning() const;
    /// Sends the running server a signal (SIGHUP, SIGTERM...); false when it is not running.
    bool signal(int signal);
    /// Closes the server's standard input (the stop channel of --stop-on-stdin-close).
    void closeInput();
    /// Waits for the server to end by itself (after a signal); false when it still runs after
    /// timeoutMs. A server left running is stopped by stop() or the destructor.
    bool waitForExit(int timeoutMs);
    int port() const { return m_port; }
    /// "http://127.0.0.1:PORT"
    QString url() const;
    /// The database URL served: the one given, or "sqlite:<temp file>".
    QString dbUrl() const { return m_dbUrl; }
    /// The SQLite file of an automatic demo database; empty otherwise.
    QString databaseFile() const { return m_databaseFile; }
    QString errorString() const { return m_error; }
    /// What the server wrote on standard error so far.
    QString standardError();
    /// The server's process id while it runs (to read its memory use); 0 otherwise.
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    /// Exit code after the server ended by itself or by stop(); -1 while running.
    int exitCode() const;

    /// The demo date the fixture passes (--demo-date), so that every run has the same rows.
    static QString demoDate() { return QStringLiteral("2026-06-30"); }
    /// Path of the appserver binary.
    static QString binary();
    /// Runs appserver with the arguments to its end (e.g. --create-only); gives its exit code,
    /// -1 when it did not finish within timeoutMs. Output goes to *output when given.
    static int run(const QStringList& arguments, QString* output = nullptr, int timeoutMs = 300000);
    /// Fills the database at dbUrl with the fixture's demo (orders in all, on demoDate()) and
    /// ends; gives appserver's exit code, its output in *output when given.
    static int createDemo(const QString& dbUrl, int orders, QString* output = nullptr)
    {
        return run({QStringLiteral("--db"), dbUrl, QStringLiteral("--create-only"), QStringLiteral("--demo-orders"),
                    QString::number(orders), QStringLiteral("--demo-date"), demoDate()},
                   output);
    }

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dbUrl;
    QString m_databaseFile;
    QString m_error;
    QByteArray m_stderr;
    int m_port = -1;
};
