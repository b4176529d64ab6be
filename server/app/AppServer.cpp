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
#include "DatabaseArrival.h"
#include "DatabaseAvailability.h"
#include "DatabaseConfig.h"
#include "DeliveryModule.h"
#include "DemoCreation.h"
#include "DemoData.h"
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
#include <optional>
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

/// Creates the demo in a database without the server's tables; the connection db is opened
/// again afterwards, since on SQLite a new file takes the old one's place.
bool createDemo(QSqlDatabase& db, const DatabaseConfig& config, const Options& options)
{
    QElapsedTimer timer;
    timer.start();
    db.close();
    ServerDb::DemoSummary summary;
    ServerDb::DemoOptions demo{options.demoOrders, options.demoDate, {}};
    // For a program that starts the server and shows how far the creation is (the host's
    // first start of a demo), in a line it can read.
    if (options.demoProgress) {
        demo.progress = [](int made, int total) {
            std::printf("appserver: demonstração %d de %d pedidos\n", made, total);
            std::fflush(stdout);
        };
    }
    const QString error = createDemoDatabase(config, demo, &summary);
    if (!db.open() && error.isEmpty()) {
        logLine(QStringLiteral("não foi possível abrir o banco %1: %2").arg(config.displayName(), db.lastError().text()));
        return false;
    }
    if (!error.isEmpty()) {
        logLine(QStringLiteral("não foi possível criar a demonstração em %1: %2").arg(config.displayName(), error));
        return false;
    }
    logLine(LogLevel::Info, QStringLiteral("demonstração criada em %1: %2 pedidos, %3 itens, %4 recebimentos, %5 consumidores (%6 s).")
                .arg(config.displayName())
                .arg(summary.orders)
                .arg(summary.items)
                .arg(summary.receipts)
                .arg(summary.consumers)
                .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return true;
}

/// Checks that the open database has the server's tables and rows, creating the demo when
/// asked, and looks at its indexes.
bool prepareOpened(QSqlDatabase& db, const DatabaseConfig& config, const Options& options)
{
    bool ok = true;
    if (ServerDb::hasSchema(db) && !ServerDb::hasRows(db)) {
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
        ok = createDemo(db, config, options);
    }
    return ok && checkIndexes(db, config, options.addIndexes);
}

/// What the database's set-up found.
enum class Preparation {
    Prepared,
    Unreachable, // the database could not be opened: *why says what the driver said
    Failed, // opened, but not fit to serve (logged)
};

/// Opens the database for its set-up and prepares it (prepareOpened).
Preparation prepareDatabase(const DatabaseConfig& config, const Options& options, QString* why)
{
    const QString name = QStringLiteral("appserver-setup");
    Preparation found = Preparation::Prepared;
    {
        QSqlDatabase db = config.openForSetup(name, !options.createDemo && !options.addIndexes);
        if (!db.isOpen()) {
            *why = db.lastError().text();
            found = Preparation::Unreachable;
        } else if (!prepareOpened(db, config, options)) {
            found = Preparation::Failed;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return found;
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

/// The checks that need nothing running: the database URL, the access log, the token, the
/// log file. An exit code when one fails, else nullopt.
std::optional<int> checkStart(const Options& options, std::optional<DatabaseConfig>& config, std::optional<std::string>& token)
{
    QString error;
    config = DatabaseConfig::fromUrl(options.db, &error);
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
    return std::nullopt;
}

/// The layers of a serving server, built bottom up and taken down top down.
struct ServerParts {
    std::unique_ptr<DatabaseConnections> connections;
    ConnectionPool* pool = nullptr; // PostgreSQL's, within connections; null on SQLite
    std::unique_ptr<PostgresPipelines> pipelines;
    std::unique_ptr<DeliveryModule> delivery;
    std::unique_ptr<CallMetrics> calls;
    std::unique_ptr<MeasuredModule> measured;
    std::unique_ptr<ServerStatus> status;
    std::unique_ptr<Heartbeats> heartbeats; // under systemd's watchdog
    std::unique_ptr<HttpServer> http;
};

/// The database's connections, and the pipelines on PostgreSQL.
void buildDatabaseSide(ServerParts& parts, const DatabaseConfig& config, const Options& options, int workers)
{
    // SQLite is a file inside this process: a connection per thread. PostgreSQL's connections
    // count against max_connections, which several servers share: a bounded pool.
    if (config.dialect == ServerDb::Dialect::PostgreSQL) {
        ConnectionPool::Options poolOptions;
        // A call holds its connection for its whole round trip: fewer connections than workers
        // leave workers idle, more are never used.
        poolOptions.size = options.dbConnections > 0 ? options.dbConnections : std::min(workers, 16);
        poolOptions.wait = std::chrono::milliseconds(options.dbWaitMs);
        poolOptions.idle = std::chrono::seconds(options.dbIdleTimeout);
        poolOptions.maxLifetime = std::chrono::seconds(options.dbMaxLifetime);
        auto owned = std::make_unique<ConnectionPool>(config, poolOptions);
        parts.pool = owned.get();
        parts.connections = std::move(owned);
    } else {
        parts.connections = std::make_unique<ThreadConnections>(config);
    }
    // On PostgreSQL an order's items and receipts go through a few pipelined connections, so
    // that a short call costs no worker's wake-up and no round trip of its own. Half the pool
    // at most: the long calls keep connections of their own.
    if (parts.pool) {
        const int count = std::min(std::clamp(usableProcessors(), 1, 16), std::max(1, parts.pool->stats().size / 2));
        parts.pipelines = std::make_unique<PostgresPipelines>(*parts.connections, count);
    }
}

/// The HTTP layer's bounds, from the options.
HttpServer::Limits httpLimits(const Options& options, int workers)
{
    HttpServer::Limits limits;
    limits.workers = workers;
    limits.httpThreads = std::clamp(usableProcessors(), 1, 16);
    limits.maxConnections = unsigned(options.maxConnections);
    limits.headerTimeoutSeconds = unsigned(options.headerTimeout);
    limits.idleTimeoutSeconds = unsigned(options.idleTimeout);
    limits.bodyTimeoutSeconds = unsigned(options.bodyTimeout);
    limits.maxHeldBodyBytes = size_t(options.bodyMemoryMiB) * 1024 * 1024;
    limits.maxBatchAnswerBytes = size_t(options.batchMemoryMiB) * 1024 * 1024;
    limits.maxStalledAnswerBytes = size_t(options.stalledMemoryMiB) * 1024 * 1024;
    return limits;
}

/// Every layer, wired: the module over the database, measured, served over HTTP.
void buildServer(ServerParts& parts, const DatabaseConfig& config, const Options& options, const std::optional<std::string>& token)
{
    const int workers = options.workers > 0 ? options.workers : defaultWorkers(config.dialect);
    buildDatabaseSide(parts, config, options, workers);
    parts.delivery = std::make_unique<DeliveryModule>(*parts.connections, parts.pipelines.get());
    parts.calls = std::make_unique<CallMetrics>(parts.delivery->methods());
    parts.measured = std::make_unique<MeasuredModule>(*parts.delivery, *parts.calls);
    parts.status = std::make_unique<ServerStatus>(*parts.connections, parts.pool, *parts.calls, options.dbMaxReplayLagMs);
    HttpServer::Limits limits = httpLimits(options, workers);
    // Under systemd's watchdog the accept loop and the workers beat, and a ping goes out only
    // while they do.
    const std::chrono::microseconds watchdogInterval = ServiceManager::watchdogInterval();
    if (watchdogInterval.count() > 0) {
        const auto period = std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(watchdogInterval / 4));
        parts.heartbeats = std::make_unique<Heartbeats>(period, limits.workers);
        limits.heartbeats = parts.heartbeats.get();
    }
    parts.http = std::make_unique<HttpServer>(limits);
    parts.http->addModule(parts.measured.get());
    parts.http->setOperatorPages(parts.status.get());
    if (token)
        parts.http->requireToken(*token);
}

/// What the main loop does a few times a second, whatever the server's state: the log's due
/// summaries, memory given back, the operator's hang-up and user signals.
void runChores()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flushDueLog();
    MemoryReturn::returnIfDue();
    if (OperatorSignals::takeHangup())
        HangupHooks::runAll();
    if (const int user = OperatorSignals::takeUserSignal())
        logLine(LogLevel::Warning, QStringLiteral("%1 recebido: sem efeito neste servidor (SIGHUP reabre o log, SIGTERM encerra).")
                    .arg(QLatin1String(OperatorSignals::name(user))));
}

/// A second stop signal: the operator does not wait for the calls still running.
void endAtOnceIfAskedAgain(const HttpServer& http)
{
    if (const int again = OperatorSignals::stopRepeated()) {
        logLine(LogLevel::Warning, QStringLiteral("%1 de novo: encerrado sem esperar as %2 chamadas ainda em andamento.")
                                       .arg(QLatin1String(OperatorSignals::name(again)))
                                       .arg(http.callsInFlight()));
        flushLog();
        std::_Exit(exitFailure); // the threads still run: no destructor may pull their state away
    }
}

/// Serves until a stop signal; the signal. A server started before its database is not ready
/// until the arrival has prepared it; 0 when the database came but cannot be served.
int serveUntilStopped(HttpServer& http, std::unique_ptr<DatabaseArrival>& arrival)
{
    while (!OperatorSignals::stopRequested()) {
        runChores();
        const DatabaseArrival::State state = arrival ? arrival->state() : DatabaseArrival::State::Waiting;
        if (state == DatabaseArrival::State::Prepared) {
            arrival.reset();
            http.holdNotReady({});
        } else if (state == DatabaseArrival::State::Failed) {
            return 0;
        }
    }
    return OperatorSignals::stopRequested();
}

/// The stop announced: readiness turns 503 at once and the calls are served on for the delay,
/// so that a load balancer takes the server out before it refuses anything.
void announceStop(HttpServer& http, int signal, int delaySeconds)
{
    http.holdNotReady(QStringLiteral("O servidor de aplicação está encerrando."));
    logLine(LogLevel::Info, QStringLiteral("%1 recebido: /health/ready responde 503; as chamadas seguem atendidas por %2 s antes do encerramento.")
                .arg(QLatin1String(OperatorSignals::name(signal)))
                .arg(delaySeconds));
    const auto ends = std::chrono::steady_clock::now() + std::chrono::seconds(delaySeconds);
    while (std::chrono::steady_clock::now() < ends) {
        runChores();
        endAtOnceIfAskedAgain(http);
    }
}

/// The drain: no new connection, the calls in flight answer within the drain time-out (a
/// second stop signal does not wait for them); then the summary.
void drain(HttpServer& http, int signal, const Options& options)
{
    const QString cause = options.stopDelay > 0 ? QStringLiteral("fim do aviso de %1 s").arg(options.stopDelay)
                                                : QStringLiteral("%1 recebido").arg(QLatin1String(OperatorSignals::name(signal)));
    logLine(LogLevel::Info, QStringLiteral("%1: não aceito mais conexões; as chamadas em andamento têm até %2 s para responder.")
                .arg(cause)
                .arg(options.drainTimeout));
    // The wait for the calls in flight is bounded only by their statement time-out (none with
    // --statement-timeout-ms 0).
    std::atomic<bool> stopped{false};
    std::thread impatient([&stopped, &http]() {
        while (!stopped.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            endAtOnceIfAskedAgain(http);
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
}

/// A server started while its PostgreSQL is away serves anyway, live and not ready, and
/// prepares the database once it answers; a database file that cannot be opened, or a
/// creation that ends at once, has nothing to wait for.
std::unique_ptr<DatabaseArrival> waitForDatabase(const DatabaseConfig& config, const Options& options, const QString& why)
{
    DatabaseAvailability::refused(config.displayName(), why);
    logLine(LogLevel::Warning, QStringLiteral("o servidor atende sem o banco: /health/live responde 200 e /health/ready 503 até o banco responder."));
    return std::make_unique<DatabaseArrival>([&config, &options]() {
        QString stillAway;
        switch (prepareDatabase(config, options, &stillAway)) {
        case Preparation::Prepared:
            DatabaseAvailability::accepted(config.displayName());
            return DatabaseArrival::State::Prepared;
        case Preparation::Unreachable:
            DatabaseAvailability::refused(config.displayName(), stillAway);
            return DatabaseArrival::State::Waiting;
        case Preparation::Failed:
            break;
        }
        return DatabaseArrival::State::Failed;
    });
}

} // namespace

int run(const Options& options)
{
    std::optional<DatabaseConfig> config;
    std::optional<std::string> token;
    if (const std::optional<int> refused = checkStart(options, config, token))
        return *refused;

    QString away;
    const Preparation prepared = prepareDatabase(*config, options, &away);
    const bool waitsForDatabase = prepared == Preparation::Unreachable && config->dialect == ServerDb::Dialect::PostgreSQL && !options.createOnly;
    if (prepared == Preparation::Unreachable && !waitsForDatabase)
        logLine(QStringLiteral("não foi possível abrir o banco %1: %2").arg(config->displayName(), away));
    if (prepared == Preparation::Failed || (prepared == Preparation::Unreachable && !waitsForDatabase))
        return exitFailure;
    if (options.createOnly)
        return 0;

    QString error;
    ListenSocket listener;
    if (!listener.open(options.host, options.port, &error)) {
        logLine(error);
        return exitFailure;
    }
    raiseOpenFileLimit(unsigned(options.maxConnections) + 256);
    ServerParts parts;
    buildServer(parts, *config, options, token);
    HttpServer& http = *parts.http;
    std::unique_ptr<DatabaseArrival> arrival;
    if (waitsForDatabase) {
        http.holdNotReady(QStringLiteral("O banco de dados do servidor ainda não respondeu desde a partida."));
        arrival = waitForDatabase(*config, options, away);
    }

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
    if (parts.heartbeats)
        watchdog = std::make_unique<Watchdog>(*parts.heartbeats, ServiceManager::watchdogInterval());

    const int signal = serveUntilStopped(http, arrival);
    watchdog.reset(); // systemd does not watch a stop: TimeoutStopSec bounds it
    ServiceManager::notifyStopping();
    arrival.reset();
    if (signal == 0) {
        http.stop(std::chrono::seconds(options.drainTimeout));
        return exitFailure;
    }
    if (options.stopDelay > 0)
        announceStop(http, signal, options.stopDelay);
    drain(http, signal, options);
    return 0;
}

} // namespace AppServer
