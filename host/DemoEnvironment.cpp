#include "DemoEnvironment.h"

#include "Errors.h"
#include "HostFiles.h"
#include "LocalDemoDatabase.h"
#include "Settings.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DemoEnvironment", text);
}

} // namespace

DemoEnvironment::DemoEnvironment(const QString& folder, int orders)
    : m_folder(folder.isEmpty() ? defaultFolder() : folder)
    , m_orders(orders)
{
}

DemoEnvironment::~DemoEnvironment()
{
    if (m_server.state() != QProcess::NotRunning) {
        // The server's own stop channel: its standard input ends. A signal would not do on
        // Windows, where a console program ignores every polite request to end.
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(StopGraceMs))
            m_server.kill();
        m_server.waitForFinished(1000);
    }
}

QString DemoEnvironment::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("retaguarda/demo"));
}

QString DemoEnvironment::settingsFile() const
{
    return QDir(m_folder).filePath(QStringLiteral("retaguarda.ini"));
}

QString DemoEnvironment::start()
{
    if (!QDir().mkpath(m_folder))
        return tr("Não foi possível criar a pasta de demonstração %1.").arg(m_folder);

    const QString localDatabase = QDir(m_folder).filePath(QStringLiteral("local.sqlite"));
    try {
        LocalDb::createLocalDemoDatabase(QStringLiteral("QSQLITE"), localDatabase);
    } catch (const EFrameworkError& error) {
        return error.message();
    }

    // The server fills a database only when it has no tables yet, so each size has its own file.
    const QString serverDatabase = QDir(m_folder).filePath(
        m_orders < 0 ? QStringLiteral("server.sqlite") : QStringLiteral("server-%1.sqlite").arg(m_orders));
    const bool firstStart = !QFileInfo::exists(serverDatabase);
    QStringList arguments = {QStringLiteral("--db"), QStringLiteral("sqlite:") + serverDatabase, QStringLiteral("--create-demo"),
                             QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--stop-on-stdin-close"),
                             // the host is its only client: no balancer to tell before it stops
                             QStringLiteral("--stop-delay"), QStringLiteral("0")};
    if (m_orders >= 0)
        arguments << QStringLiteral("--demo-orders") << QString::number(m_orders);
    if (firstStart)
        arguments << QStringLiteral("--demo-progress");
    m_server.setProgram(HostFiles::serverProgram());
    m_server.setArguments(arguments);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the host, even when the host is killed or crashes.
    // It inherits no open files either: an embedded database's lock must stay with the host.
    Platform::prepareTiedChild(m_server);
    m_server.start();
    if (!m_server.waitForStarted(10000))
        return tr("Não foi possível iniciar o servidor de aplicação %1: %2").arg(HostFiles::serverProgram(), m_server.errorString());
    Platform::adoptTiedChild(m_server);

    // The server says where it listens once it is ready; creating the demo data may take a while.
    static const QRegularExpression ready(QStringLiteral("ouvindo em [0-9.]+:(\\d+)"));
    static const QRegularExpression made(QStringLiteral("^appserver: demonstração (\\d+) de (\\d+) pedidos"));
    QElapsedTimer timer;
    timer.start();
    const auto progress = [this](const QString& line) {
        if (OnProgress)
            OnProgress(line);
    };
    const int orders = m_orders < 0 ? 800 : m_orders;
    Creation creation;
    creation.total = orders;
    const auto tell = [this, &creation, &timer] {
        creation.elapsedMs = timer.elapsed();
        if (OnCreation)
            OnCreation(creation);
    };
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    if (firstStart) {
        // Some 8 s per 100,000 orders here; said ahead, so that a long wait is not taken for a hang.
        progress(tr("Criando os dados de demonstração: %1 pedidos, só nesta primeira vez (cerca de %2 s)...")
                     .arg(brazil.toString(orders))
                     .arg(std::max<qint64>(1, qint64(orders) * 8 / 100000)));
        tell();
    }
    // An event loop of its own while it waits, not a blocking read: a window that shows the
    // progress is drawn and kept on screen meanwhile.
    QEventLoop loop;
    QString failure;
    QByteArray pending;
    const auto readOutput = [&] {
        pending += m_server.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0 && m_port == 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (const QRegularExpressionMatch step = made.match(line); step.hasMatch() && firstStart) {
                creation.made = step.captured(1).toLongLong();
                creation.total = step.captured(2).toLongLong();
                tell();
            } else if (const QRegularExpressionMatch match = ready.match(line); match.hasMatch()) {
                m_port = match.captured(1).toInt();
                loop.quit();
            }
        }
    };
    qint64 nextNote = 5000;
    // A large demo takes longer to create (some 80 µs an order here): 200 µs an order on top.
    const qint64 allowanceMs = 120000 + qint64(std::max(0, m_orders)) / 5;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (firstStart && timer.elapsed() >= nextNote) {
            progress(tr("... ainda criando os dados de demonstração (%1 s)").arg(timer.elapsed() / 1000));
            nextNote += 5000;
        }
        if (timer.elapsed() >= allowanceMs)
            loop.quit();
    });
    QObject::connect(&m_server, &QProcess::readyReadStandardOutput, &loop, readOutput);
    QObject::connect(&m_server, &QProcess::finished, &loop, [&] {
        readOutput();
        if (m_port == 0)
            failure = tr("O servidor de aplicação terminou ao iniciar (código %1).").arg(m_server.exitCode());
        loop.quit();
    });
    tick.start(250);
    readOutput(); // what came before the loop listened
    if (m_port == 0 && m_server.state() != QProcess::NotRunning)
        loop.exec();
    else if (m_port == 0)
        failure = tr("O servidor de aplicação terminou ao iniciar (código %1).").arg(m_server.exitCode());
    tick.stop();
    QObject::disconnect(&m_server, nullptr, &loop, nullptr);
    if (firstStart) {
        creation.done = true;
        tell();
        if (m_port != 0)
            progress(tr("Dados de demonstração prontos em %1 s.").arg(brazil.toString(double(timer.elapsed()) / 1000.0, 'f', 1)));
    }
    if (!failure.isEmpty())
        return failure;
    if (m_port == 0)
        return tr("O servidor de aplicação não respondeu a tempo.");

    TSettings::setFilePath(settingsFile());
    TSettings::setValue(QLatin1String(TSettings::Key::ServerHost), QStringLiteral("127.0.0.1"));
    TSettings::setValue(QLatin1String(TSettings::Key::ServerPort), m_port);
    // The demo speaks to Brazilian staff: dates and numbers as they write them, unless told otherwise.
    if (TSettings::localeName().isEmpty())
        TSettings::setValue(QLatin1String(TSettings::Key::LocaleName), QStringLiteral("pt_BR"));
    if (TSettings::value(QLatin1String(TSettings::Key::DatabaseDriver)).toString().isEmpty()) {
        TSettings::setValue(QLatin1String(TSettings::Key::DatabaseDriver), QStringLiteral("QSQLITE"));
        TSettings::setValue(QLatin1String(TSettings::Key::DatabaseName), localDatabase);
    }
    return QString();
}
