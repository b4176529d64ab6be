// appserver: the application server of the delivery query. Hosts the remote data module
// Pdx47200.rdmConsDelivery over JSON-RPC on HTTP, reading the server database. This file reads
// the command line; the server itself is the library's (AppServer.h).

#include "AppServer.h"
#include "OperatorSignals.h"
#include "SqliteDatabase.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

namespace {

using AppServer::exitUsage;

// The defaults and limits named here are plain text. The limits are enforced in parseOptions and
// the defaults are not set in this file, so a change to either has to be repeated here by hand.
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

// Extends the library's options with the one switch that main deals with itself, before the server
// runs.
struct Options : AppServer::Options {
    bool help = false;
};

/// Reads the command line; on a mistake returns false with a message.
bool parseOptions(const QStringList& args, Options& options, QString& error)
{
    // Starts at 1 because args[0] is the program's own name. Options may come in any order, and a
    // repeated one overwrites the earlier value, so the last wins.
    for (int k = 1; k < args.size(); ++k) {
        QString arg = args[k];
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        // Gets the value from either form, "--port-like=value" or two separate arguments. In the
        // second form it advances k, so that the loop does not read the value again as an option;
        // the argument is taken as it stands, even if it begins with dashes.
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
        // For switches: "--create-demo=1" is refused with a message instead of having its value
        // silently dropped.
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
            // Parsing goes on after this, so a mistake later on the line still wins over the help:
            // "--help --xyz" ends in the unknown option error.
            options.help = true;
        } else if (arg == QLatin1String("--db")) {
            if (!takeValue())
                return false;
            // Kept as typed. The parser does not look at the URL's scheme; it only checks, after
            // the loop, that there is one.
            options.db = value;
        } else if (arg == QLatin1String("--listen")) {
            if (!takeValue())
                return false;
            // The last colon separates the port, so an address that has colons itself stays whole:
            // "[::1]:8047" gives the host "[::1]", brackets included, and port 8047.
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const int port = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
            // Port 0 passes on purpose, since the help offers it as the way to get a free port.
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
            // Sets both flags, so --create-only works without --create-demo and in either order
            // with it.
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
            // Written before the check, which does no harm: on a failure main returns without
            // using the options. A number too large for an int also leaves ok false.
            options.demoOrders = value.toInt(&ok);
            // Zero is accepted here, unlike in the numeric options below, which start at 1.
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
            // From here on number points at the field of the matched option, so these options
            // share one parser and one message.
            if (!takeValue())
                return false;
            bool ok = false;
            const int n = value.toInt(&ok);
            // The field's address picks the upper limit: 256 workers, 100000 connections, 65536
            // MiB of body memory, and 3600 seconds for the four timeouts. A new option added to
            // the chain above gets 3600 unless it is given a case here.
            const int most = number == &options.workers ? 256
                : number == &options.maxConnections     ? 100'000
                : number == &options.bodyMemoryMiB      ? 65'536
                                                        : 3600;
            // With "--workers 300", n is 300 and most is 256, so the message asks for a number
            // from 1 to 256. The field is assigned only past this check.
            if (!ok || n < 1 || n > most) {
                error = QStringLiteral("%1 espera um número de 1 a %2; veio \"%3\".").arg(arg).arg(most).arg(value);
                return false;
            }
            *number = n;
        } else if (arg == QLatin1String("--demo-date")) {
            if (!takeValue())
                return false;
            options.demoDate = QDate::fromString(value, Qt::ISODate);
            // Catches days that do not exist as well as bad formats: "2023-02-30" gives an invalid
            // date.
            if (!options.demoDate.isValid()) {
                error = QStringLiteral("--demo-date espera uma data AAAA-MM-DD; veio \"%1\".").arg(value);
                return false;
            }
        } else {
            // Quotes args[k], the argument as typed, and not arg, which has lost its "=value"
            // part. A stray word without dashes ends here too.
            error = QStringLiteral("opção desconhecida: %1").arg(args[k]);
            return false;
        }
    }
    // Checked after the loop because --db may come anywhere on the line. Only --help does without
    // it; --create-only still needs a database to create the tables in.
    if (!options.help && options.db.isEmpty()) {
        error = QStringLiteral("informe o banco do servidor com --db URL.");
        return false;
    }
    return true;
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
        // The temporary from toUtf8 lives until the end of this statement, so the pointer stays
        // valid while fprintf reads it.
        std::fprintf(stderr, "appserver: %s\nUse --help para ver as opções.\n", error.toUtf8().constData());
        return exitUsage;
    }
    // Answered on standard output with code 0, before the server starts, so asking for help needs
    // no database and no free port.
    if (options.help) {
        std::fputs(helpText, stdout);
        return 0;
    }
    // What run returns becomes the process's exit code. app is declared earlier in main, so it
    // outlives the whole run, which the SQL driver plugins depend on.
    return AppServer::run(options);
}
