#include "DeliveryHarness.h"

#include "Application.h"
#include "DeliveryService.h"
#include "Errors.h"
#include "LocalDemoDatabase.h"
#include "ScriptedInteraction.h"
#include "Settings.h"
#include "dtmDBGeral.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif

DeliveryHarness::DeliveryHarness() = default;

DeliveryHarness::~DeliveryHarness()
{
    DeliveryService::setCallObserver({});
    m_person.reset();
    m_app.reset();
    m_main.reset();
    TdtmDBGeral::instance().reset();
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
    taken.swap(calls);
    return taken;
}

bool DeliveryHarness::start(int demoOrders)
{
    m_demoOrders = demoOrders;
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    TSettings::setValue(QLatin1String(TSettings::Key::DatabaseDriver), QStringLiteral("QSQLITE"));
    TSettings::setValue(QLatin1String(TSettings::Key::DatabaseName), localDatabase());
    TSettings::setValue(QLatin1String(TSettings::Key::ReadTimeout), 10000);
    TdtmDBGeral::instance().reset();
    if (!createLocalDatabase() || !startServer())
        return false;
    m_main = std::make_unique<QMainWindow>();
    m_mdi = new QMdiArea(m_main.get());
    m_main->setCentralWidget(m_mdi);
    m_main->resize(1000, 700);
    m_main->show();
    m_app = std::make_unique<TApplication>(m_main.get(), m_mdi);
    m_person = std::make_unique<ScriptedInteraction>();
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
    const QString program = qEnvironmentVariable("APPSERVER_BIN");
    m_server.setProgram(program);
    m_server.setArguments({QStringLiteral("--db"), QStringLiteral("sqlite:") + serverDatabase(), QStringLiteral("--create-demo"),
                           QStringLiteral("--demo-orders"), QString::number(m_demoOrders), QStringLiteral("--listen"),
                           m_port ? QStringLiteral("127.0.0.1:%1").arg(m_port) : QStringLiteral("127.0.0.1:0")});
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#if defined(Q_OS_LINUX)
    // A test that crashes leaves no server behind.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_server.start();
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("appserver (%1) did not start: %2").arg(program, m_server.errorString());
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("ouvindo em [0-9.]+:(\\d+)"));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (!m_server.waitForReadyRead(200)) {
            if (m_server.state() == QProcess::NotRunning) {
                m_error = QStringLiteral("appserver ended at start");
                return false;
            }
            continue;
        }
        output += m_server.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
            TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), m_port);
            return true;
        }
    }
    m_error = QStringLiteral("appserver did not say it was ready");
    return false;
}

void DeliveryHarness::stopServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished(2000);
}
