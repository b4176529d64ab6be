/*
 * Runs a throwaway PostgreSQL server by calling its command-line programs. start() marks its
 * folder with this process's id, clears leftovers of dead runs, writes the password file, hands
 * the folder to the server's user when root, then runs initdb and pg_ctl in that order. Each
 * program goes through run(), which switches user according to m_asPostgresUser, so that flag must
 * be right before a call. m_running is set only after a successful start and decides whether
 * stop() has work to do.
 */
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QVersionNumber>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Changes the owner of the path itself, then of everything below it, hidden entries included. A
// plain file lists no entries, which ends the recursion; the first failure ends the whole walk
// with false.
bool chownTree(const QString& path, uid_t uid, gid_t gid)
{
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

} // namespace

// Unix socket paths are short (about 100 bytes): keep the folder right under /tmp.
PostgresCluster::PostgresCluster()
#ifdef Q_OS_UNIX
    : m_dir(QStringLiteral("/tmp/localdb-pg-XXXXXX"))
#endif
{
}

PostgresCluster::~PostgresCluster()
{
    // The body runs before the members are destroyed, so the data folder still exists while the
    // server shuts down.
    stop();
}

QString PostgresCluster::binDir()
{
    const QString fromEnvironment = qEnvironmentVariable("LOCALDB_PG_BINDIR");
    // The variable is final: when its folder has no initdb the result is empty, with no fallback
    // to the installed versions.
    if (!fromEnvironment.isEmpty())
        return QFileInfo::exists(QDir(fromEnvironment).filePath(QStringLiteral("initdb"))) ? fromEnvironment : QString();
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Starts as a null version, which is lower than any real one. Versions compare by number, so
    // "10" beats "9.6" where a text comparison would not, and a folder whose name is no version
    // stays null and is passed over.
    QVersionNumber newest;
    QString found;
    for (const QString& version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) && QFileInfo::exists(bin + QStringLiteral("/pg_ctl"))
            && number > newest) {
            newest = number;
            found = bin;
        }
    }
    if (!found.isEmpty())
        return found;
    const QString pgCtl = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    // start() takes initdb from this same folder, although only pg_ctl is looked up here.
    return pgCtl.isEmpty() ? QString() : QFileInfo(pgCtl).absolutePath();
}

bool PostgresCluster::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    // Error output is merged in, so the text returned to the caller includes what the program
    // complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_UNIX
    // The server outlives this call as a daemon: it must not inherit this process's files.
    // Firebird's embedded engine locks its database files and would take an inherited lock
    // for another engine instance holding them.
    process.setChildProcessModifier([] {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Runs in the child before the program starts. Descriptors 0 to 2 are the standard
        // channels and stay open; if the call fails, the loop below does the same work one by one.
        if (::close_range(3, ~0U, 0) == 0)
            return;
#endif
        // The limit can be -1 or very large, so the loop is capped: 1024 closes 3 to 1023, while
        // -1 or 1048576 closes 3 to 65535.
        const long last = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (last > 0 && last < 65536 ? last : 65536); ++fd)
            ::close(int(fd));
    });
#endif
    // The "--" ends runuser's own options, so that switches such as -D reach the program.
    if (m_asPostgresUser)
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments);
    else
        process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *output = process.errorString();
        return false;
    }
    process.waitForFinished(120000);
    *output = QString::fromLocal8Bit(process.readAll());
    // A crash and a non-zero exit code both count as failure.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void PostgresCluster::stopAbandonedClusters()
{
#ifdef Q_OS_UNIX
    const QDir tmp(QStringLiteral("/tmp"));
    for (const QString& name : tmp.entryList({QStringLiteral("localdb-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = tmp.filePath(name);
        if (folder == m_dir.path())
            continue;
        // A folder without a readable owner file cannot be tied to a process and is left alone.
        QFile owner(folder + QStringLiteral("/owner.pid"));
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = owner.readAll().trimmed().toLongLong(&ok);
        owner.close();
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH is the one
        // answer that proves it is gone; EPERM, for example, means it lives under another user.
        if (!ok || pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // its test is still running, or we cannot tell
        // The server keeps this file while it runs, so its presence means there may be a server to
        // stop before the folder is deleted.
        if (QFileInfo::exists(folder + QStringLiteral("/data/postmaster.pid"))) {
            const bool asPostgres = m_asPostgresUser;
            // start() calls this before it sets the flag, yet pg_ctl refuses to run as root. The
            // flag is therefore borrowed for this call and put back afterwards.
            m_asPostgresUser = ::geteuid() == 0;
            QString output;
            run(binDir() + QStringLiteral("/pg_ctl"),
                {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-D"),
                 folder + QStringLiteral("/data")},
                &output);
            m_asPostgresUser = asPostgres;
        }
        QDir(folder).removeRecursively();
    }
#endif
}

bool PostgresCluster::start(QString* reason)
{
    const QString bin = binDir();
    if (bin.isEmpty()) {
        *reason = QStringLiteral("PostgreSQL server programs (initdb, pg_ctl) not found");
        return false;
    }
    if (!m_dir.isValid()) {
        *reason = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    {
        // Written before the long steps, so that a later run can recognise the folder if this
        // process dies during one of them.
        QFile owner(m_dir.filePath(QStringLiteral("owner.pid")));
        if (owner.open(QIODevice::WriteOnly))
            owner.write(QByteArray::number(QCoreApplication::applicationPid()));
    }
    stopAbandonedClusters();
    m_password = QUuid::createUuid().toString(QUuid::Id128);
    const QString passwordFile = m_dir.filePath(QStringLiteral("password"));
    {
        // The inner block closes the file, so its content is on disk before initdb reads it.
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_password.toUtf8() + '\n') < 0) {
            *reason = QStringLiteral("cannot write %1").arg(passwordFile);
            return false;
        }
    }
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres) {
            *reason = QStringLiteral("running as root and there is no \"postgres\" user to run the server");
            return false;
        }
        // Comes after the password file is written and before initdb, because the postgres user
        // must read that file and create the data folder here.
        if (!chownTree(m_dir.path(), postgres->pw_uid, postgres->pw_gid)) {
            *reason = QStringLiteral("cannot hand %1 to the postgres user").arg(m_dir.path());
            return false;
        }
        m_asPostgresUser = true;
    }
#endif
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QString output;
    // Scram applies to socket connections too, so a wrong password is really refused. Skipping the
    // sync is acceptable for data that lives only as long as the run.
    if (!run(bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), user(), QStringLiteral("--pwfile=") + passwordFile,
              QStringLiteral("-A"), QStringLiteral("scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
             &output)) {
        *reason = QStringLiteral("initdb failed: %1").arg(output.trimmed());
        return false;
    }
    // initdb has stored the password by now; the clear text is no longer needed on disk.
    QFile::remove(passwordFile);
    // With no listen address there is no TCP port; the number only becomes part of the socket's
    // file name. Two runs can both use 55432 because their folders differ.
    const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -p %2 -c fsync=off")
                                .arg(m_dir.path())
                                .arg(port());
    const QString log = m_dir.filePath(QStringLiteral("server.log"));
    // Waits up to 60 seconds for the server to accept connections, which stays within the 120
    // seconds run() allows.
    if (!run(bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-D"), data,
              QStringLiteral("-l"), log, QStringLiteral("-o"), options},
             &output)) {
        // The cause of a failed start is usually in the server's log, not in pg_ctl's output; its
        // last 2000 characters go into the reason.
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        *reason = QStringLiteral("pg_ctl start failed: %1\n%2").arg(output.trimmed(), QString::fromLocal8Bit(file.readAll()).right(2000));
        return false;
    }
    m_running = true;
    return true;
}

void PostgresCluster::stop()
{
    if (!m_running)
        return;
    // Cleared first, so an explicit stop() followed by the destructor stops the server once.
    m_running = false;
    QString output;
    // Fast mode disconnects clients instead of waiting for them, and -w returns only when the
    // shutdown is over or pg_ctl gives up waiting.
    run(binDir() + QStringLiteral("/pg_ctl"),
        {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-D"),
         m_dir.filePath(QStringLiteral("data"))},
        &output);
}
