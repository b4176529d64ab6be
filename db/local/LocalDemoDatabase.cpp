/*
 * Creates the local demo database for SQLite, Firebird or PostgreSQL and brings an existing one up
 * to the demo schema and rows. Control runs one way: the driver picks a schema script, the
 * database is created if absent, a private connection opens it, the script's statements run, and
 * the branches and clients go in under one transaction. What is already there is kept, so a second
 * run adds only what is missing. Failures are thrown as EFrameworkError with a translated message,
 * while the returned Outcome tells what this run created.
 */
#include "LocalDemoDatabase.h"

#include "DemoCatalog.h"
#include "Errors.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#if LOCALDB_FIREBIRD
#include <ibase.h>
#endif

namespace LocalDb {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("LocalDb", text);
}

QString reasonOf(const QSqlError& error)
{
    return error.text().trimmed();
}

bool isSqlite(const Target& t) { return t.driver == QLatin1String("QSQLITE"); }
bool isFirebird(const Target& t) { return t.driver == QLatin1String("QIBASE"); }
bool isPostgres(const Target& t) { return t.driver == QLatin1String("QPSQL"); }

// Wraps the text in the quote character and doubles that character inside it, as SQL expects: with
// a single quote, O'Neil becomes 'O''Neil'. It serves both string literals (single quote) and
// identifiers (double quote), for statements where a value cannot be bound.
QString quoted(const QString& text, QChar quote)
{
    QString doubled = text;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

// A connection of its own, closed and removed when it goes, whatever happens in between.
class ScopedConnection {
public:
    // The random name keeps this connection apart from others in Qt's global registry, where
    // adding a second one under the same name would replace the first. Settings left empty or zero
    // are not passed on, so the driver's own defaults apply to them.
    ScopedConnection(const Target& target, const QString& database)
        : m_name(QStringLiteral("localdb-%1").arg(QUuid::createUuid().toString(QUuid::Id128)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, m_name);
        db.setDatabaseName(database);
        if (!target.host.isEmpty())
            db.setHostName(target.host);
        if (target.port > 0)
            db.setPort(target.port);
        // The same fallback as in createFirebirdDatabase: the two must agree, so that the user who
        // creates the database is also the one who connects to it.
        const QString user = target.user.isEmpty() && isFirebird(target) ? QStringLiteral("SYSDBA") : target.user;
        if (!user.isEmpty())
            db.setUserName(user);
        if (!target.password.isEmpty())
            db.setPassword(target.password);
        if (isFirebird(target))
            db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        else if (isPostgres(target))
            db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    ~ScopedConnection()
    {
        {
            // The inner block destroys this handle before removeDatabase runs, because Qt requires
            // that no handle or query still use a connection being removed. Passing false fetches
            // the connection without opening it again.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    // The handle returned shares this connection, so it and any query built on it must be gone
    // before the ScopedConnection is. Declaring them after it in the same scope gives that order.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Writes to reason only on failure, and reason must not be null.
    bool open(QString* reason)
    {
        QSqlDatabase d = db();
        if (d.open())
            return true;
        *reason = reasonOf(d.lastError());
        return false;
    }

private:
    QString m_name;
};

#if LOCALDB_FIREBIRD
QString firebirdStatus(const ISC_STATUS* status)
{
    QStringList parts;
    char buffer[1024];
    const ISC_STATUS* vector = status;
    // fb_interpret writes one message, moves the pointer to the next and returns zero when none is
    // left. It works on a copy of the pointer, and the messages end up joined into one line.
    while (fb_interpret(buffer, sizeof buffer, &vector))
        parts.append(QString::fromLocal8Bit(buffer));
    return parts.join(QLatin1String(" - "));
}

// The Firebird client API can create a database; Qt's driver can only attach to one.
void createFirebirdDatabase(const Target& target)
{
    QString location = target.database;
    if (!target.host.isEmpty()) {
        // A host "srv" with port 3051 and database "/data/demo.fdb" gives
        // "srv/3051:/data/demo.fdb"; without a port it is "srv:/data/demo.fdb", and without a host
        // just the path.
        location = target.port > 0 ? QStringLiteral("%1/%2:%3").arg(target.host).arg(target.port).arg(target.database)
                                   : QStringLiteral("%1:%2").arg(target.host, target.database);
    }
    const QString user = target.user.isEmpty() ? QStringLiteral("SYSDBA") : target.user;
    QString sql = QStringLiteral("CREATE DATABASE %1 USER %2").arg(quoted(location, QLatin1Char('\'')), quoted(user, QLatin1Char('\'')));
    if (!target.password.isEmpty())
        sql += QStringLiteral(" PASSWORD %1").arg(quoted(target.password, QLatin1Char('\'')));
    sql += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    const QByteArray statement = sql.toUtf8();

    ISC_STATUS_ARRAY status = {};
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
    // CREATE DATABASE runs with no attachment, so both handles start at zero and the call fills in
    // the database one. The length of 0 says that the statement ends at its null byte. A nonzero
    // result means failure, with the details in status.
    if (isc_dsql_execute_immediate(status, &database, &transaction, 0, statement.constData(), SQL_DIALECT_V6, nullptr)) {
        throw EFrameworkError(tr("Não foi possível criar o banco de dados Firebird \"%1\".\nMotivo: %2")
                                  .arg(target.database, firebirdStatus(status)));
    }
    // Creation leaves this process attached. Detaching ends that attachment and keeps the
    // database, which is opened afterwards through Qt.
    isc_detach_database(status, &database);
}
#else
// Reached only when the database has to be created: ensureDatabase returns earlier for one that it
// finds, which needs nothing but Qt's driver.
void createFirebirdDatabase(const Target& target)
{
    throw EFrameworkError(tr("Não foi possível criar o banco de dados Firebird \"%1\": este programa foi compilado sem o Firebird.")
                              .arg(target.database));
}
#endif

// PostgreSQL databases are made from the server's maintenance database.
bool createPostgresDatabase(const Target& target)
{
    ScopedConnection maintenance(target, QStringLiteral("postgres"));
    QString reason;
    if (!maintenance.open(&reason)) {
        throw EFrameworkError(tr("Não foi possível conectar ao servidor PostgreSQL (%1, porta %2) como \"%3\".\nMotivo: %4")
                                  .arg(target.host.isEmpty() ? QStringLiteral("localhost") : target.host)
                                  .arg(target.port > 0 ? target.port : 5432)
                                  .arg(target.user, reason));
    }
    QSqlQuery query(maintenance.db());
    // The name is compared exactly as given, and the CREATE below quotes it, so PostgreSQL does
    // not fold its case: "Demo" is created as "Demo" and found again on the next run.
    query.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :name"));
    query.bindValue(QStringLiteral(":name"), target.database);
    if (!query.exec())
        throw EFrameworkError(tr("Não foi possível consultar os bancos do servidor PostgreSQL.\nMotivo: %1").arg(reasonOf(query.lastError())));
    if (query.next())
        return false;
    query.finish();
    // An identifier cannot be a bound value, hence the quoting. template0 is the template that
    // accepts an encoding different from the server's default one.
    const QString create = QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                               .arg(quoted(target.database, QLatin1Char('"')));
    if (!query.exec(create)) {
        throw EFrameworkError(tr("Não foi possível criar o banco de dados PostgreSQL \"%1\".\nMotivo: %2")
                                  .arg(target.database, reasonOf(query.lastError())));
    }
    return true;
}

// Also true when the folder already exists. A relative path is resolved against the working
// directory.
bool ensureFileFolder(const QString& path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

// Returns true when the database is new and false when it was already there. For SQLite, true
// comes before the file exists. A driver that is neither SQLite nor Firebird is taken as
// PostgreSQL, which holds because the caller has already turned away drivers without a schema
// script.
bool ensureDatabase(const Target& target)
{
    if (isSqlite(target)) {
        if (QFileInfo::exists(target.database))
            return false;
        if (!ensureFileFolder(target.database))
            throw EFrameworkError(tr("Não foi possível criar a pasta do banco de dados local \"%1\".").arg(target.database));
        return true; // opening the file creates it
    }
    if (isFirebird(target)) {
        if (target.host.isEmpty()) {
            if (QFileInfo::exists(target.database))
                return false;
            if (!ensureFileFolder(target.database))
                throw EFrameworkError(tr("Não foi possível criar a pasta do banco de dados local \"%1\".").arg(target.database));
        } else {
            // A remote file cannot be checked from here, so a successful connection is the proof
            // that the database exists. Any failed open leads to the creation attempt, and it is
            // that attempt's error that the user sees.
            ScopedConnection probe(target, target.database);
            QString reason;
            if (probe.open(&reason))
                return false;
        }
        createFirebirdDatabase(target);
        return true;
    }
    return createPostgresDatabase(target);
}

// Inserts the pairs whose code is not in the table yet; a code that is present keeps its current
// name. The check sees rows inserted earlier in the same transaction, so a code repeated in the
// list goes in once. The caller owns the transaction and must roll back when this throws.
void insertMissing(QSqlDatabase& db, const QString& table, const QString& keyColumn, const QString& nameColumn,
                   const QList<QPair<QString, QString>>& rows, int& added)
{
    QSqlQuery exists(db);
    QSqlQuery insert(db);
    if (!exists.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :code").arg(table, keyColumn))
        || !insert.prepare(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (:code, :name)").arg(table, keyColumn, nameColumn))) {
        // When the first prepare fails the second is never tried, so the error comes from
        // whichever query holds one.
        const QSqlError error = exists.lastError().isValid() ? exists.lastError() : insert.lastError();
        throw EFrameworkError(tr("Não foi possível gravar os dados de demonstração na tabela %1.\nMotivo: %2").arg(table, reasonOf(error)));
    }
    for (const auto& [code, name] : rows) {
        exists.bindValue(QStringLiteral(":code"), code);
        if (!exists.exec() || !exists.next())
            throw EFrameworkError(tr("Não foi possível ler a tabela %1.\nMotivo: %2").arg(table, reasonOf(exists.lastError())));
        const bool present = exists.value(0).toInt() > 0;
        exists.finish();
        if (present)
            continue;
        insert.bindValue(QStringLiteral(":code"), code);
        insert.bindValue(QStringLiteral(":name"), name);
        if (!insert.exec())
            throw EFrameworkError(tr("Não foi possível gravar %1 na tabela %2.\nMotivo: %3").arg(code, table, reasonOf(insert.lastError())));
        ++added;
    }
}

} // namespace

// Gives an empty string for an unknown driver or a resource that cannot be read;
// createLocalDemoDatabase stops on either.
QString schemaScript(const QString& driver)
{
    QString resource;
    if (driver == QLatin1String("QSQLITE"))
        resource = QStringLiteral(":/localdb/sqlite.sql");
    else if (driver == QLatin1String("QIBASE"))
        resource = QStringLiteral(":/localdb/firebird.sql");
    else if (driver == QLatin1String("QPSQL"))
        resource = QStringLiteral(":/localdb/postgresql.sql");
    else
        return QString();
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

Outcome createLocalDemoDatabase(const QString& driver, const QString& database)
{
    Target target;
    target.driver = driver;
    target.database = database;
    return createLocalDemoDatabase(target);
}

// The checks on script, driver and name come before ensureDatabase, so a bad target fails without
// leaving a folder or database behind.
Outcome createLocalDemoDatabase(const Target& target)
{
    const QString script = schemaScript(target.driver);
    if (script.isEmpty()) {
        throw EFrameworkError(tr("Não há esquema de banco de dados local para o driver \"%1\" (use QSQLITE, QIBASE ou QPSQL).")
                                  .arg(target.driver));
    }
    if (!QSqlDatabase::isDriverAvailable(target.driver))
        throw EFrameworkError(tr("O driver de banco de dados \"%1\" não está instalado.").arg(target.driver));
    if (target.database.trimmed().isEmpty())
        throw EFrameworkError(tr("Informe o banco de dados local a criar."));

    Outcome outcome;
    outcome.databaseCreated = ensureDatabase(target);

    ScopedConnection connection(target, target.database);
    QString reason;
    if (!connection.open(&reason))
        throw EFrameworkError(tr("Não foi possível abrir o banco de dados local \"%1\".\nMotivo: %2").arg(target.database, reason));
    QSqlDatabase db = connection.db();

    // Databases report names in different cases, PostgreSQL folding unquoted ones to lower case.
    // The lookup below is case-sensitive, so it relies on createdTable giving upper case.
    QStringList existing;
    for (const QString& table : db.tables(QSql::Tables))
        existing.append(table.toUpper());
    for (const QString& statement : scriptStatements(script)) {
        // A statement with no table name here is never skipped: it runs again on a database that
        // already has the schema, so the script must hold only statements of that kind that can be
        // repeated.
        const QString table = createdTable(statement);
        if (!table.isEmpty() && existing.contains(table))
            continue;
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            throw EFrameworkError(tr("Não foi possível criar o esquema do banco de dados local \"%1\".\nComando: %2\nMotivo: %3")
                                      .arg(target.database, statement.section(QLatin1Char('\n'), 0, 0), reasonOf(query.lastError())));
        }
        if (!table.isEmpty())
            outcome.tablesCreated.append(table);
        else
            outcome.statementsRun.append(statement.section(QLatin1Char('\n'), 0, 0).trimmed());
    }

    QList<QPair<QString, QString>> branches;
    for (const DemoCatalog::Branch& branch : DemoCatalog::branches())
        branches.append({branch.code, branch.name});
    QList<QPair<QString, QString>> clients;
    for (const DemoCatalog::Client& client : DemoCatalog::clients())
        clients.append({client.code, client.name});

    // One transaction: SQLite would otherwise sync the file once per row.
    if (!db.transaction())
        throw EFrameworkError(tr("Não foi possível iniciar a gravação dos dados de demonstração.\nMotivo: %1").arg(reasonOf(db.lastError())));
    // Both tables are filled or neither is. The schema statements ran before this transaction, so
    // a failure here does not undo them through this rollback, and a later run can pick up from
    // the existing tables.
    try {
        insertMissing(db, QStringLiteral("FILIAL"), QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL"), branches, outcome.branchesAdded);
        insertMissing(db, QStringLiteral("CLIENTE"), QStringLiteral("CDCLIENTE"), QStringLiteral("NMRAZSOCCLIE"), clients, outcome.clientsAdded);
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw EFrameworkError(tr("Não foi possível gravar os dados de demonstração.\nMotivo: %1").arg(reasonOf(db.lastError())));
    return outcome;
}

} // namespace LocalDb
