/*
 * Runs the appserver binary as a child process and follows it from launch to exit. start() builds
 * the command line, launches the child and reads its standard output until a line names the port,
 * which url() then uses. Standard error is drained into m_stderr along the way, so the text is
 * still there for error messages and after the child has ended. stop() runs before each start and
 * on destruction; it keeps the finished QProcess so that exitCode() can still answer.
 */
#include "AppServerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif

AppServerProcess::~AppServerProcess()
{
    stop();
}

QString AppServerProcess::binary()
{
    const QString fromEnv = qEnvironmentVariable("APPSERVER_BIN");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("appserver"));
}

// Blocks until the child ends. A failed start, a timeout and a crash all give -1; the first two
// leave *output untouched, while a crash still fills it with what was printed.
int AppServerProcess::run(const QStringList& arguments, QString* output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(binary(), arguments);
    if (!process.waitForStarted(10000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool AppServerProcess::start(const QString& dbUrl, int demoOrders, bool createDemo, const QStringList& extraArguments)
{
    stop();
    m_error.clear();
    m_stderr.clear();
    m_databaseFile.clear();
    if (!QFileInfo::exists(binary())) {
        m_error = QStringLiteral("appserver not found at %1 (set APPSERVER_BIN)").arg(binary());
        return false;
    }
    if (dbUrl.isEmpty()) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("cannot create a temporary folder: %1").arg(m_dir->errorString());
            return false;
        }
        m_databaseFile = m_dir->filePath(QStringLiteral("server-demo.sqlite"));
        m_dbUrl = QStringLiteral("sqlite:") + m_databaseFile;
        // The file does not exist yet, so the caller's createDemo is overruled.
        createDemo = true;
    } else {
        m_dbUrl = dbUrl;
    }

    // No balancer waits for a stop announced here: a test that wants the delay gives its own.
    QStringList args = {QStringLiteral("--db"), m_dbUrl, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--stop-delay"),
                        QStringLiteral("0")};
    if (createDemo)
        args << QStringLiteral("--create-demo") << QStringLiteral("--demo-date") << demoDate();
    if (demoOrders > 0)
        args << QStringLiteral("--demo-orders") << QString::number(demoOrders);
    args << extraArguments;

    m_process = std::make_unique<QProcess>();
#if defined(Q_OS_LINUX)
    // A test that crashes leaves no server behind.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // On Linux the modifier runs in the child between fork and exec, and its setting survives the
    // exec. The kernel ties it to the thread that forked, so the thread calling start() must
    // outlive the use of the server.
    m_process->start(binary(), args);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("appserver did not start: %1").arg(m_process->errorString());
        m_process.reset();
        return false;
    }

    // A large demo takes its time to create; a small one is ready within a second.
    const int timeoutMs = 60000 + demoOrders / 5;
    // For example, 100000 demo orders give 60000 + 20000 = 80000 ms.
    QDeadlineTimer deadline(timeoutMs);
    static const QRegularExpression ready(QStringLiteral("^appserver: ouvindo em (?:127\\.0\\.0\\.1|\\[::1\\]):(\\d+)\\s*$"));
    QByteArray pending;
    while (!deadline.hasExpired()) {
        // The short wait lets the loop notice the deadline or an early exit even when the child
        // prints nothing.
        m_process->waitForReadyRead(100);
        m_stderr += m_process->readAllStandardError();
        pending += m_process->readAllStandardOutput();
        qsizetype eol;
        // A read can end in the middle of a line; that part stays in pending until its newline
        // arrives.
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(eol));
            pending.remove(0, eol + 1);
            const QRegularExpressionMatch m = ready.match(line);
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return true;
            }
        }
        if (m_process->state() == QProcess::NotRunning) {
            m_stderr += m_process->readAllStandardError();
            m_error = QStringLiteral("appserver ended before it was ready (exit %1): %2")
                          .arg(m_process->exitCode())
                          .arg(QString::fromUtf8(m_stderr));
            return false;
        }
    }
    m_error = QStringLiteral("appserver was not ready within %1 ms: %2").arg(timeoutMs).arg(QString::fromUtf8(m_stderr));
    stop();
    return false;
}

void AppServerProcess::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    if (m_process)
        m_stderr += m_process->readAllStandardError();
    // From here url() has no usable port until the next successful start().
    m_port = -1;
    // Removed last, because the child may have its database open in this folder until it ends.
    m_dir.reset();
}

bool AppServerProcess::signal(int signal)
{
    // The isRunning() check matters: processId() is 0 without a running child, and kill(0, ...)
    // would signal the test's own process group.
    return isRunning() && ::kill(pid_t(m_process->processId()), signal) == 0;
}

void AppServerProcess::closeInput()
{
    if (isRunning())
        m_process->closeWriteChannel();
}

bool AppServerProcess::waitForExit(int timeoutMs)
{
    if (!m_process)
        return true;
    // The state is looked at first because waitForFinished() returns false for a process that has
    // already ended.
    const bool ended = m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs);
    m_stderr += m_process->readAllStandardError();
    return ended;
}

bool AppServerProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString AppServerProcess::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString AppServerProcess::standardError()
{
    if (m_process)
        m_stderr += m_process->readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

int AppServerProcess::exitCode() const
{
    if (!m_process || m_process->state() != QProcess::NotRunning)
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}
