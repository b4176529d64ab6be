// appserver: the application server of the delivery query. Hosts the remote data module
// Pdx47200.rdmConsDelivery over JSON-RPC on HTTP, reading the server database. This file reads
// the command line and the config file; the server itself is the library's (AppServer.h).

#include "AppServer.h"
#include "MemoryReturn.h"
#include "InputClosedStop.h"
#include "OperatorSignals.h"
#include "SqliteDatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSettings>

#include <cstdio>

namespace {

using AppServer::exitUsage;

// Kept by hand: nothing ties this text to valueOptions, flagOptions or the bounds in readNumbers,
// so an option added or a limit changed there shows in --help only when it is written here too. It
// goes out through fputs, not printf, so the percent signs of options=-c%20statement_timeout%3D200
// stand as they are.
const char* const helpText =
    "Uso: appserver --db URL [opções]\n"
    "\n"
    "Servidor de aplicação da Consulta Delivery: atende o módulo remoto\n"
    "Pdx47200.rdmConsDelivery em JSON-RPC 2.0 sobre HTTP (POST /rdm/Pdx47200.rdmConsDelivery).\n"
    "\n"
    "Opções:\n"
    "  --db URL             banco do servidor: sqlite:ARQUIVO ou\n"
    "                       postgresql://usuario@servidor:porta/banco[?host=PASTA_DO_SOCKET]\n"
    "                       (a senha do PostgreSQL vem de PGPASSWORD ou ~/.pgpass). A URL do\n"
    "                       PostgreSQL é lida como a libpq a lê: vários servidores\n"
    "                       (servidor1:porta1,servidor2:porta2), target_session_attrs, sslmode,\n"
    "                       options=-c%20statement_timeout%3D200 e as demais opções da libpq\n"
    "  --listen ENDEREÇO:PORTA\n"
    "                       onde escutar (padrão 127.0.0.1:8047; porta 0 escolhe uma livre;\n"
    "                       IPv6 entre colchetes, [::1]:8047); fora do loopback exige --token-file\n"
    "  --token-file ARQUIVO arquivo com o token (uma linha, 16 caracteres ou mais), legível só\n"
    "                       pelo dono; cada chamada o traz em \"Authorization: Bearer TOKEN\",\n"
    "                       sem ele a resposta é HTTP 401\n"
    "  --workers N          threads das chamadas longas, cada uma com sua conexão ao banco\n"
    "                       (padrão: uma por processador que o servidor pode usar no SQLite,\n"
    "                       oito no PostgreSQL, de 2 a 16; sob taskset -c 0,1, 2 e 16).\n"
    "                       As curtas (getItens e getReceb) correm, no SQLite, nas threads\n"
    "                       HTTP, uma por processador; no PostgreSQL seguem em lotes por umas\n"
    "                       poucas conexões (uma por processador, até metade de --db-connections)\n"
    "  --max-connections N  conexões abertas aceitas (padrão 2000); além delas, HTTP 503\n"
    "  --header-timeout S   segundos para uma conexão nova mandar o primeiro pedido inteiro\n"
    "                       (linha e cabeçalhos; padrão 10)\n"
    "  --idle-timeout S     segundos de uma conexão mantida até os cabeçalhos do próximo pedido,\n"
    "                       e de silêncio em qualquer conexão (padrão 30)\n"
    "  --body-timeout S     segundos para o corpo de um pedido chegar inteiro depois dos\n"
    "                       cabeçalhos (padrão 10)\n"
    "  --body-memory MIB    memória para os corpos ainda chegando, além dos primeiros 4 KiB de\n"
    "                       cada um (padrão 64); além dela, HTTP 503\n"
    "  --batch-memory MIB   memória para as respostas de um lote de chamadas JSON-RPC (padrão 16);\n"
    "                       uma chamada que passaria dela recebe um erro -32000\n"
    "  --stalled-memory MIB memória para o resto das listas de clientes que leem mais devagar do\n"
    "                       que o servidor escreve, quando metade dos workers já espera por\n"
    "                       clientes assim (padrão 256); além dela, a resposta é interrompida\n"
    "  --drain-timeout S    ao encerrar, segundos para as chamadas em andamento responderem;\n"
    "                       as que ainda esperam recebem HTTP 503 (padrão 10)\n"
    "  --stop-delay S       ao receber SIGTERM ou SIGINT, segundos em que o servidor segue\n"
    "                       atendendo com /health/ready em 503, para o balanceador tirá-lo de\n"
    "                       serviço antes que ele pare de aceitar (padrão 5; 0: para na hora)\n"
    "  --log-file ARQUIVO   mensagens nesse arquivo em vez da saída de erro; SIGHUP o reabre\n"
    "                       (depois de uma rotação)\n"
    "  --db-connections N   no PostgreSQL, o máximo de conexões ao banco deste servidor, que as\n"
    "                       threads dividem (padrão: uma por worker, no máximo 16; seis\n"
    "                       servidores cabem no max_connections padrão do banco, 100)\n"
    "  --db-wait-ms MS      quanto uma chamada espera por uma conexão livre antes de responder\n"
    "                       que estão todas ocupadas (padrão 5000)\n"
    "  --db-idle-timeout S  segundos depois dos quais uma conexão ociosa é devolvida ao banco\n"
    "                       (padrão 60)\n"
    "  --db-max-lifetime S  segundos depois dos quais uma conexão é fechada ao fim da chamada,\n"
    "                       para que, depois de uma troca de primário ou a volta de uma réplica,\n"
    "                       as conexões sigam a lista de servidores da URL (padrão 300; 0: nunca)\n"
    "  --db-max-replay-lag-ms MS\n"
    "                       numa réplica, o atraso máximo em relação ao principal; além dele a\n"
    "                       verificação de prontidão responde 503 (padrão 0: sem limite)\n"
    "  --statement-timeout-ms MS\n"
    "                       no PostgreSQL, o tempo máximo de uma consulta; passado ele a chamada\n"
    "                       responde com erro, também quando o banco parou de responder de todo\n"
    "                       (padrão 20000, abaixo dos 30 s do cliente; 0: sem limite)\n"
    "  --access-log ARQUIVO log de acesso: uma linha por pedido (hora, cliente, pedido, status,\n"
    "                       bytes, segundos, métodos, código de erro, segundos no banco, id do\n"
    "                       pedido); reaberto com SIGHUP depois de uma rotação\n"
    "  --config ARQUIVO     arquivo INI com as opções, uma por linha sem os traços\n"
    "                       (db=sqlite:/srv/delivery.sqlite, workers=8, create-demo=false);\n"
    "                       a linha de comando vale sobre ele\n"
    "  --create-demo        num banco sem as tabelas, cria o esquema e os dados de demonstração;\n"
    "                       um banco que já as tem fica como está\n"
    "  --create-only        como --create-demo, e termina em seguida sem atender\n"
    "  --add-indexes        cria os índices do esquema que faltam num banco existente e segue;\n"
    "                       no PostgreSQL com CREATE INDEX CONCURRENTLY, sem bloquear os pedidos\n"
    "                       (sem esta opção, o servidor só avisa na partida qual índice falta)\n"
    "  --demo-orders N      pedidos de demonstração no total, divididos entre as filiais (padrão 800)\n"
    "  --demo-progress      ao criar a demonstração, escreve na saída padrão a cada centésimo dos\n"
    "                       pedidos a linha \"appserver: demonstração FEITOS de TOTAL pedidos\"\n"
    "  --demo-date AAAA-MM-DD\n"
    "                       dia dos pedidos mais novos da demonstração, nenhum depois do fim\n"
    "                       desse dia (padrão: hoje, nenhum depois de agora)\n"
    "  --stop-on-stdin-close\n"
    "                       termina como com SIGTERM quando a entrada padrão se fecha: o modo de\n"
    "                       um processo pai que inicia o servidor (a demonstração do retaguarda)\n"
    "  --version            mostra a versão\n"
    "  --help               mostra esta ajuda\n"
    "\n"
    "Além das chamadas, GET /health/live responde 200 enquanto o processo atende,\n"
    "GET /health/ready responde 200 quando o banco responde a um SELECT 1 (503 quando não,\n"
    "e desde um sinal de parada) e GET /metrics dá os contadores no formato de texto do\n"
    "Prometheus (com o token, se houver). Iniciado com o PostgreSQL fora do ar, o servidor\n"
    "atende /health/live e fica fora de serviço até o banco responder.\n"
    "\n"
    "Quando pronto, escreve na saída padrão a linha \"appserver: ouvindo em ENDEREÇO:PORTA\"\n"
    "(e avisa o systemd, sob Type=notify).\n"
    "Termina com SIGTERM ou SIGINT (Ctrl+C): /health/ready passa a 503 e as chamadas seguem\n"
    "atendidas por --stop-delay segundos; depois para de aceitar, deixa as chamadas em andamento\n"
    "responderem e escreve o resumo; um segundo sinal encerra na hora (código 1). SIGHUP\n"
    "reabre o arquivo de log e o log de acesso; SIGUSR1 e SIGUSR2 não têm efeito (só uma linha\n"
    "no log). Códigos de saída: 0 ao terminar assim,\n"
    "2 num erro de uso, 1 quando o banco ou a porta (já em uso, por exemplo) não servem.\n";

// The library's options plus three that main acts on itself, before it calls AppServer::run. When
// help or version is set the other fields keep their defaults, since parseOptions returns before
// it reads them.
struct Options : AppServer::Options {
    bool stopOnStdinClose = false;
    bool help = false;
    bool version = false;
};

/// The options that take a value, and the flags; the names double as the config file's keys.
const QStringList valueOptions = {
    QStringLiteral("db"), QStringLiteral("listen"), QStringLiteral("token-file"), QStringLiteral("workers"),
    QStringLiteral("max-connections"), QStringLiteral("header-timeout"), QStringLiteral("idle-timeout"),
    QStringLiteral("db-connections"), QStringLiteral("db-wait-ms"), QStringLiteral("db-idle-timeout"),
    QStringLiteral("db-max-lifetime"), QStringLiteral("db-max-replay-lag-ms"),
    QStringLiteral("statement-timeout-ms"), QStringLiteral("access-log"), QStringLiteral("demo-orders"),
    QStringLiteral("body-timeout"), QStringLiteral("body-memory"), QStringLiteral("batch-memory"), QStringLiteral("stalled-memory"), QStringLiteral("drain-timeout"), QStringLiteral("log-file"),
    QStringLiteral("demo-date"), QStringLiteral("stop-delay"),
};
// A config file may use the names of these two lists and no others. The options config, help and
// version are in neither, so as keys they are refused, and one config file cannot name another.
const QStringList flagOptions = {QStringLiteral("create-demo"), QStringLiteral("create-only"), QStringLiteral("add-indexes"),
                                 QStringLiteral("stop-on-stdin-close"), QStringLiteral("demo-progress")};

/// The parser of the command line: every option by its name, each taking a value or not.
void addOptions(QCommandLineParser& parser)
{
    // With one dash a whole word is still one option: -listen is read as --listen, not as the run
    // of letters -l -i -s and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Options that follow a stray word are still read as options, so positionalArguments holds the
    // stray words alone, and parseOptions can refuse them.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // The third argument, a name for the value, is what makes the option take one; without it
    // QCommandLineOption declares a flag.
    for (const QString& name : valueOptions)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("valor")));
    // Declared without a value, so --create-demo=false makes parse() fail instead of counting as
    // off; commandLineMistake words that case.
    for (const QString& name : flagOptions)
        parser.addOption(QCommandLineOption(name));
    parser.addOption(QCommandLineOption(QStringLiteral("config"), QString(), QStringLiteral("arquivo")));
    // Two names for one option: isSet("help") in parseOptions is true for -h as well. Qt's own
    // addHelpOption is not used, as the text shown is helpText.
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser.addOption(QCommandLineOption(QStringLiteral("version")));
}

/// Why the parser refused the command line, in Portuguese and naming the option: Qt's own
/// texts are English.
QString commandLineMistake(const QCommandLineParser& parser, const QStringList& args)
{
    // Called only after parse() has failed. The cases go from the one Qt can name to those worked
    // out again from the raw arguments, and only the first mistake found is told.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        // Qt gives the name without its dashes, so they are put back by length: x is shown as -x,
        // and foo as --foo.
        return QStringLiteral("opção desconhecida: %1%2").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    // Looks for a flag that was given a value. The first argument is skipped because it is the
    // program's own name.
    for (const QString& arg : args.mid(1)) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // The name lies between the two dashes and the equals sign: in --create-demo=1 the sign is
        // at 13, so 11 characters are taken from position 2, which gives create-demo.
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        if (eq > 0 && arg.startsWith(QLatin1String("--")) && (flagOptions.contains(name) || name == QLatin1String("help") || name == QLatin1String("version")))
            return QStringLiteral("a opção --%1 não aceita valor.").arg(name);
    }
    // A value can be missing only at the very end of the line, because an option that takes one
    // consumes the next argument whatever it looks like: --db --workers makes "--workers" the
    // database. That is why looking at the last argument is enough.
    const QString last = args.size() > 1 ? args.constLast() : QString();
    if (last.startsWith(QLatin1String("--")) && (valueOptions.contains(last.mid(2)) || last == QLatin1String("--config")))
        return QStringLiteral("a opção %1 precisa de um valor.").arg(last);
    // What none of the cases above explains falls back to Qt's own English text, so the operator
    // still gets a reason.
    return parser.errorText();
}

/// What the config file at path says, under the options' names; false with a message when it
/// cannot be read or names something that is not an option.
bool readConfigFile(const QString& path, QHash<QString, QString>& values, QString& error)
{
    // Opened here only to find out whether it can be read: QSettings takes a missing file for an
    // empty one and reports no error, so a mistyped path would otherwise pass unnoticed. It also
    // gives the system's reason for the message.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("--config: não foi possível ler %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    QSettings config(path, QSettings::IniFormat);
    if (config.status() != QSettings::NoError) {
        error = QStringLiteral("--config: %1 não é um arquivo INI válido.").arg(path);
        return false;
    }
    // A key under a section heading comes with the section's name before it: db under [server] is
    // server/db, which is not an option and is refused below. The options therefore stand at the
    // top, outside such sections.
    const QStringList keys = config.allKeys();
    for (const QString& key : keys) {
        // An unknown key stops the start instead of being skipped, so a misspelled option cannot
        // leave its default silently in force.
        if (!valueOptions.contains(key) && !flagOptions.contains(key)) {
            error = QStringLiteral("--config: a chave \"%1\" de %2 não é uma opção do servidor (veja --help).").arg(key, path);
            return false;
        }
        const QVariant value = config.value(key);
        // QSettings reads a value with commas as a list (a URL with several hosts).
        values.insert(key, value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString());
    }
    return true;
}

/// The flags set on the command line, or true in the config file.
bool readFlags(const QCommandLineParser& parser, const QHash<QString, QString>& values, Options& options, QString& error)
{
    // Here values holds flags from the config file alone, since parseOptions copies only
    // valueOptions into it. A flag on the command line has no value and so can only turn something
    // on; one that the file sets to true stays on.
    QSet<QString> flags;
    for (const QString& name : flagOptions) {
        // The command line is asked first, and then the file's value for the same flag is not even
        // looked at.
        if (parser.isSet(name)) {
            flags.insert(name);
        } else if (values.contains(name)) {
            // Case and surrounding blanks do not count: " TRUE " is read as true.
            const QString v = values.value(name).trimmed().toLower();
            if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("sim") || v == QLatin1String("yes"))
                flags.insert(name);
            else if (v != QLatin1String("false") && v != QLatin1String("0") && v != QLatin1String("não") && v != QLatin1String("no")) {
                // An unclear word, or an empty value, is an error and not a silent "off". The
                // message quotes the value as the file has it, before the trimming and lowering.
                error = QStringLiteral("--config: %1 espera true ou false; veio \"%2\".").arg(name, values.value(name));
                return false;
            }
        }
    }
    // create-only sets createDemo as well as createOnly, while create-demo sets createDemo alone;
    // whoever does the creating can go by createDemo for both.
    options.createDemo = flags.contains(QStringLiteral("create-demo")) || flags.contains(QStringLiteral("create-only"));
    options.demoProgress = flags.contains(QStringLiteral("demo-progress"));
    options.createOnly = flags.contains(QStringLiteral("create-only"));
    options.addIndexes = flags.contains(QStringLiteral("add-indexes"));
    options.stopOnStdinClose = flags.contains(QStringLiteral("stop-on-stdin-close"));
    return true;
}

/// --listen ADDRESS:PORT, an IPv6 address in brackets as in a URL: [::1]:8047.
bool readListen(const QString& value, Options& options, QString& error)
{
    // The last colon is the one before the port, as an IPv6 address has colons of its own:
    // [::1]:8047 splits at position 5 into [::1] and 8047.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // With no colon, or with nothing before it as in :8047, ok stays false and the value is
    // refused below. A port that is not a whole number, or is missing after the colon, leaves ok
    // false too.
    const int port = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
    QString host = colon > 0 ? value.left(colon) : QString();
    // The brackets belong to the notation and not to the address, so options.host gets ::1.
    // Without them ::1:8047 could be an address and a port or one longer address, so any colon or
    // bracket left in the host refuses the value.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')) || host.contains(QLatin1Char('[')) || host.contains(QLatin1Char(']')))
        ok = false;
    // Port 0 passes, as it asks the system for a free one. The empty host catches "[]:8047", whose
    // brackets hold nothing. Whether the host can really be listened on is not tested here. On a
    // mistake neither field has been touched.
    if (!ok || host.isEmpty() || port < 0 || port > 65535) {
        error = QStringLiteral("--listen espera ENDEREÇO:PORTA, por exemplo 127.0.0.1:8047 ou [::1]:8047; veio \"%1\".").arg(value);
        return false;
    }
    options.host = host;
    options.port = port;
    return true;
}

/// The options that take a number, each within its bounds.
bool readNumbers(const QHash<QString, QString>& values, Options& options, QString& error)
{
    // One row of the table below: the option's name, the field it fills, and the smallest and
    // largest values allowed, both included. The target points into the caller's options, so a row
    // is of use only during this call.
    struct Number {
        const char* name;
        int* target;
        int least;
        int most;
    };
    // A name here must be in valueOptions too, or the parser and the config file both refuse it.
    // Bounds are in the option's own unit: 86'400 seconds and 86'400'000 milliseconds are both a
    // day. Where the help gives 0 a meaning (no limit, never, at once) the least is 0. The largest
    // memory, 65'536 MiB, is 2^36 bytes, more than an int holds, so turning these fields into
    // bytes takes a 64-bit type.
    const Number numbers[] = {
        {"workers", &options.workers, 1, 256},
        {"max-connections", &options.maxConnections, 1, 100'000},
        {"header-timeout", &options.headerTimeout, 1, 3600},
        {"idle-timeout", &options.idleTimeout, 1, 3600},
        {"db-connections", &options.dbConnections, 1, 1000},
        {"db-wait-ms", &options.dbWaitMs, 0, 600'000},
        {"db-idle-timeout", &options.dbIdleTimeout, 1, 86'400},
        {"db-max-lifetime", &options.dbMaxLifetime, 0, 86'400},
        {"db-max-replay-lag-ms", &options.dbMaxReplayLagMs, 0, 86'400'000},
        {"statement-timeout-ms", &options.statementTimeoutMs, 0, 3'600'000},
        {"body-timeout", &options.bodyTimeout, 1, 3600},
        {"body-memory", &options.bodyMemoryMiB, 1, 65'536},
        {"batch-memory", &options.batchMemoryMiB, 1, 65'536},
        {"stalled-memory", &options.stalledMemoryMiB, 1, 65'536},
        {"drain-timeout", &options.drainTimeout, 1, 3600},
        {"stop-delay", &options.stopDelay, 0, 3600},
    };
    for (const Number& number : numbers) {
        const QString name = QLatin1String(number.name);
        // An option given in neither place keeps the default its field was built with.
        if (!values.contains(name))
            continue;
        const QString value = values.value(name);
        bool ok = false;
        const int n = value.toInt(&ok);
        // toInt takes the whole text or fails, so "10s", an empty value and a number too large for
        // an int all end here with ok false. The field is written only after this test: --workers
        // 300 is above 256 and leaves options.workers as it was.
        if (!ok || n < number.least || n > number.most) {
            // The operator's own text is put in last, so that a %1 inside it is not taken for a
            // place still to be filled.
            error = QStringLiteral("--%1 espera um número de %2 a %3; veio \"%4\".").arg(name).arg(number.least).arg(number.most).arg(value);
            return false;
        }
        *number.target = n;
    }
    return true;
}

/// The demo's size and date.
bool readDemo(const QHash<QString, QString>& values, Options& options, QString& error)
{
    if (values.contains(QStringLiteral("demo-orders"))) {
        const QString value = values.value(QStringLiteral("demo-orders"));
        bool ok = false;
        // Written before it is checked, so a refused value does stay in the field; that does no
        // harm because parseOptions then returns false and main ends without using the options.
        options.demoOrders = value.toInt(&ok);
        if (!ok || options.demoOrders < 0 || options.demoOrders > 10'000'000) {
            error = QStringLiteral("--demo-orders espera um número de 0 a 10000000; veio \"%1\".").arg(value);
            return false;
        }
    }
    if (values.contains(QStringLiteral("demo-date"))) {
        const QString value = values.value(QStringLiteral("demo-date"));
        // A day that does not exist, such as 2023-02-30, gives an invalid date just as a badly
        // formed text does, and both get the message below. Without the option demoDate keeps its
        // default.
        options.demoDate = QDate::fromString(value, Qt::ISODate);
        if (!options.demoDate.isValid()) {
            error = QStringLiteral("--demo-date espera uma data AAAA-MM-DD; veio \"%1\".").arg(value);
            return false;
        }
    }
    return true;
}

/// Reads the command line, and the config file it names; the command line wins. On a mistake
/// returns false with a message.
bool parseOptions(const QStringList& args, Options& options, QString& error)
{
    QCommandLineParser parser;
    addOptions(parser);
    // parse() only reports a failure, where process() would print Qt's own message and end the
    // program; the wording and the exit code stay with main.
    if (!parser.parse(args)) {
        error = commandLineMistake(parser, args);
        return false;
    }
    // Tested before help and version, so a stray word is reported even when --help is also given.
    if (!parser.positionalArguments().isEmpty()) {
        // Not repeated: it may be the rest of a value that lost its quotes (--db host=h password=...).
        error = QStringLiteral("há um argumento que não é uma opção (as opções começam com --; um valor com espaços vai entre aspas).");
        return false;
    }
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    // Returns before the config file and the required --db are looked at, so --help and --version
    // work alone. The caller must test these two fields before it uses any other.
    if (options.help || options.version)
        return true;

    // Both sources meet in this table of texts by option name, and the readers below no longer
    // need to know where a value came from. Only readFlags still asks the parser.
    QHash<QString, QString> values;
    if (parser.isSet(QStringLiteral("config")) && !readConfigFile(parser.value(QStringLiteral("config")), values, error))
        return false;
    // Runs after the config file so that insert replaces what the file said: workers=8 there and
    // --workers 4 here give 4. An option repeated on the command line counts with its last value.
    for (const QString& name : valueOptions)
        if (parser.isSet(name))
            values.insert(name, parser.value(name));
    if (!readFlags(parser, values, options, error))
        return false;
    // A name that was not given yields an empty text, so for these four fields empty means absent.
    options.db = values.value(QStringLiteral("db"));
    options.tokenFile = values.value(QStringLiteral("token-file"));
    options.accessLog = values.value(QStringLiteral("access-log"));
    options.logFile = values.value(QStringLiteral("log-file"));
    // The default address stays when the option is absent: readListen is not called, as it would
    // refuse an empty text.
    if (values.contains(QStringLiteral("listen")) && !readListen(values.value(QStringLiteral("listen")), options, error))
        return false;
    // The readers run one after another and stop at the first mistake, so error holds one message
    // and a later reader does not overwrite it.
    if (!readNumbers(values, options, error) || !readDemo(values, options, error))
        return false;
    // Comes last, so a mistake in another option is told first. An empty value, as in --db= or a
    // bare db= in the file, counts as none; the form of the URL is not examined here.
    if (options.db.isEmpty()) {
        error = QStringLiteral("informe o banco do servidor com --db URL.");
        return false;
    }
    return true;
}

} // namespace

// Sets up the process, reads the options and hands over to AppServer::run, whose result is the
// exit code. A mistake in the options ends with exitUsage and a text on standard error; help and
// version end with 0 and write to standard output, where a script can read them.
int main(int argc, char** argv)
{
    // First of all: a SIGHUP (a closed terminal, a log rotation) must never end the server.
    OperatorSignals::install();
    SqliteDatabase::configureProcess(); // before any SQLite connection, Qt's included
    MemoryReturn::configureProcess(); // before any thread
    QCoreApplication app(argc, argv); // Qt's SQL drivers are plugins, loaded through the application

    Options options;
    QString error;
    if (!parseOptions(QCoreApplication::arguments(), options, error)) {
        // The message is an argument and not the format itself, because it can quote what the
        // operator typed, and a percent sign in it must not be read as a conversion.
        std::fprintf(stderr, "appserver: %s\nUse --help para ver as opções.\n", error.toUtf8().constData());
        return exitUsage;
    }
    // Tested before version, so with both given the help is shown.
    if (options.help) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("appserver %s\n", APPSERVER_VERSION);
        return 0;
    }
    // Done only on request: a server started in the background may have a standard input that is
    // at its end from the beginning, and that must not count as an order to stop.
    if (options.stopOnStdinClose)
        InputClosedStop::watch();
    return AppServer::run(options);
}
