/*
 * Runs a throwaway PostgreSQL server in a temporary folder that holds its data, log and Unix
 * socket. start() fills the folder with initdb and startStandbyOf() with a copy of another
 * cluster; both then go through startServer(). The PostgreSQL programs are run by runProgram(),
 * which switches to the postgres user when the tests run as root, so the folder has to be handed
 * over before the first of them. stopServer() keeps the folder, stop() deletes it. Clusters left
 * by dead processes are swept when a new folder is made, and an optional watcher process cleans up
 * when this process ends.
 */
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <QVersionNumber>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Unix socket paths are short (about 100 bytes): the folders stay right under /tmp.
const QString folderPrefix = QStringLiteral("/tmp/pgcluster-");

// PostgreSQL refuses to run as root, so this decides whether the folder changes owner and the
// programs go through runuser.
bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

bool hasPrograms(const QString& dir)
{
    for (const char* tool : {"initdb", "pg_ctl", "createdb", "postgres"}) {
        if (!QFileInfo(QDir(dir).filePath(QString::fromLatin1(tool))).isExecutable())
            return false;
    }
    return true;
}

#ifdef Q_OS_UNIX
bool chownTree(const QString& path, uid_t uid, gid_t gid)
{
    // The entry itself comes first, then its children. For a plain file entryList() is empty,
    // which ends the recursion.
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    const QDir dir(path);
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!chownTree(dir.filePath(entry), uid, gid))
            return false;
    }
    return true;
}
#endif

/// Hands the folder and what is already in it to the postgres user, which runs the cluster
/// when we are root.
bool giveToPostgres(const QString& path, QString& error)
{
#ifdef Q_OS_UNIX
    const passwd* pw = ::getpwnam("postgres");
    if (!pw) {
        error = QStringLiteral("running as root, but there is no system user \"postgres\" to run PostgreSQL");
        return false;
    }
    if (!chownTree(path, pw->pw_uid, pw->pw_gid)) {
        error = QStringLiteral("cannot give %1 to the postgres user").arg(path);
        return false;
    }
#else
    Q_UNUSED(path);
    Q_UNUSED(error);
#endif
    return true;
}

// The probe closes on return, so the port is not reserved. That is enough here: the server opens
// no TCP port, and the number only tells apart socket files in the cluster's own folder. This is
// also why a fixed fallback will do.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 54321;
    return probe.serverPort();
}

/// Runs a PostgreSQL program from binDir(), as the postgres user when we are root; false with
/// the reason in error.
bool runProgram(const QString& tool, const QStringList& arguments, const QString& workDir, const QString& password, int timeoutMs,
                QString& error)
{
    QString program = QDir(PostgresCluster::binDir()).filePath(tool);
    QStringList args = arguments;
    if (runningAsRoot()) {
        // "initdb -D x" becomes "runuser -u postgres -- <bin>/initdb -D x"; the "--" keeps runuser
        // from reading the program's options as its own.
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workDir);
    if (!password.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // libpq reads the password from here, which keeps it off the command line and avoids a
        // prompt nobody would answer.
        environment.insert(QStringLiteral("PGPASSWORD"), password);
        process.setProcessEnvironment(environment);
    }
#ifdef Q_OS_UNIX
    // The server outlives this call as a daemon: it must not inherit this process's files.
    // Firebird's embedded engine locks its database files and would take an inherited lock
    // for another engine instance holding them.
    process.setChildProcessModifier([] {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        if (::close_range(3, ~0U, 0) == 0)
            return;
#endif
        // Reached when close_range is not available or fails. A limit of 1024 closes 3 to 1023; an
        // unlimited or very large one is capped, so that the loop stays short. Descriptors 0 to 2
        // are kept in both ways.
        const long last = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (last > 0 && last < 65536 ? last : 65536); ++fd)
            ::close(int(fd));
    });
#endif
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("%1 did not start: %2").arg(tool, process.errorString());
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        error = QStringLiteral("%1 did not finish within %2 ms").arg(tool).arg(timeoutMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        error = QStringLiteral("%1 failed (exit %2): %3").arg(tool).arg(process.exitCode()).arg(output);
        return false;
    }
    return true;
}

} // namespace

PostgresCluster::~PostgresCluster()
{
    stop();
}

// The environment comes first and is returned as given; binariesPresent() is what checks it. Then
// the newest installed version that has all the programs, then the folder of the pg_ctl on the
// PATH. Empty when nothing is found.
QString PostgresCluster::binDir()
{
    for (const char* variable : {"PG_BIN_DIR", "LOCALDB_PG_BINDIR"}) {
        const QString fromEnvironment = qEnvironmentVariable(variable);
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
    }
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QVersionNumber newest;
    QString found;
    for (const QString& version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        const QVersionNumber number = QVersionNumber::fromString(version);
        // Compared as version numbers, since as text "9.6" would come after "16". A name without a
        // leading number gives a null version, which is not greater than newest, and is skipped.
        if (number > newest && hasPrograms(bin)) {
            newest = number;
            found = bin;
        }
    }
    if (!found.isEmpty())
        return found;
    const QString pgCtl = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    return pgCtl.isEmpty() ? QString() : QFileInfo(pgCtl).absolutePath();
}

bool PostgresCluster::binariesPresent()
{
    const QString dir = binDir();
    return !dir.isEmpty() && hasPrograms(dir);
}

// Finds the folders by their prefix and removes those whose owner.pid names a process that no
// longer exists. A process id taken over by another program only delays the removal to a later
// run.
void PostgresCluster::stopAbandonedClusters()
{
#ifdef Q_OS_UNIX
    const QFileInfo prefix(folderPrefix);
    const QDir parent(prefix.path());
    const QStringList names = parent.entryList({prefix.fileName() + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString folder = parent.filePath(name);
        QFile owner(folder + QStringLiteral("/owner.pid"));
        if (!owner.open(QIODevice::ReadOnly))
            continue; // not made by this class, or not yet written
        bool ok = false;
        const qint64 pid = owner.readAll().trimmed().toLongLong(&ok);
        owner.close();
        // Signal 0 sends nothing and only tests for the process. ESRCH alone proves it is gone;
        // EPERM, for instance, means that it exists under another user.
        if (!ok || pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // its test is still running, or we cannot tell
        if (QFileInfo::exists(folder + QStringLiteral("/data/postmaster.pid"))) {
            QString ignored;
            // An immediate stop skips the orderly shutdown, which is fine for data about to be
            // deleted. The result is ignored: the folder is removed either way.
            runProgram(QStringLiteral("pg_ctl"),
                       {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("immediate"),
                        QStringLiteral("-D"), folder + QStringLiteral("/data")},
                       folder, {}, 60000, ignored);
        }
        QDir(folder).removeRecursively();
    }
#endif
}

QString PostgresCluster::socketDir() const
{
    return m_dir ? m_dir->path() : QString();
}

QString PostgresCluster::dataDir() const
{
    // Needs m_dir, unlike socketDir(): call it only once makeFolder() has succeeded and before
    // stop().
    return m_dir->filePath(QStringLiteral("data"));
}

bool PostgresCluster::runTool(const QString& tool, const QStringList& arguments, int timeoutMs)
{
    // Needs m_dir too. The reason for a failure ends up in m_error.
    return runProgram(tool, arguments, m_dir->path(), m_options.password, timeoutMs, m_error);
}

// The common first step of start() and startStandbyOf(). It ends a cluster this object still has,
// so that starting twice leaves nothing behind.
bool PostgresCluster::makeFolder()
{
    stop();
    m_error.clear();
    if (!binariesPresent()) {
        m_error = QStringLiteral("PostgreSQL programs (initdb, pg_ctl, createdb, postgres) not found in \"%1\"").arg(binDir());
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>(folderPrefix + QStringLiteral("XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
        m_dir.reset();
        return false;
    }
    {
        // Written before the sweep below, and naming a live process, so that neither this sweep
        // nor one in a parallel test run takes the folder for abandoned.
        QFile owner(m_dir->filePath(QStringLiteral("owner.pid")));
        if (owner.open(QIODevice::WriteOnly))
            owner.write(QByteArray::number(QCoreApplication::applicationPid()));
    }
    stopAbandonedClusters();
    return true;
}

// The primary must be running, since the copy is made over its socket. No initdb here: the data
// folder, with its roles and passwords, comes from the primary, which is why user and password are
// taken from it as well.
bool PostgresCluster::startStandbyOf(const PostgresCluster& primary)
{
    if (!makeFolder())
        return false;
    if (runningAsRoot() && !giveToPostgres(m_dir->path(), m_error))
        return false;
    m_options.user = primary.user();
    m_options.password = primary.password();
    m_port = freePort();
    // -R writes the standby's settings (primary_conninfo and standby.signal) into the copy; a
    // fast checkpoint, since a spread one keeps the copy waiting for most of a minute.
    return runTool(QStringLiteral("pg_basebackup"),
                   {QStringLiteral("-D"), dataDir(), QStringLiteral("-R"), QStringLiteral("-X"), QStringLiteral("stream"),
                    QStringLiteral("--checkpoint=fast"),
                    QStringLiteral("-h"), primary.socketDir(), QStringLiteral("-p"), QString::number(primary.port()), QStringLiteral("-U"),
                    primary.user()},
                   120000)
        && startServer();
}

bool PostgresCluster::start()
{
    if (!makeFolder())
        return false;

    // --no-locale gives the C locale, so sorting does not depend on the machine. --no-sync saves
    // the flush to disk, which throwaway data does not need.
    QStringList initdb{QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), m_options.user, QStringLiteral("-E"), QStringLiteral("UTF8"),
                       QStringLiteral("--no-locale"), QStringLiteral("--no-sync")};
    const QString passwordFile = m_dir->filePath(QStringLiteral("password"));
    if (m_options.password.isEmpty()) {
        initdb << QStringLiteral("-A") << QStringLiteral("trust");
    } else {
        // The file is closed, and so flushed, at the end of this block, before initdb reads it.
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_options.password.toUtf8() + '\n') < 0) {
            m_error = QStringLiteral("cannot write %1").arg(passwordFile);
            return false;
        }
        initdb << QStringLiteral("-A") << QStringLiteral("scram-sha-256") << QStringLiteral("--pwfile=") + passwordFile;
    }
    // After the password file is written, so that it changes owner too, and before initdb, which
    // runs as postgres and has to write in the folder.
    if (runningAsRoot() && !giveToPostgres(m_dir->path(), m_error))
        return false;
    m_port = m_options.port > 0 ? m_options.port : freePort();
    const bool created = runTool(QStringLiteral("initdb"), initdb, 120000);
    // Only initdb needs it, so it goes whether or not initdb succeeded.
    QFile::remove(passwordFile);
    return created && startServer();
}

// Uses the folder and port already set, so it can also bring the server back after stopServer(),
// with the same data.
bool PostgresCluster::startServer()
{
    if (!m_dir)
        return false;
    // pg_ctl hands this string to a shell, hence the single quotes. The empty listen_addresses
    // leaves the Unix socket as the only way in, and fsync=off trades durability for speed.
    QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -p %2 -c fsync=off")
                          .arg(m_dir->path())
                          .arg(m_port);
    // Added as written: "max_connections=20" becomes " -c max_connections=20", and a value with
    // spaces must bring its own quotes.
    for (const QString& setting : m_options.settings)
        options += QStringLiteral(" -c ") + setting;
    const QString log = m_dir->filePath(QStringLiteral("server.log"));
    // pg_ctl waits up to 60 s for the server; the 90 s limit is longer so that pg_ctl can report
    // its own timeout first.
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-D"),
                  dataDir(), QStringLiteral("-l"), log, QStringLiteral("-o"), options},
                 90000)) {
        QFile file(log);
        // pg_ctl says little about why a server failed, so the last 2000 characters of its log
        // join the error.
        if (file.open(QIODevice::ReadOnly))
            m_error += QLatin1Char('\n') + QString::fromLocal8Bit(file.readAll()).right(2000);
        return false;
    }
    // Set before startWatcher(), which does nothing while the cluster is not running. If the
    // watcher then fails, the result is false but the server runs, and stop() still ends it.
    m_running = true;
    return startWatcher();
}

bool PostgresCluster::stopWithThisProcess()
{
    // May be called before or after the start: the flag is kept for startServer(), and a cluster
    // already running gets its watcher now.
    m_stopWithThisProcess = true;
    return startWatcher();
}

bool PostgresCluster::startWatcher()
{
#ifdef Q_OS_UNIX
    if (!m_stopWithThisProcess || !m_running || !m_dir || m_watcher)
        return true;
    QStringList stop{QDir(binDir()).filePath(QStringLiteral("pg_ctl")), QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-t"),
                     QStringLiteral("60"), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-D"), dataDir()};
    if (runningAsRoot())
        stop = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + stop;
    // The watcher reads its standard input, a pipe that only this process writes to, until it
    // closes: when this process ends, however it ends. The signals of a terminal (Ctrl+C reaches
    // the whole group) must not end the watcher first. $0 is the folder, "$@" the stop.
    const QString script = QStringLiteral("trap '' INT TERM HUP QUIT; cat >/dev/null; \"$@\" >/dev/null 2>&1; rm -rf -- \"$0\"");
    // An empty trap means the signals are ignored, and child processes inherit that, so cat and
    // the later pg_ctl survive a Ctrl+C as well. The output goes to the null device because the
    // watcher outlives the process that would read it.
    m_watcher = std::make_unique<QProcess>();
    m_watcher->setStandardOutputFile(QProcess::nullDevice());
    m_watcher->setStandardErrorFile(QProcess::nullDevice());
    m_watcher->start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"), script, m_dir->path()} + stop);
    if (!m_watcher->waitForStarted(10000)) {
        m_error = QStringLiteral("the watcher of the cluster did not start: %1").arg(m_watcher->errorString());
        m_watcher.reset();
        return false;
    }
#endif
    return true;
}

// It has to be a kill: the script ignores SIGTERM, and closing its input would set off the stop
// and the removal of the folder.
void PostgresCluster::stopWatcher()
{
    if (!m_watcher)
        return;
    // Killed, it stops nothing: the cluster is being stopped here.
    m_watcher->kill();
    m_watcher->waitForFinished(5000);
    m_watcher.reset();
}

// Stops the server but keeps folder and port for another startServer(). True when nothing was
// running.
bool PostgresCluster::stopServer()
{
    if (!m_running || !m_dir)
        return true;
    // The watcher goes first, or the end of this process during the stop would start a second one.
    stopWatcher();
    // Cleared whatever pg_ctl answers, so a failed stop is not tried again by stop().
    m_running = false;
    // A fast stop disconnects the clients and shuts down in order, so the next start needs no
    // crash recovery.
    return runTool(QStringLiteral("pg_ctl"),
                   {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("-m"),
                    QStringLiteral("fast"), QStringLiteral("-D"), dataDir()},
                   60000);
}

void PostgresCluster::stop()
{
    // The server has its files and socket in the folder, so it must end before the reset deletes
    // it.
    stopServer();
    m_dir.reset();
}

// A snapshot of the server's processes, the postmaster first; empty when the cluster is not
// running. Without the children file under /proc the postmaster is the only entry.
QList<qint64> PostgresCluster::processIds() const
{
    QList<qint64> ids;
    if (!m_running || !m_dir)
        return ids;
    QFile pidFile(dataDir() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return ids;
    // The first line of postmaster.pid is the process id.
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    if (postmaster <= 0)
        return ids;
    ids.append(postmaster);
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(postmaster));
    if (children.open(QIODevice::ReadOnly)) {
        // "812 813 " gives 812 and 813. An empty file still gives one empty entry, which reads as
        // 0 and is skipped.
        const QList<QByteArray> listed = children.readAll().simplified().split(' ');
        for (const QByteArray& child : listed)
            if (child.toLongLong() > 0)
                ids.append(child.toLongLong());
    }
    return ids;
}

bool PostgresCluster::createDatabase(const QString& name)
{
    if (!m_running) {
        m_error = QStringLiteral("the cluster is not running");
        return false;
    }
    // A host that is a path makes libpq use the socket in that folder.
    return runTool(QStringLiteral("createdb"),
                   {QStringLiteral("-h"), m_dir->path(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                    m_options.user, name},
                   60000);
}

// The connection is returned unopened and without a password. Qt replaces an existing connection
// of the same name, so each one in use needs its own.
QSqlDatabase PostgresCluster::sqlConnection(const QString& database, const QString& connectionName) const
{
    QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    sql.setDatabaseName(database);
    sql.setHostName(socketDir());
    sql.setPort(m_port);
    sql.setUserName(m_options.user);
    return sql;
}

QString PostgresCluster::url(const QString& database) const
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(m_options.user);
    url.setHost(QStringLiteral("localhost"));
    url.setPort(m_port);
    url.setPath(QLatin1Char('/') + database);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("host"), socketDir());
    url.setQuery(query);
    return url.toString();
}
