#pragma once

#include <QString>
#include <QStringList>

/// The local database of the back office: its schema for each engine and the demo data
/// (the branches and clients of DemoCatalog, the same that the server's demo data use).
namespace LocalDb {

/// Where the local database lives, as the framework's "database/..." settings name it.
struct Target {
    QString driver;   // QSQLITE, QIBASE or QPSQL
    QString database; // SQLite or Firebird file; PostgreSQL database name
    QString host;     // Firebird: empty for the embedded engine; PostgreSQL: host or socket folder
    int port = 0;
    QString user;     // Firebird defaults to SYSDBA
    QString password;
};

/// What a run created; empty lists and zero counts when everything was already there.
struct Outcome {
    bool databaseCreated = false;
    QStringList tablesCreated;
    QStringList statementsRun; // routines (re)defined and the like, one line each
    int branchesAdded = 0;
    int clientsAdded = 0;
};

/// Creates whatever of the local demo database is missing: the database itself, the tables,
/// the demo branches and clients (rows already there are left as they are). Routines are
/// defined again on every run, so that an existing database gets their current form.
/// Throws EFrameworkError with a Portuguese message when it cannot.
Outcome createLocalDemoDatabase(const Target& target);

/// The same for a database that needs no server: an SQLite or Firebird file.
Outcome createLocalDemoDatabase(const QString& driver, const QString& database);

/// The schema script of a driver (from the library's resources); empty for an unknown driver.
QString schemaScript(const QString& driver);

} // namespace LocalDb
