// localdb-create: creates whatever is missing of the local demo database on one engine.
#include "Errors.h"
#include "LocalDemoDatabase.h"
#include "localdb/dtmDBGeral.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Turns the options into a Target, runs createLocalDemoDatabase once and prints its Outcome.
// Returns 0 when the run went through, 1 when an EFrameworkError stopped it and 2 when a check
// made here rejects the options.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("localdb-create"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Cria o banco de dados local de demonstração (filiais e clientes); "
                                                    "só cria o que falta."));
    parser.addHelpOption();
    const QCommandLineOption driver(QStringLiteral("driver"), QStringLiteral("Driver: QSQLITE, QIBASE ou QPSQL."), QStringLiteral("driver"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Arquivo (SQLite, Firebird) ou nome do banco (PostgreSQL)."), QStringLiteral("nome"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Servidor (PostgreSQL: nome, endereço ou pasta do socket)."),
                                  QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Porta do servidor."), QStringLiteral("porta"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Usuário do banco."), QStringLiteral("usuário"));
    // Takes the name of a variable, not the password itself, which keeps the password out of the
    // command line that process listings show.
    const QCommandLineOption passwordEnv(QStringLiteral("password-env"), QStringLiteral("Variável de ambiente com a senha."),
                                         QStringLiteral("variável"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("Arquivo com a senha, legível só pelo dono."), QStringLiteral("arquivo"));
    parser.addOptions({driver, database, host, port, user, passwordEnv, passwordFile});
    // Ends the program by itself for --help or an unknown option, so the code below runs only with
    // options that could be parsed.
    parser.process(app);

    QTextStream out(stdout);
    // Errors have their own stream, so redirected standard output holds only the results.
    QTextStream err(stderr);
    // Only these two are required; the other fields of the target may stay empty, and the port 0.
    if (!parser.isSet(driver) || !parser.isSet(database)) {
        err << "Informe --driver e --database (veja --help).\n";
        return 2;
    }

    LocalDb::Target target;
    // Upper case lets "--driver qsqlite" name the driver QSQLITE.
    target.driver = parser.value(driver).toUpper();
    target.database = parser.value(database);
    target.host = parser.value(host);
    target.user = parser.value(user);
    if (parser.isSet(port)) {
        bool ok = false;
        target.port = parser.value(port).toInt(&ok);
        // Both tests are needed: "abc" fails the conversion, while 70000 converts but lies outside
        // the range of ports.
        if (!ok || target.port <= 0 || target.port > 65535) {
            err << "Porta inválida: " << parser.value(port) << "\n";
            return 2;
        }
    }
    try {
        // When both password options are given, the variable wins and the file is not read. With
        // neither, the password stays empty.
        if (parser.isSet(passwordEnv)) {
            const QByteArray name = parser.value(passwordEnv).toLocal8Bit();
            // Tells an unset variable, which is an error, from one that is set but empty, which is
            // accepted as an empty password.
            if (!qEnvironmentVariableIsSet(name.constData())) {
                err << "A variável de ambiente \"" << parser.value(passwordEnv) << "\" não está definida.\n";
                return 2;
            }
            target.password = qEnvironmentVariable(name.constData());
        } else if (parser.isSet(passwordFile)) {
            target.password = TdtmDBGeral::readPasswordFile(parser.value(passwordFile));
        }

        const LocalDb::Outcome outcome = LocalDb::createLocalDemoDatabase(target);
        if (outcome.databaseCreated)
            out << "Banco de dados criado: " << target.database << "\n";
        for (const QString& table : outcome.tablesCreated)
            out << "Tabela criada: " << table << "\n";
        for (const QString& statement : outcome.statementsRun)
            out << "Rotina definida: " << statement << "\n";
        out << "Filiais incluídas: " << outcome.branchesAdded << "; clientes incluídos: " << outcome.clientsAdded << "\n";
    } catch (const EFrameworkError& e) {
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}
