#include "PostgresCluster.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

/// Hands the folder to the postgres user, which runs the cluster when we are root.
bool giveToPostgres(const QString& path, QString& error)
{
#ifdef Q_OS_UNIX
    const passwd* pw = ::getpwnam("postgres");
    if (!pw) {
        error = QStringLiteral("running as root, but there is no system user \"postgres\" to run PostgreSQL");
        return false;
    }
    if (::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0) {
        error = QStringLiteral("cannot give %1 to the postgres user").arg(path);
        return false;
    }
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(error);
    return true;
#endif
}

int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 54321;
    return probe.serverPort();
}

} // namespace

PostgresCluster::~PostgresCluster()
{
    stop();
}

QString PostgresCluster::binDir()
{
    const QString fromEnv = qEnvironmentVariable("PG_BIN_DIR");
    return fromEnv.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : fromEnv;
}

bool PostgresCluster::binariesPresent()
{
    const QDir dir(binDir());
    for (const char* tool : {"initdb", "pg_ctl", "createdb", "postgres"}) {
        if (!QFileInfo(dir.filePath(QString::fromLatin1(tool))).isExecutable())
            return false;
    }
    return true;
}

QString PostgresCluster::socketDir() const
{
    return m_dir ? m_dir->path() : QString();
}

bool PostgresCluster::runTool(const QString& tool, const QStringList& arguments, int timeoutMs)
{
    QString program = QDir(binDir()).filePath(tool);
    QStringList args = arguments;
    if (runningAsRoot()) {
        args.prepend(program);
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + args;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir->path());
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(tool, process.errorString());
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        m_error = QStringLiteral("%1 did not finish within %2 ms").arg(tool).arg(timeoutMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed (exit %2): %3").arg(tool).arg(process.exitCode()).arg(QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PostgresCluster::start()
{
    stop();
    m_error.clear();
    if (!binariesPresent()) {
        m_error = QStringLiteral("PostgreSQL programs not found in %1").arg(binDir());
        return false;
    }
    // A short path: the socket's path must stay under the unix limit of about 100 bytes.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pg-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    if (runningAsRoot() && !giveToPostgres(m_dir->path(), m_error))
        return false;
    m_port = freePort();
    const QString data = m_dir->filePath(QStringLiteral("data"));
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 120000))
        return false;
    return startServer();
}

bool PostgresCluster::startServer()
{
    if (!m_dir)
        return false;
    const QString serverOptions = QStringLiteral("-k %1 -p %2 -c listen_addresses= -c fsync=off").arg(m_dir->path()).arg(m_port);
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")),
                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), serverOptions, QStringLiteral("start")},
                 90000))
        return false;
    m_running = true;
    return true;
}

bool PostgresCluster::stopServer()
{
    if (!m_running || !m_dir)
        return true;
    m_running = false;
    return runTool(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
                    QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("stop")},
                   60000);
}

void PostgresCluster::stop()
{
    stopServer();
    m_dir.reset();
}

bool PostgresCluster::createDatabase(const QString& name)
{
    return runTool(QStringLiteral("createdb"),
                   {QStringLiteral("-h"), m_dir->path(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                    QStringLiteral("postgres"), name},
                   60000);
}

QString PostgresCluster::url(const QString& database) const
{
    return QStringLiteral("postgresql://postgres@localhost:%1/%2?host=%3").arg(m_port).arg(database, socketDir());
}
