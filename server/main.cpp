// appserver: the application server of the delivery query. Hosts the remote data module
// Pdx47200.rdmConsDelivery over JSON-RPC on HTTP, reading the server database.

#include "DatabaseConfig.h"
#include "DeliveryModule.h"
#include "DemoCreation.h"
#include "DemoData.h"
#include "BearerToken.h"
#include "HangupHooks.h"
#include "HttpServer.h"
#include "ListenSocket.h"
#include "Log.h"
#include "ServerSchema.h"
#include "SqliteDatabase.h"
#include "OperatorSignals.h"
#include "ThreadConnections.h"
#include "UsableProcessors.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlError>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const helpText =
    "Uso: appserver --db URL [opções]\n"
    "\n"
    "Servidor de aplicação da Consulta Delivery: atende o módulo remoto\n"
    "Pdx47200.rdmConsDelivery em JSON-RPC 2.0 sobre HTTP (POST /rdm/Pdx47200.rdmConsDelivery).\n"
    "\n"
    "Opções:\n"
    "  --db URL             banco do servidor: sqlite:ARQUIVO ou\n"
    "                       postgresql://usuario@servidor:porta/banco[?host=PASTA_DO_SOCKET]\n"
    "                       (a senha do PostgreSQL vem de PGPASSWORD ou ~/.pgpass)\n"
    "  --listen ENDEREÇO:PORTA\n"
    "                       onde escutar (padrão 127.0.0.1:8047; porta 0 escolhe uma livre);\n"
    "                       fora do loopback exige --token-file\n"
    "  --token-file ARQUIVO arquivo com o token (uma linha, 16 caracteres ou mais), legível só\n"
    "                       pelo dono; cada chamada o traz em \"Authorization: Bearer TOKEN\",\n"
    "                       sem ele a resposta é HTTP 401\n"
    "  --workers N          threads das chamadas longas, cada uma com sua conexão ao banco\n"
    "                       (padrão: uma por processador que o servidor pode usar no SQLite,\n"
    "                       oito no PostgreSQL, de 2 a 16; sob taskset -c 0,1, 2 e 16).\n"
    "                       As curtas (getItens e getReceb no SQLite) correm nas threads HTTP,\n"
    "                       uma por processador\n"
    "  --max-connections N  conexões abertas aceitas (padrão 2000); além delas, HTTP 503\n"
    "  --header-timeout S   segundos para uma conexão nova mandar o primeiro pedido inteiro\n"
    "                       (linha e cabeçalhos; padrão 10)\n"
    "  --idle-timeout S     segundos de uma conexão mantida até os cabeçalhos do próximo pedido,\n"
    "                       e de silêncio em qualquer conexão (padrão 30)\n"
    "  --body-timeout S     segundos para o corpo de um pedido chegar inteiro depois dos\n"
    "                       cabeçalhos (padrão 10)\n"
    "  --body-memory MIB    memória para os corpos ainda chegando, além dos primeiros 4 KiB de\n"
    "                       cada um (padrão 64); além dela, HTTP 503\n"
    "  --drain-timeout S    ao encerrar, segundos para as chamadas em andamento responderem;\n"
    "                       as que ainda esperam recebem HTTP 503 (padrão 10)\n"
    "  --log-file ARQUIVO   mensagens nesse arquivo em vez da saída de erro; SIGHUP o reabre\n"
    "                       (depois de uma rotação)\n"
    "  --create-demo        num banco sem as tabelas, cria o esquema e os dados de demonstração;\n"
    "                       um banco que já as tem fica como está\n"
    "  --create-only        como --create-demo, e termina em seguida sem atender\n"
    "  --add-indexes        cria os índices do esquema que faltam num banco existente e segue;\n"
    "                       no PostgreSQL com CREATE INDEX CONCURRENTLY, sem bloquear os pedidos\n"
    "                       (sem esta opção, o servidor só avisa na partida qual índice falta)\n"
    "  --demo-orders N      pedidos de demonstração no total, divididos entre as filiais (padrão 800)\n"
    "  --demo-date AAAA-MM-DD\n"
    "                       dia dos pedidos mais novos da demonstração (padrão: hoje)\n"
    "  --help               mostra esta ajuda\n"
    "\n"
    "Quando pronto, escreve na saída padrão a linha \"appserver: ouvindo em ENDEREÇO:PORTA\".\n"
    "Termina com SIGTERM ou SIGINT (Ctrl+C): para de aceitar, deixa as chamadas em andamento\n"
    "responderem e escreve o resumo. SIGHUP reabre o arquivo de log; SIGUSR1 e SIGUSR2 não têm\n"
    "efeito (só uma linha no log). Códigos de saída: 0 ao terminar assim,\n"
    "2 num erro de uso, 1 quando o banco ou a porta (já em uso, por exemplo) não servem.\n";

struct Options {
    QString db;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8047;
    bool createDemo = false;
    bool createOnly = false;
    bool addIndexes = false;
    int demoOrders = 800;
    QDate demoDate;
    QString tokenFile;
    int workers = 0; // 0: defaultWorkers()
    int maxConnections = 2000;
    int headerTimeout = 10;
    int idleTimeout = 30;
    int bodyTimeout = 10;
    int bodyMemoryMiB = 64;
    int drainTimeout = 10;
    QString logFile;
    bool help = false;
};

/// Sized from the processors the server may run on, not the machine's, so that a server pinned
/// to two cores is not oversubscribed. On SQLite a call keeps its worker's processor busy: one
/// worker per processor. On PostgreSQL a worker mostly waits for the database's answer on a
/// socket, and with one per processor the processors would idle: eight per processor.
int defaultWorkers(ServerDb::Dialect dialect)
{
    const int perProcessor = dialect == ServerDb::Dialect::PostgreSQL ? 8 : 1;
    return std::clamp(usableProcessors() * perProcessor, 2, 16);
}

/// Reads the command line; on a mistake returns false with a message.
bool parseOptions(const QStringList& args, Options& options, QString& error)
{
    for (int k = 1; k < args.size(); ++k) {
        QString arg = args[k];
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (k + 1 >= args.size()) {
                error = QStringLiteral("a opção %1 precisa de um valor.").arg(arg);
                return false;
            }
            value = args[++k];
            return true;
        };
        auto noValue = [&]() -> bool {
            if (hasValue) {
                error = QStringLiteral("a opção %1 não aceita valor.").arg(arg);
                return false;
            }
            return true;
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            if (!noValue())
                return false;
            options.help = true;
        } else if (arg == QLatin1String("--db")) {
            if (!takeValue())
                return false;
            options.db = value;
        } else if (arg == QLatin1String("--listen")) {
            if (!takeValue())
                return false;
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const int port = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
            if (!ok || port < 0 || port > 65535) {
                error = QStringLiteral("--listen espera ENDEREÇO:PORTA, por exemplo 127.0.0.1:8047; veio \"%1\".").arg(value);
                return false;
            }
            options.host = value.left(colon);
            options.port = port;
        } else if (arg == QLatin1String("--create-demo")) {
            if (!noValue())
                return false;
            options.createDemo = true;
        } else if (arg == QLatin1String("--create-only")) {
            if (!noValue())
                return false;
            options.createDemo = true;
            options.createOnly = true;
        } else if (arg == QLatin1String("--add-indexes")) {
            if (!noValue())
                return false;
            options.addIndexes = true;
        } else if (arg == QLatin1String("--demo-orders")) {
            if (!takeValue())
                return false;
            bool ok = false;
            options.demoOrders = value.toInt(&ok);
            if (!ok || options.demoOrders < 0 || options.demoOrders > 10'000'000) {
                error = QStringLiteral("--demo-orders espera um número de 0 a 10000000; veio \"%1\".").arg(value);
                return false;
            }
        } else if (arg == QLatin1String("--token-file")) {
            if (!takeValue())
                return false;
            options.tokenFile = value;
        } else if (arg == QLatin1String("--log-file")) {
            if (!takeValue())
                return false;
            options.logFile = value;
        } else if (int* number = arg == QLatin1String("--workers")           ? &options.workers
                                 : arg == QLatin1String("--max-connections") ? &options.maxConnections
                                 : arg == QLatin1String("--header-timeout")  ? &options.headerTimeout
                                 : arg == QLatin1String("--idle-timeout")    ? &options.idleTimeout
                                 : arg == QLatin1String("--body-timeout")    ? &options.bodyTimeout
                                 : arg == QLatin1String("--body-memory")     ? &options.bodyMemoryMiB
                                 : arg == QLatin1String("--drain-timeout")   ? &options.drainTimeout
                                                                             : nullptr) {
            if (!takeValue())
                return false;
            bool ok = false;
            const int n = value.toInt(&ok);
            const int most = number == &options.workers ? 256
                : number == &options.maxConnections     ? 100'000
                : number == &options.bodyMemoryMiB      ? 65'536
                                                        : 3600;
            if (!ok || n < 1 || n > most) {
                error = QStringLiteral("%1 espera um número de 1 a %2; veio \"%3\".").arg(arg).arg(most).arg(value);
                return false;
            }
            *number = n;
        } else if (arg == QLatin1String("--demo-date")) {
            if (!takeValue())
                return false;
            options.demoDate = QDate::fromString(value, Qt::ISODate);
            if (!options.demoDate.isValid()) {
                error = QStringLiteral("--demo-date espera uma data AAAA-MM-DD; veio \"%1\".").arg(value);
                return false;
            }
        } else {
            error = QStringLiteral("opção desconhecida: %1").arg(args[k]);
            return false;
        }
    }
    if (!options.help && options.db.isEmpty()) {
        error = QStringLiteral("informe o banco do servidor com --db URL.");
        return false;
    }
    return true;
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
        logLine(QStringLiteral("aviso: falta no banco %1 o índice %2; as consultas ficam mais lentas. "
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
    logLine(QStringLiteral("índices criados em %1: %2 (%3 s).")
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
                logLine(QStringLiteral("o banco %1 já tem as tabelas do servidor; nada foi criado.").arg(config.displayName()));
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
            const QString error = createDemoDatabase(config, {options.demoOrders, options.demoDate}, &summary);
            if (!db.open() && error.isEmpty()) {
                logLine(QStringLiteral("não foi possível abrir o banco %1: %2").arg(config.displayName(), db.lastError().text()));
                ok = false;
            } else if (!error.isEmpty()) {
                logLine(QStringLiteral("não foi possível criar a demonstração em %1: %2").arg(config.displayName(), error));
                ok = false;
            } else {
                logLine(QStringLiteral("demonstração criada em %1: %2 pedidos, %3 itens, %4 recebimentos, %5 consumidores (%6 s).")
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
        if (OperatorSignals::takeHangup())
            HangupHooks::runAll();
        if (const int user = OperatorSignals::takeUserSignal())
            logLine(QStringLiteral("%1 recebido: sem efeito neste servidor (SIGHUP reabre o log, SIGTERM encerra).")
                        .arg(QLatin1String(OperatorSignals::name(user))));
    }
    return OperatorSignals::stopRequested();
}

} // namespace

int main(int argc, char** argv)
{
    // First of all: a SIGHUP (a closed terminal, a log rotation) must never end the server.
    OperatorSignals::install();
    SqliteDatabase::configureProcess(); // before any SQLite connection, Qt's included
    QCoreApplication app(argc, argv); // Qt's SQL drivers are plugins, loaded through the application

    Options options;
    QString error;
    if (!parseOptions(QCoreApplication::arguments(), options, error)) {
        std::fprintf(stderr, "appserver: %s\nUse --help para ver as opções.\n", error.toUtf8().constData());
        return exitUsage;
    }
    if (options.help) {
        std::fputs(helpText, stdout);
        return 0;
    }
    const std::optional<DatabaseConfig> config = DatabaseConfig::fromUrl(options.db, &error);
    if (!config) {
        std::fprintf(stderr, "appserver: %s\n", error.toUtf8().constData());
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

    ThreadConnections connections(*config);
    DeliveryModule delivery(connections);
    HttpServer::Limits limits;
    limits.httpThreads = std::clamp(usableProcessors(), 1, 16);
    limits.workers = options.workers > 0 ? options.workers : defaultWorkers(config->dialect);
    limits.maxConnections = unsigned(options.maxConnections);
    limits.headerTimeoutSeconds = unsigned(options.headerTimeout);
    limits.idleTimeoutSeconds = unsigned(options.idleTimeout);
    limits.bodyTimeoutSeconds = unsigned(options.bodyTimeout);
    limits.maxHeldBodyBytes = size_t(options.bodyMemoryMiB) * 1024 * 1024;
    HttpServer http(limits);
    http.addModule(&delivery);
    if (token)
        http.requireToken(*token);

    OperatorSignals::catchStop();
    const int port = listener.port();
    if (!http.start(listener.release(), &error)) {
        logLine(error);
        return exitFailure;
    }
    std::printf("appserver: ouvindo em %s:%d\n", options.host.toUtf8().constData(), port);
    std::fflush(stdout);

    const int signal = serveUntilStopped();
    logLine(QStringLiteral("%1 recebido: não aceito mais conexões; as chamadas em andamento têm até %2 s para responder.")
                .arg(QLatin1String(OperatorSignals::name(signal)))
                .arg(options.drainTimeout));
    http.stop(std::chrono::seconds(options.drainTimeout));
    const HttpServer::Counters done = http.counters();
    flushLog();
    logLine(QStringLiteral("encerrado: %1 chamadas atendidas, %2 descartadas porque o cliente desistiu, %3 recusadas por excesso, "
                           "%4 recusadas no encerramento.")
                .arg(done.answered)
                .arg(done.abandoned)
                .arg(done.refusedBusy)
                .arg(done.refusedStopping));
    return 0;
}
