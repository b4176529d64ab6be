/*
 * Creates the small SQLite database of branches and clients for the demo, filled from DemoCatalog,
 * and returns an error text or an empty string.
 */
#include "LocalDemoDatabase.h"

#include "DemoCatalog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

QString createLocalDemoSqlite(const QString& path)
{
    // An existing file counts as success and is left untouched, so later starts keep its data.
    if (QFileInfo::exists(path))
        return QString();
    const QString connection = QStringLiteral("demo-local-create");
    QString problem;
    {
        // The inner block ends the life of `db` and `q` before removeDatabase(), which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            problem = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // One transaction spares SQLite a disk sync for each insert.
            db.transaction();
            q.exec(QStringLiteral("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))"));
            q.exec(QStringLiteral("CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) PRIMARY KEY, NMRAZSOCCLIE VARCHAR(50))"));
            q.prepare(QStringLiteral("INSERT INTO FILIAL VALUES (?, ?)"));
            for (const auto& branch : DemoCatalog::branches()) {
                // Values bind by position, code then name, and the count starts over after each
                // exec().
                q.addBindValue(branch.code);
                q.addBindValue(branch.name);
                q.exec();
            }
            q.prepare(QStringLiteral("INSERT INTO CLIENTE VALUES (?, ?)"));
            for (const auto& client : DemoCatalog::clients()) {
                q.addBindValue(client.code);
                q.addBindValue(client.name);
                q.exec();
            }
            if (!db.commit())
                problem = db.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty())
        return QCoreApplication::translate("LocalDemoDatabase", "Não foi possível criar o banco local de demonstração %1: %2").arg(path, problem);
    return QString();
}
