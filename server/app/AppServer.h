#pragma once

#include <QDate>
#include <QString>

// The application server: the server database made ready, then the remote data module
// Pdx47200.rdmConsDelivery served over JSON-RPC on HTTP until a stop signal.

namespace AppServer {

constexpr int exitFailure = 1; // the database or the port do not serve
constexpr int exitUsage = 2;   // a mistake on the command line

/// What the server is to do, as its command line says.
struct Options {
    QString db;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8047;
    bool createDemo = false;
    bool createOnly = false;
    bool addIndexes = false;
    int demoOrders = 800;
    bool demoProgress = false; // a line on standard output for every hundredth of the demo made
    QDate demoDate;
    QString tokenFile;
    int workers = 0; // 0: defaultWorkers()
    int maxConnections = 2000;
    int headerTimeout = 10;
    int idleTimeout = 30;
    int bodyTimeout = 10;
    int bodyMemoryMiB = 64;
    int batchMemoryMiB = 16;
    int stalledMemoryMiB = 256;
    int drainTimeout = 10;
    int stopDelay = 5; // seconds of service, not ready, between a stop signal and the drain
    QString logFile; // empty: standard error
    QString accessLog; // empty: none
    int dbConnections = 0; // PostgreSQL's pool; 0: as many as the workers, at most 16
    int dbWaitMs = 5000; // a call's wait for a free connection of the pool
    int dbIdleTimeout = 60; // seconds after which an idle connection goes back
    int dbMaxLifetime = 300; // seconds after which a connection is closed when given back; 0: never
    int dbMaxReplayLagMs = 0; // a standby further behind is not ready; 0: no bound
    int statementTimeoutMs = 20000; // PostgreSQL; 0: no bound
};

/// Checks the database URL and the token, prepares the database (demo, indexes), then listens
/// and serves until SIGTERM or SIGINT, which let the calls in flight answer first; SIGHUP
/// reopens the log file and the access log. Returns the process's exit code; writes
/// "appserver: ouvindo em ENDEREÇO:PORTA" on standard output when it is ready, and tells the
/// service manager.
int run(const Options& options);

} // namespace AppServer
