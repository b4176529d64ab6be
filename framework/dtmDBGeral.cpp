/*
 * Opens the application's local database from its settings and hands out the one named connection.
 * database() and ensureOpen() check the connection and call open() only when it is missing or
 * closed. open() starts with reset(), so each attempt builds the connection anew from the settings
 * as they are then. Failures to open leave as EFrameworkError, with a text that names the setting
 * to check.
 */
#include "dtmDBGeral.h"

#include "Errors.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// Gives the free function readPassword() a translation context, as it has no class whose tr() it
// could use.
QString tr(const char* text)
{
    return QCoreApplication::translate("dtmDBGeral", text);
}

QString readPassword()
{
    // A named environment variable wins over the file: if that variable is not set, the password
    // is empty and the file is not tried.
    const QString variable = TSettings::databasePasswordEnv();
    if (!variable.isEmpty())
        return qEnvironmentVariable(variable.toLocal8Bit().constData());
    const QString path = TSettings::databasePasswordFile();
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFrameworkError(tr("Não foi possível ler o arquivo de senha do banco local. Verifique a configuração \"%1\".")
                                  .arg(QString::fromLatin1(TSettings::Key::DatabasePasswordFile)));
    // Only the first line counts, and trimmed() drops its line break together with any blanks at
    // either end.
    return QString::fromUtf8(file.readLine()).trimmed();
}

} // namespace

// The three children carry only their names here; the connection itself is kept by QSqlDatabase
// under ConnectionName.
TdtmDBGeral::TdtmDBGeral()
    : adcGeral(new QObject(this))
    , dtbGeral(new QObject(this))
    , ibtGeral(new QObject(this))
{
    setObjectName(QStringLiteral("dtmDBGeral"));
    adcGeral->setObjectName(QStringLiteral("adcGeral"));
    dtbGeral->setObjectName(QStringLiteral("dtbGeral"));
    ibtGeral->setObjectName(QStringLiteral("ibtGeral"));
}

TdtmDBGeral& TdtmDBGeral::instance()
{
    static TdtmDBGeral module;
    return module;
}

QString TdtmDBGeral::describe(const QString& what, const QSqlError& error)
{
    const QString reason = error.text().trimmed();
    // Both values go into one arg() call, so a "%2" that happens to stand in what is not taken for
    // the place of the reason.
    return reason.isEmpty() ? what : tr("%1\nMotivo: %2").arg(what, reason);
}

QSqlDatabase TdtmDBGeral::database()
{
    // The false keeps Qt from opening the connection by itself, so that opening goes through
    // open() with its checks and messages.
    QSqlDatabase database = QSqlDatabase::database(QLatin1String(ConnectionName), false);
    ensureOpen(database);
    return database;
}

void TdtmDBGeral::ensureOpen(QSqlDatabase& database)
{
    if (database.isValid() && database.isOpen())
        return;
    open();
    // open() registers a new connection under the same name, so the caller's handle has to be
    // fetched again.
    database = QSqlDatabase::database(QLatin1String(ConnectionName), false);
}

void TdtmDBGeral::reset()
{
    if (QSqlDatabase::contains(QLatin1String(ConnectionName))) {
        {
            // The inner block ends this handle before removeDatabase(), which expects no
            // QSqlDatabase object to be using the connection.
            QSqlDatabase database = QSqlDatabase::database(QLatin1String(ConnectionName), false);
            database.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(ConnectionName));
    }
}

void TdtmDBGeral::open()
{
    reset();
    const QString driver = TSettings::databaseDriver();
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw EFrameworkError(tr("O driver de banco de dados \"%1\" não está disponível. Verifique a configuração \"%2\".")
                                  .arg(driver, QString::fromLatin1(TSettings::Key::DatabaseDriver)));
    }
    const QString name = TSettings::databaseName();
    // SQLite creates a missing file when it opens one, so a mistyped path would give an empty
    // database instead of an error.
    if (driver == QLatin1String("QSQLITE") && !QFileInfo::exists(name)) {
        throw EFrameworkError(tr("O banco de dados local \"%1\" não existe. Verifique a configuração \"%2\".")
                                  .arg(name, QString::fromLatin1(TSettings::Key::DatabaseName)));
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(driver, QLatin1String(ConnectionName));
    database.setDatabaseName(name);
    // An empty host or user, or a port of 0, is not passed on, which leaves the driver's own
    // default in force.
    if (!TSettings::databaseHost().isEmpty())
        database.setHostName(TSettings::databaseHost());
    if (TSettings::databasePort() > 0)
        database.setPort(TSettings::databasePort());
    if (!TSettings::databaseUser().isEmpty())
        database.setUserName(TSettings::databaseUser());
    const QString password = readPassword();
    if (!password.isEmpty())
        database.setPassword(password);
    if (!database.open()) {
        // The error is copied out first, because reset() closes and removes the connection it
        // comes from.
        const QSqlError error = database.lastError();
        reset();
        throw EFrameworkError(describe(tr("Não foi possível abrir o banco de dados local \"%1\". Verifique a configuração \"%2\".")
                                           .arg(name, QString::fromLatin1(TSettings::Key::DatabaseName)),
                                       error));
    }
}
