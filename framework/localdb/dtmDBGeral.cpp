/*
 * Keeps the local database connection, registered with Qt under ConnectionName, and opens it from
 * the settings on first use. database and ensureOpen lead to open, which drops any earlier
 * connection, checks the settings, reads the password and only then registers and opens a new one.
 * Failures come as an EFrameworkError whose text names the settings to check, picked by
 * settingsToCheck when the database itself refuses. The module is reached through the current
 * context, and resetting its part there closes and removes the connection.
 */
#include "localdb/dtmDBGeral.h"

#include "platform/PrivateFile.h"
#include "runtime/Context.h"

#include "Errors.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("dtmDBGeral", text);
}

QString key(const char* name)
{
    return QStringLiteral("\"%1\"").arg(QString::fromLatin1(name));
}

// "a configuração "x"" or "as configurações "x", "y" e "z"", for the end of a message.
QString checkSettings(const QList<const char*>& names)
{
    // At least one name is required, because takeLast needs an entry. Three names a, b and c come
    // out as "a", "b" e "c".
    QStringList quoted;
    for (const char* name : names)
        quoted.append(key(name));
    if (quoted.size() == 1)
        return tr("Verifique a configuração %1.").arg(quoted.first());
    const QString last = quoted.takeLast();
    return tr("Verifique as configurações %1 e %2.").arg(quoted.join(QLatin1String(", ")), last);
}

// The environment variable goes before the file. Once its name is configured the file is not
// consulted: a variable that is not set is an error, and one set to nothing gives an empty
// password. With neither configured the result is empty too, and open then sets no password.
QString readPassword()
{
    const QString variable = TSettings::databasePasswordEnv().trimmed();
    if (!variable.isEmpty()) {
        if (!qEnvironmentVariableIsSet(variable.toLocal8Bit().constData())) {
            throw EFrameworkError(tr("A variável de ambiente \"%1\", que deve trazer a senha do banco de dados local, não está definida. %2")
                                      .arg(variable, checkSettings({TSettings::Key::DatabasePasswordEnv})));
        }
        return qEnvironmentVariable(variable.toLocal8Bit().constData());
    }
    const QString path = TSettings::databasePasswordFile().trimmed();
    if (path.isEmpty())
        return QString();
    return TdtmDBGeral::readPasswordFile(path);
}

// Which settings most likely need fixing, judged from the driver and the database's reason.
QList<const char*> settingsToCheck(const QString& driver, const QString& reason, bool remote)
{
    using K = TSettings::Key;
    // The reason is compared in lower case. For PostgreSQL the opening quote tells similar
    // messages apart: role "app" does not exist points to the user settings, database "app" does
    // not exist to the database name. A reason that fits neither leads to host and port.
    const QString r = reason.toLower();
    if (driver == QLatin1String("QPSQL")) {
        if (r.contains(QLatin1String("database \"")) && r.contains(QLatin1String("does not exist")))
            return {K::DatabaseName};
        if (r.contains(QLatin1String("password")) || r.contains(QLatin1String("role \""))
            || r.contains(QLatin1String("authentication")))
            return {K::DatabaseUser, K::DatabasePasswordEnv, K::DatabasePasswordFile};
        return {K::DatabaseHost, K::DatabasePort};
    }
    if (driver == QLatin1String("QIBASE") && remote) {
        if (r.contains(QLatin1String("network")) || r.contains(QLatin1String("connect")))
            return {K::DatabaseHost, K::DatabasePort};
        if (r.contains(QLatin1String("password")) || r.contains(QLatin1String("user name")))
            return {K::DatabaseUser, K::DatabasePasswordEnv, K::DatabasePasswordFile};
    }
    return {K::DatabaseName};
}

} // namespace

// The three objects are children of the module, so they are destroyed with it.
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

// Ties the module to a context: resetting the part closes the connection but keeps the module
// object, which can open again later.
struct TdtmDBGeral::Shared final : TContextPart {
    TdtmDBGeral module;
    void reset() override { module.reset(); }
};

TdtmDBGeral& TdtmDBGeral::instance()
{
    return TContext::current().part<Shared>().module;
}

QString TdtmDBGeral::describe(const QString& what, const QSqlError& error)
{
    const QString reason = error.text().trimmed();
    return reason.isEmpty() ? what : tr("%1\nMotivo: %2").arg(what, reason);
}

// Returns the first line only, without its line end; other blanks stay, so "abc " followed by CRLF
// gives "abc " with the blank. An empty file gives an empty password. Access by others is checked
// before any content is read.
QString TdtmDBGeral::readPasswordFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        throw EFrameworkError(tr("Não foi possível ler o arquivo de senha do banco de dados local \"%1\". %2")
                                  .arg(path, checkSettings({TSettings::Key::DatabasePasswordFile})));
    }
    // A password that others may read is no secret: refuse it rather than use it.
    if (Platform::othersMayAccess(path)) {
        throw EFrameworkError(tr("O arquivo de senha do banco de dados local \"%1\" pode ser lido ou alterado por outros usuários. "
                                 "%2 %3")
                                  .arg(path, Platform::ownerOnlyAdvice(), checkSettings({TSettings::Key::DatabasePasswordFile})));
    }
    QString line = QString::fromUtf8(file.readLine());
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

QSqlDatabase TdtmDBGeral::database()
{
    // The false keeps Qt from opening the connection by itself; ensureOpen does it, so that
    // failures carry the texts made here.
    QSqlDatabase database = QSqlDatabase::database(QLatin1String(ConnectionName), false);
    ensureOpen(database);
    return database;
}

// The handle is passed by reference because open removes the old connection and registers another;
// the caller's handle has to be replaced by one for the new connection.
void TdtmDBGeral::ensureOpen(QSqlDatabase& database)
{
    if (database.isValid() && database.isOpen())
        return;
    open();
    database = QSqlDatabase::database(QLatin1String(ConnectionName), false);
}

void TdtmDBGeral::reset()
{
    if (QSqlDatabase::contains(QLatin1String(ConnectionName))) {
        {
            // The inner block ends this handle's life before removeDatabase, which Qt requires: a
            // connection must not be removed while a handle to it is still held.
            QSqlDatabase database = QSqlDatabase::database(QLatin1String(ConnectionName), false);
            database.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(ConnectionName));
    }
}

void TdtmDBGeral::open()
{
    using K = TSettings::Key;
    // Starts from no connection at all. The checks that follow throw before addDatabase, so a
    // wrong setting leaves nothing registered.
    reset();
    const QString driver = TSettings::databaseDriver().trimmed();
    if (driver.isEmpty()) {
        throw EFrameworkError(tr("O driver do banco de dados local não foi informado. %1").arg(checkSettings({K::DatabaseDriver})));
    }
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw EFrameworkError(tr("O driver de banco de dados \"%1\" não está disponível (disponíveis: %2). %3")
                                  .arg(driver, QSqlDatabase::drivers().join(QLatin1String(", ")), checkSettings({K::DatabaseDriver})));
    }
    const QString name = TSettings::databaseName().trimmed();
    if (name.isEmpty())
        throw EFrameworkError(tr("O banco de dados local não foi informado. %1").arg(checkSettings({K::DatabaseName})));
    const QString host = TSettings::databaseHost().trimmed();
    // SQLite names a local file, and so does Firebird without a host. With a host the path belongs
    // to the server and cannot be looked up here.
    const bool isFile = driver == QLatin1String("QSQLITE") || (driver == QLatin1String("QIBASE") && host.isEmpty());
    // Opening a missing file would create an empty database (SQLite) or fail with an engine
    // message (Firebird); either way the user must be told which setting points at it.
    if (isFile && name != QLatin1String(":memory:") && !QFileInfo::exists(name)) {
        throw EFrameworkError(tr("O banco de dados local \"%1\" não existe. %2").arg(name, checkSettings({K::DatabaseName})));
    }
    const QString password = readPassword();

    {
        QSqlDatabase database = QSqlDatabase::addDatabase(driver, QLatin1String(ConnectionName));
        database.setDatabaseName(name);
        if (!host.isEmpty())
            database.setHostName(host);
        // A port of 0 or less is not passed on, which leaves the driver's default.
        if (TSettings::databasePort() > 0)
            database.setPort(TSettings::databasePort());
        if (!TSettings::databaseUser().isEmpty())
            database.setUserName(TSettings::databaseUser());
        if (!password.isEmpty())
            database.setPassword(password);
        // Firebird exchanges text as UTF-8 on this connection, and PostgreSQL gives up connecting
        // after 10 seconds.
        if (driver == QLatin1String("QIBASE"))
            database.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        else if (driver == QLatin1String("QPSQL"))
            database.setConnectOptions(QStringLiteral("connect_timeout=10"));

        if (!database.open()) {
            // The error is copied first, since the next line lets go of the connection it came
            // from. The handle has to be emptied before reset, or the connection would still be in
            // use when it is removed.
            const QSqlError error = database.lastError();
            database = QSqlDatabase();
            reset();
            throw EFrameworkError(describe(tr("Não foi possível abrir o banco de dados local \"%1\" (%2). %3")
                                               .arg(name, driver, checkSettings(settingsToCheck(driver, error.text(), !host.isEmpty()))),
                                           error));
        }
    }
}
