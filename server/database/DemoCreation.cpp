#include "DemoCreation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

/// Opens the database under its own connection name, creates the demo in it, and closes it.
QString createIn(const DatabaseConfig& config, const ServerDb::DemoOptions& options, ServerDb::DemoSummary* summary)
{
    const QString name = QStringLiteral("appserver-demo");
    QString error;
    {
        QSqlDatabase db = config.openForSetup(name, false);
        if (!db.isOpen())
            error = db.lastError().text();
        else
            error = ServerDb::createDemo(db, config.dialect, options, summary);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

/// True when the SQLite file is missing, empty or holds no table: nothing in it to keep.
bool holdsNothing(const DatabaseConfig& config)
{
    const QFileInfo file(config.database);
    if (!file.exists() || file.size() == 0)
        return true;
    const QString name = QStringLiteral("appserver-demo-target");
    bool empty = false;
    {
        QSqlDatabase db = config.openForSetup(name, true);
        empty = db.isOpen() && db.tables(QSql::AllTables).isEmpty();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return empty;
}

void removeWithJournal(const QString& file)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-journal"));
}

} // namespace

QString createDemoDatabase(const DatabaseConfig& config, const ServerDb::DemoOptions& options, ServerDb::DemoSummary* summary)
{
    if (config.dialect != ServerDb::Dialect::SQLite || !holdsNothing(config))
        return createIn(config, options, summary);
    // Beside the target, so that the rename stays on one file system and is atomic.
    const QFileInfo target(config.database);
    DatabaseConfig building = config;
    building.database = target.absolutePath() + QStringLiteral("/.%1.criando-%2").arg(target.fileName()).arg(QCoreApplication::applicationPid());
    // What a creation that was stopped (Ctrl+C, a kill) left beside the target.
    const QStringList leftovers = QDir(target.absolutePath()).entryList({QStringLiteral(".%1.criando-*").arg(target.fileName())}, QDir::Files | QDir::Hidden);
    for (const QString& leftover : leftovers)
        QFile::remove(target.absoluteDir().filePath(leftover));
    removeWithJournal(building.database);
    const QString error = createIn(building, options, summary);
    if (!error.isEmpty()) {
        removeWithJournal(building.database);
        return error;
    }
    const QByteArray from = QFile::encodeName(building.database);
    const QByteArray to = QFile::encodeName(config.database);
    if (std::rename(from.constData(), to.constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        removeWithJournal(building.database);
        return QStringLiteral("o arquivo pronto não pôde tomar o lugar de %1: %2").arg(config.database, reason);
    }
    return {};
}
