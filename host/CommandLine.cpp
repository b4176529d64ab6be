/*
 * Turns the command line into a HostOptions that the caller can act on, and supplies the usage
 * text. Parsing goes in stages: the environment default, the parser's syntax check, copying the
 * values, then checks on the values themselves. The first failure puts a translated message in
 * `error` and ends the work, so the other fields count only while `error` is empty. Nothing here
 * prints or exits.
 */
#include "CommandLine.h"

#include "Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A free function has no class to name a translation context, so it is fixed here; without a
// matching translation the Portuguese source text comes back.
QString tr(const char* text)
{
    return QCoreApplication::translate("CommandLine", text);
}

} // namespace

// The adjacent literals join into one translation key, so changing any line makes an existing
// translation miss. The 800 repeats the default in DemoEnvironment::start() and must change with
// it.
QString hostUsage()
{
    return tr("Uso: retaguarda [opções]\n"
              "  --settings ARQUIVO   arquivo de configurações (INI); também pela variável RETAGUARDA_SETTINGS\n"
              "  --demo               cria os bancos de demonstração e inicia um servidor de aplicação próprio\n"
              "  --demo-dir PASTA     pasta dos dados de demonstração (padrão: a pasta de dados do usuário)\n"
              "  --demo-orders N      demonstração com N pedidos no total, divididos entre as filiais (com --demo;\n"
              "                       padrão 800)\n"
              "  --screenshot ARQUIVO grava uma imagem PNG da janela principal e encerra\n"
              "  --branch CÓDIGO      filial a consultar antes da imagem (com --screenshot)\n"
              "  --page PÁGINA        pedidos, itens ou recebimentos (com --screenshot)\n"
              "  --filter SITUAÇÕES   filtra antes da imagem pelas situações P, F e C, como \"PF\" (com --screenshot)\n"
              "  --sort TÍTULO        ordena a grade da página pela coluna desse título; \"-TÍTULO\" em ordem\n"
              "                       decrescente (com --screenshot)\n"
              "  --period PERÍODO     filtra antes da imagem pelo período: hoje, 7dias, mes ou DE:ATE com os\n"
              "                       dias como AAAA-MM-DD, um lado vazio para deixá-lo aberto (com --screenshot)\n"
              "  --help               mostra esta ajuda\n");
}

namespace {

/// The message for what QCommandLineParser refused, in the words the host has always used: the
/// parser's own texts are English and name no argument as the user typed it.
QString refusal(const QCommandLineParser& parser, const QStringList& arguments, const QList<QCommandLineOption>& withValue)
{
    const QStringList unknown = parser.unknownOptionNames();
    // Starts at 1 to skip the program name and goes left to right, so the first faulty argument is
    // the one reported.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        // Drops the value and the leading dashes to match the parser's bare names: "--colour=red"
        // gives "colour", while the message still quotes the whole argument.
        const QString bare = QString(name).remove(QRegularExpression(QStringLiteral("^-+")));
        if (unknown.contains(bare))
            return tr("Opção desconhecida: %1").arg(argument);
        // The dashes are required because a separate value may hold "=" too, as in "--settings
        // a=b.ini".
        if (argument.contains(QLatin1Char('=')) && name.startsWith(QLatin1String("--"))) {
            const bool takesValue = std::any_of(withValue.begin(), withValue.end(),
                                                [&](const QCommandLineOption& option) { return option.names().contains(bare); });
            if (!takesValue)
                return tr("A opção %1 não aceita valor.").arg(name);
        }
    }
    // What is left: the last argument is an option whose value never came.
    return tr("A opção %1 precisa de um valor.").arg(arguments.last());
}

} // namespace

// Fills the options from the full argument list, program name included. An option given twice
// keeps its last value, and an absent one leaves its text empty.
HostOptions parseHostOptions(const QStringList& arguments)
{
    HostOptions options;
    options.settingsFile = qEnvironmentVariable(TSettings::EnvironmentVariable);

    QCommandLineParser parser;
    // Makes "-demo" mean "--demo"; by default the parser would split it into the short options d,
    // e, m and o.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption demo(QStringLiteral("demo"));
    const QCommandLineOption settings(QStringLiteral("settings"), QString(), QStringLiteral("ARQUIVO"));
    const QCommandLineOption demoDir(QStringLiteral("demo-dir"), QString(), QStringLiteral("PASTA"));
    const QCommandLineOption demoOrders(QStringLiteral("demo-orders"), QString(), QStringLiteral("N"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("ARQUIVO"));
    const QCommandLineOption branch(QStringLiteral("branch"), QString(), QStringLiteral("CÓDIGO"));
    const QCommandLineOption page(QStringLiteral("page"), QString(), QStringLiteral("PÁGINA"));
    const QCommandLineOption filter(QStringLiteral("filter"), QString(), QStringLiteral("SITUAÇÕES"));
    const QCommandLineOption sort(QStringLiteral("sort"), QString(), QStringLiteral("TÍTULO"));
    const QCommandLineOption period(QStringLiteral("period"), QString(), QStringLiteral("PERÍODO"));
    // Serves both to register these options and to let refusal() tell which ones take a value, so
    // a new option with a value belongs here.
    const QList<QCommandLineOption> withValue = {settings, demoDir, demoOrders, screenshot, branch, page, filter, sort, period};
    parser.addOptions(withValue);
    parser.addOption(help);
    parser.addOption(demo);
    // The parser would take "--" as the end of the options; the host has no arguments after it.
    if (arguments.mid(1).contains(QStringLiteral("--"))) {
        options.error = tr("Opção desconhecida: %1").arg(QStringLiteral("--"));
        return options;
    }
    // parse() reports failure through its result, where process() would show the parser's own
    // message and end the program.
    if (!parser.parse(arguments)) {
        options.error = refusal(parser, arguments, withValue);
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.error = tr("Opção desconhecida: %1").arg(parser.positionalArguments().constFirst());
        return options;
    }
    // Later checks still run with --help, so showHelp and `error` can both be set, as with "--help
    // --page x".
    options.showHelp = parser.isSet(help);
    options.demo = parser.isSet(demo);
    // Guarded, unlike the values below, so that an absent option does not wipe the path taken from
    // the environment.
    if (parser.isSet(settings))
        options.settingsFile = parser.value(settings);
    options.demoDir = parser.value(demoDir);
    options.screenshot = parser.value(screenshot);
    options.branch = parser.value(branch);
    options.page = parser.value(page);
    options.filter = parser.value(filter).toUpper();
    options.sort = parser.value(sort);
    options.period = parser.value(period).toLower();
    if (parser.isSet(demoOrders)) {
        const QString value = parser.value(demoOrders);
        bool ok = false;
        options.demoOrders = value.toInt(&ok);
        if (!ok || options.demoOrders < 0 || options.demoOrders > MaxDemoOrders) {
            options.error = tr("A opção --demo-orders espera um número de 0 a %1; veio \"%2\".").arg(MaxDemoOrders).arg(value);
            return options;
        }
    }
    // Refused numbers have already returned, so 0 or more means the option was given; 0 itself
    // counts, and -1 means it was absent.
    if (options.demoOrders >= 0 && !options.demo) {
        options.error = tr("A opção --demo-orders só vale com --demo.");
        return options;
    }
    // The filter is already in upper case, so "pf" passes as "PF"; order and repeats are free
    // within three letters.
    static const QRegularExpression situations(QStringLiteral("^[PFC]{1,3}$"));
    if (!options.filter.isEmpty() && !situations.match(options.filter).hasMatch()) {
        options.error = tr("Filtro desconhecido: %1 (use as situações P, F e C, como PF).").arg(options.filter);
        return options;
    }
    // Either side of the colon may be missing, so "2026-12-01:" leaves the end open. The pattern
    // would also take a lone ":", which sets no limit at all and is refused separately below.
    static const QRegularExpression periodForm(QStringLiteral("^(hoje|7dias|mes|(\\d{4}-\\d{2}-\\d{2})?:(\\d{4}-\\d{2}-\\d{2})?)$"));
    if (!options.period.isEmpty() && (!periodForm.match(options.period).hasMatch() || options.period == QLatin1String(":"))) {
        options.error = tr("Período desconhecido: %1 (use hoje, 7dias, mes ou DE:ATE, como 2026-12-01:2026-12-18).").arg(options.period);
        return options;
    }
    // The empty entry lets an absent --page through.
    const QStringList pages = {QString(), QStringLiteral("pedidos"), QStringLiteral("itens"), QStringLiteral("recebimentos")};
    if (!pages.contains(options.page))
        options.error = tr("Página desconhecida: %1 (use pedidos, itens ou recebimentos).").arg(options.page);
    return options;
}
