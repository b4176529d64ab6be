#include "CommandLine.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("CommandLine", text);
}

} // namespace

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

HostOptions parseHostOptions(const QStringList& arguments)
{
    HostOptions options;
    options.settingsFile = qEnvironmentVariable(TSettings::EnvironmentVariable);
    const QStringList withValue = {QStringLiteral("--settings"), QStringLiteral("--demo-dir"), QStringLiteral("--demo-orders"),
                                   QStringLiteral("--screenshot"),
                                   QStringLiteral("--branch"), QStringLiteral("--page"), QStringLiteral("--filter"),
                                   QStringLiteral("--sort"), QStringLiteral("--period")};
    for (int i = 1; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool hasValue = false;
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
            hasValue = true;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            options.showHelp = true;
            continue;
        }
        if (name == QLatin1String("--demo")) {
            options.demo = true;
            continue;
        }
        if (!withValue.contains(name)) {
            options.error = tr("Opção desconhecida: %1").arg(arguments[i]);
            return options;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                options.error = tr("A opção %1 precisa de um valor.").arg(name);
                return options;
            }
            value = arguments[++i];
        }
        if (name == QLatin1String("--settings"))
            options.settingsFile = value;
        else if (name == QLatin1String("--demo-dir"))
            options.demoDir = value;
        else if (name == QLatin1String("--demo-orders")) {
            bool ok = false;
            options.demoOrders = value.toInt(&ok);
            if (!ok || options.demoOrders < 0 || options.demoOrders > MaxDemoOrders) {
                options.error = tr("A opção --demo-orders espera um número de 0 a %1; veio \"%2\".").arg(MaxDemoOrders).arg(value);
                return options;
            }
        } else if (name == QLatin1String("--screenshot"))
            options.screenshot = value;
        else if (name == QLatin1String("--branch"))
            options.branch = value;
        else if (name == QLatin1String("--page"))
            options.page = value;
        else if (name == QLatin1String("--filter"))
            options.filter = value.toUpper();
        else if (name == QLatin1String("--sort"))
            options.sort = value;
        else if (name == QLatin1String("--period"))
            options.period = value.toLower();
    }
    if (options.demoOrders >= 0 && !options.demo) {
        options.error = tr("A opção --demo-orders só vale com --demo.");
        return options;
    }
    static const QRegularExpression situations(QStringLiteral("^[PFC]{1,3}$"));
    if (!options.filter.isEmpty() && !situations.match(options.filter).hasMatch()) {
        options.error = tr("Filtro desconhecido: %1 (use as situações P, F e C, como PF).").arg(options.filter);
        return options;
    }
    static const QRegularExpression period(QStringLiteral("^(hoje|7dias|mes|(\\d{4}-\\d{2}-\\d{2})?:(\\d{4}-\\d{2}-\\d{2})?)$"));
    if (!options.period.isEmpty() && (!period.match(options.period).hasMatch() || options.period == QLatin1String(":"))) {
        options.error = tr("Período desconhecido: %1 (use hoje, 7dias, mes ou DE:ATE, como 2026-12-01:2026-12-18).").arg(options.period);
        return options;
    }
    const QStringList pages = {QString(), QStringLiteral("pedidos"), QStringLiteral("itens"), QStringLiteral("recebimentos")};
    if (!pages.contains(options.page))
        options.error = tr("Página desconhecida: %1 (use pedidos, itens ou recebimentos).").arg(options.page);
    return options;
}
