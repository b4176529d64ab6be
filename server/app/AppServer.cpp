#include "AppServer.h"

#include "AccessLog.h"
#include "CallMetrics.h"
#include "ConnectionPool.h"
#include "HangupHooks.h"
#include "Heartbeats.h"
#include "MeasuredModule.h"
#include "PostgresPipelines.h"
#include "ServerStatus.h"
#include "ServiceManager.h"
#include "Watchdog.h"

#include "BearerToken.h"
#include "DatabaseConfig.h"
#include "DeliveryModule.h"
#include "DemoCreation.h"
#include "DemoData.h"
#include "HangupHooks.h"
#include "HttpServer.h"
#include "ListenSocket.h"
#include "MemoryReturn.h"
#include "Log.h"
#include "ServerSchema.h"
#include "OperatorSignals.h"
#include "ThreadConnections.h"
#include "UsableProcessors.h"

#include <QElapsedTimer>
#include <QSqlError>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace AppServer {

namespace {

/// Sized from the processors the server may run on, not the machine's, so that a server pinned
/// to two cores is not oversubscribed. On SQLite a call keeps its worker's processor busy: one
/// worker per processor. On PostgreSQL a worker mostly waits for the database's answer on a
/// socket, and with one per processor the processors would idle: eight per processor.
int defaultWorkers(ServerDb::Dialect dialect)
{
    const int perProcessor = dialect == ServerDb::Dialect::PostgreSQL ? 8 : 1;
    return std::clamp(usableProcessors() * perProcessor, 2, 16);
}

/// Warns about the schema's indexes that the database lacks, or adds them when asked. A
/// database made before an index joined the schema still serves, only slower.
bool checkIndexes(QSqlDatabase& db, const DatabaseConfig& config, bool add)
{
    QString error;
    const std::optional<QList<ServerDb::SchemaIndex>> missing = ServerDb::missingIndexes(db, config.dialect, &error);
    if (!missing) {
        logLine(QStringLiteral("não foi possível verificar os índices de %1: %2").arg(config.displayName(), error));
        return !add;
    }
    if (missing->isEmpty())
        return true;
    QStringList names;
    for (const ServerDb::SchemaIndex& index : *missing)
        names.append(index.name);
    if (!add) {
        logLine(LogLevel::Warning, QStringLiteral("aviso: falta no banco %1 o índice %2; as consultas ficam mais lentas. "
                               "Crie-o com appserver --add-indexes.")
                    .arg(config.displayName(), names.join(QStringLiteral(", "))));
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    error = ServerDb::addIndexes(db, config.dialect, *missing);
    if (!error.isEmpty()) {
        logLine(QStringLiteral("não foi possível criar os índices em %1: %2").arg(config.displayName(), error));
        return false;
    }
    logLine(LogLevel::Info, QStringLiteral("índices criados em %1: %2 (%3 s).")
                .arg(config.displayName(), names.join(QStringLiteral(", ")))
                .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return true;
}

/// Creates the demo when asked and checks that the database has the server's tables.
bool prepareDatabase(const DatabaseConfig& config, const Options& options)
{
    const QString name = QStringLiteral("appserver-setup");
    bool ok = true;
    {
        QSqlDatabase db = config.openForSetup(name, !options.createDemo && !options.addIndexes);
        if (!db.isOpen()) {
            logLine(QStringLiteral("não foi possível abrir o banco %1: %2").arg(config.displayName(), db.lastError().text()));
            ok = false;
        } else if (ServerDb::hasSchema(db) && !ServerDb::hasRows(db)) {
            // Tables without a single branch: a creation that stopped half-way (or no data at
            // all). Serving it would answer empty lists as if there were no orders.
            logLine(QStringLiteral("o banco %1 tem as tabelas do servidor mas nenhuma filial: parece uma criação interrompida. "
                                   "Apague o arquivo (ou as tabelas) e crie de novo com --create-demo.")
                        .arg(config.displayName()));
            ok = false;
        } else if (ServerDb::hasSchema(db)) {
            if (options.createDemo)
                logLine(LogLevel::Info, QStringLiteral("o banco %1 já tem as tabelas do servidor; nada foi criado.").arg(config.displayName()));
        } else if (!options.createDemo) {
            logLine(QStringLiteral("o banco %1 não tem as tabelas do servidor; crie-as com --create-demo.").arg(config.displayName()));
            ok = false;
        } else {
            QElapsedTimer timer;
            timer.start();
            // The creation opens the database itself (on SQLite a new file takes the old one's
            // place), so this connection is opened again afterwards.
            db.close();
            ServerDb::DemoSummary summary;
            const QString error = createDemoDatabase(config, {options.demoOrders, options.demoDate, {}}, &summary);
            if (!db.open() && error.isEmpty()) {
                logLine(QStringLiteral("não foi possível abrir o banco %1: %2").arg(config.displayName(), db.lastError().text()));
                ok = false;
            } else if (!error.isEmpty()) {
                logLine(QStringLiteral("não foi possível criar a demonstração em %1: %2").arg(config.displayName(), error));
                ok = false;
            } else {
                logLine(LogLevel::Info, QStringLiteral("demonstração criada em %1: %2 pedidos, %3 itens, %4 recebimentos, %5 consumidores (%6 s).")
                            .arg(config.displayName())
                            .arg(summary.orders)
                            .arg(summary.items)
                            .arg(summary.receipts)
                            .arg(summary.consumers)
                            .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
            }
        }
        if (ok)
            ok = checkIndexes(db, config, options.addIndexes);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

/// Every open connection is a descriptor; the usual soft limit of 1024 would refuse clients
/// long before the server's own cap does.
void raiseOpenFileLimit(unsigned wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

/// Serves until a stop signal, answering the operator's other signals on the way; the signal.
int serveUntilStopped()
{
    while (!OperatorSignals::stopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flushDueLog();
        MemoryReturn::returnIfDue();
        if (OperatorSignals::takeHangup())
            HangupHooks::runAll();
        if (const int user = OperatorSignals::takeUserSignal())
            logLine(LogLevel::Warning, QStringLiteral("%1 recebido: sem efeito neste servidor (SIGHUP reabre o log, SIGTERM encerra).")
                        .arg(QLatin1String(OperatorSignals::name(user))));
    }
    return OperatorSignals::stopRequested();
}

} // namespace

int run(const Options& options)
{
    QString error;
    std::optional<DatabaseConfig> config = DatabaseConfig::fromUrl(options.db, &error);
    if (!config) {
        std::fprintf(stderr, "appserver: %s\n", error.toUtf8().constData());
        return exitUsage;
    }
    config->statementTimeoutMs = options.statementTimeoutMs;
    if (!options.accessLog.isEmpty() && !AccessLog::open(options.accessLog, &error)) {
        logLine(error);
        return exitUsage;
    }

    // Anyone who reaches the port would read every order, people's names among them: beyond
    // this machine every call must carry the token.
    std::optional<std::string> token;
    if (!options.tokenFile.isEmpty()) {
        token = BearerToken::readFile(options.tokenFile, &error);
        if (!token) {
            logLine(error);
            return exitUsage;
        }
    } else if (!options.createOnly && !ListenSocket::isLoopbackHost(options.host)) {
        logLine(QStringLiteral("escutar em %1, fora desta máquina, exige --token-file (e um proxy TLS para redes de fora).").arg(options.host));
        return exitUsage;
    }

    if (!options.logFile.isEmpty()) {
        if (!openLogFile(options.logFile, &error)) {
            std::fprintf(stderr, "appserver: %s\n", error.toUtf8().constData());
            return exitFailure;
        }
        HangupHooks::add(QStringLiteral("o arquivo de log"), reopenLogFile);
    }

    if (!prepareDatabase(*config, options))
        return exitFailure;
    if (options.createOnly)
        return 0;

    ListenSocket listener;
    if (!listener.open(options.host, options.port, &error)) {
        logLine(error);
        return exitFailure;
    }
    raiseOpenFileLimit(unsigned(options.maxConnections) + 256);

    HttpServer::Limits limits;
    limits.workers = options.workers > 0 ? options.workers : defaultWorkers(config->dialect);
    // SQLite is a file inside this process: a connection per thread. PostgreSQL's connections
    // count against max_connections, which several servers share: a bounded pool.
    std::unique_ptr<DatabaseConnections> connections;
    ConnectionPool* pool = nullptr;
    if (config->dialect == ServerDb::Dialect::PostgreSQL) {
        ConnectionPool::Options poolOptions;
        // A call holds its connection for its whole round trip: fewer connections than workers
        // leave workers idle, more are never used.
        poolOptions.size = options.dbConnections > 0 ? options.dbConnections : std::min(limits.workers, 16);
        poolOptions.wait = std::chrono::milliseconds(options.dbWaitMs);
        poolOptions.idle = std::chrono::seconds(options.dbIdleTimeout);
        poolOptions.maxLifetime = std::chrono::seconds(options.dbMaxLifetime);
        auto owned = std::make_unique<ConnectionPool>(*config, poolOptions);
        pool = owned.get();
        connections = std::move(owned);
    } else {
        connections = std::make_unique<ThreadConnections>(*config);
    }
    // On PostgreSQL an order's items and receipts go through a few pipelined connections, so
    // that a short call costs no worker's wake-up and no round trip of its own. Half the pool
    // at most: the long calls keep connections of their own.
    std::unique_ptr<PostgresPipelines> pipelines;
    if (pool) {
        int count = std::min(std::clamp(usableProcessors(), 1, 16), std::max(1, pool->stats().size / 2));
        pipelines = std::make_unique<PostgresPipelines>(*connections, count);
    }
    DeliveryModule delivery(*connections, pipelines.get());
    CallMetrics calls(delivery.methods());
    MeasuredModule measured(delivery, calls);
    ServerStatus status(*connections, pool, calls, options.dbMaxReplayLagMs);
    limits.httpThreads = std::clamp(usableProcessors(), 1, 16);
    limits.maxConnections = unsigned(options.maxConnections);
    limits.headerTimeoutSeconds = unsigned(options.headerTimeout);
    limits.idleTimeoutSeconds = unsigned(options.idleTimeout);
    limits.bodyTimeoutSeconds = unsigned(options.bodyTimeout);
    limits.maxHeldBodyBytes = size_t(options.bodyMemoryMiB) * 1024 * 1024;
    limits.maxBatchAnswerBytes = size_t(options.batchMemoryMiB) * 1024 * 1024;
    // Under systemd's watchdog the accept loop and the workers beat, and a ping goes out only
    // while they do.
    const std::chrono::microseconds watchdogInterval = ServiceManager::watchdogInterval();
    std::unique_ptr<Heartbeats> heartbeats;
    if (watchdogInterval.count() > 0) {
        const auto period = std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(watchdogInterval / 4));
        heartbeats = std::make_unique<Heartbeats>(period, limits.workers);
        limits.heartbeats = heartbeats.get();
    }
    limits.maxStalledAnswerBytes = size_t(options.stalledMemoryMiB) * 1024 * 1024;
    HttpServer http(limits);
    http.addModule(&measured);
    http.setOperatorPages(&status);
    if (token)
        http.requireToken(*token);

    OperatorSignals::catchStop();
    if (AccessLog::enabled())
        HangupHooks::add(QStringLiteral("log de acesso"), []() { return AccessLog::reopen(); });
    const int port = listener.port();
    if (!http.start(listener.release(), &error)) {
        logLine(error);
        return exitFailure;
    }
    const QString shownHost = options.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + options.host + QLatin1Char(']') : options.host;
    std::printf("appserver: ouvindo em %s:%d\n", shownHost.toUtf8().constData(), port);
    std::fflush(stdout);
    ServiceManager::notifyReady();
    std::unique_ptr<Watchdog> watchdog;
    if (heartbeats)
        watchdog = std::make_unique<Watchdog>(*heartbeats, watchdogInterval);

    const int signal = serveUntilStopped();
    watchdog.reset(); // systemd does not watch a stop: TimeoutStopSec bounds it
    ServiceManager::notifyStopping();
    logLine(LogLevel::Info, QStringLiteral("%1 recebido: não aceito mais conexões; as chamadas em andamento têm até %2 s para responder.")
                .arg(QLatin1String(OperatorSignals::name(signal)))
                .arg(options.drainTimeout));
    // The wait for the calls in flight is bounded only by their statement time-out (none with
    // --statement-timeout-ms 0); an operator who sends the signal again does not wait for them.
    std::atomic<bool> stopped{false};
    std::thread impatient([&stopped, &http]() {
        while (!stopped.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (const int again = OperatorSignals::stopRepeated()) {
                logLine(LogLevel::Warning, QStringLiteral("%1 de novo: encerrado sem esperar as %2 chamadas ainda em andamento.")
                                               .arg(QLatin1String(OperatorSignals::name(again)))
                                               .arg(http.callsInFlight()));
                flushLog();
                std::_Exit(exitFailure); // the threads still run: no destructor may pull their state away
            }
        }
    });
    http.stop(std::chrono::seconds(options.drainTimeout));
    stopped = true;
    impatient.join();
    const HttpServer::Counters done = http.counters();
    flushLog();
    logLine(LogLevel::Info, QStringLiteral("encerrado: %1 chamadas atendidas, %2 descartadas porque o cliente desistiu, %3 recusadas por excesso, "
                           "%4 recusadas no encerramento.")
                .arg(done.answered)
                .arg(done.abandoned)
                .arg(done.refusedBusy)
                .arg(done.refusedStopping));
    return 0;
}

} // namespace AppServer
