#include "ServerSchema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace ServerDb {

std::optional<Dialect> dialectOf(const QSqlDatabase& db)
{
    if (db.driverName() == QLatin1String("QSQLITE"))
        return Dialect::SQLite;
    if (db.driverName() == QLatin1String("QPSQL"))
        return Dialect::PostgreSQL;
    return std::nullopt;
}

QStringList splitScript(const QString& script)
{
    QStringList statements;
    QString current;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (QString line : lines) {
        const qsizetype comment = line.indexOf(QLatin1String("--"));
        if (comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!current.isEmpty())
            current.append(QLatin1Char('\n'));
        current.append(line);
        if (current.endsWith(QLatin1Char(';'))) {
            current.chop(1);
            statements.append(current);
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

QStringList schemaStatements(Dialect dialect)
{
    QFile file(dialect == Dialect::SQLite ? QStringLiteral(":/db/server/sqlite.sql") : QStringLiteral(":/db/server/postgresql.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return splitScript(QString::fromUtf8(file.readAll()));
}

bool hasSchema(const QSqlDatabase& db)
{
    const QStringList tables = db.tables(QSql::Tables);
    for (const QString& t : tables) {
        if (t.compare(QLatin1String("PREVENDA"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString createSchema(QSqlDatabase& db, Dialect dialect)
{
    const QStringList statements = schemaStatements(dialect);
    if (statements.isEmpty())
        return QStringLiteral("o script do esquema não foi encontrado no programa");
    if (!db.transaction())
        return db.lastError().text();
    QSqlQuery query(db);
    for (const QString& sql : statements) {
        if (!query.exec(sql)) {
            const QString error = query.lastError().text();
            db.rollback();
            return QStringLiteral("%1 (em: %2)").arg(error, sql.left(60));
        }
    }
    if (!db.commit())
        return db.lastError().text();
    return {};
}

} // namespace ServerDb
