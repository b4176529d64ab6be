/*
 * Builds and takes down the surroundings of a test: settings, local database, server process and
 * host window. start comes first, since it stores the order count and settings and creates the
 * window and person that the accessors dereference. After that the server can be stopped and
 * started again over the same database file, with the window and the recorded calls left in place.
 */
#include "DeliveryHarness.h"

#include "runtime/Application.h"
#include "runtime/Context.h"
#include "DeliveryService.h"
#include "Errors.h"
#include "LocalDemoDatabase.h"
#include "ScriptedInteraction.h"
#include "Settings.h"
#include "localdb/dtmDBGeral.h"

#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>


DeliveryHarness::DeliveryHarness() = default;

DeliveryHarness::~DeliveryHarness()
{
    // The person and the window go first, while the context and the server still exist; the
    // temporary directory is a member and is removed after this body has run.
    m_person.reset();
    m_host.reset();
    TContext::current().reset();
    stopServer();
}

QString DeliveryHarness::localDatabase() const
{
    return m_dir.filePath(QStringLiteral("local.sqlite"));
}

QString DeliveryHarness::serverDatabase() const
{
    return m_dir.filePath(QStringLiteral("server.sqlite"));
}

QList<RecordedCall> DeliveryHarness::takeCalls()
{
    QList<RecordedCall> taken;
    // The swap leaves calls empty, so the next take returns only what was recorded in between.
    taken.swap(calls);
    return taken;
}

bool DeliveryHarness::start(int demoOrders)
{
    m_demoOrders = demoOrders;
    // Set before the values below are written, so that they go to the temporary directory's file.
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    TSettings::setValue(QLatin1String(TSettings::Key::DatabaseDriver), QStringLiteral("QSQLITE"));
    TSettings::setValue(QLatin1String(TSettings::Key::DatabaseName), localDatabase());
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 10000);
    TdtmDBGeral::instance().reset();
    if (!createLocalDatabase() || !startServer())
        return false;
    m_host = std::make_unique<HostWindow>();
    m_person = std::make_unique<ScriptedInteraction>();
    // The observer captures this, so it must not be called once the harness is gone.
    DeliveryService::setCallObserver([this](const QString& method, const QStringList& arguments) {
        calls.append({method, arguments});
    });
    return true;
}

bool DeliveryHarness::createLocalDatabase()
{
    try {
        LocalDb::createLocalDemoDatabase(QStringLiteral("QSQLITE"), localDatabase());
    } catch (const EFrameworkError& error) {
        m_error = error.message();
        return false;
    }
    const QString connection = QStringLiteral("harness-local");
    bool ok = false;
    {
        // Declared in an inner block because Qt needs the connection's database and query objects
        // destroyed before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(localDatabase());
        QSqlQuery insert(db);
        ok = db.open() && insert.prepare(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)"));
        insert.addBindValue(QLatin1String(BranchWithoutOrders));
        insert.addBindValue(QStringLiteral("Filial Sem Pedidos"));
        ok = ok && insert.exec();
        if (!ok)
            m_error = insert.lastError().text();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool DeliveryHarness::startServer()
{
    // A restart comes back on the same port, as a server that was down and is up again.
    const QStringList sameLoopbackPort = m_port ? QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port)}
                                                : QStringList{};
    if (!m_server.start(QStringLiteral("sqlite:") + serverDatabase(), m_demoOrders, true, sameLoopbackPort)) {
        m_error = m_server.errorString();
        return false;
    }
    m_port = m_server.port();
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), m_port);
    return true;
}

void DeliveryHarness::stopServer()
{
    m_server.stop();
}
