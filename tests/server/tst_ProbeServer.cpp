// The server probe (bench/probe_server) as a person runs it: its usage text, and no server of
// its own left behind however it ends.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QString probeProgram()
{
    return QFileInfo(qEnvironmentVariable("APPSERVER_BIN")).dir().filePath(QStringLiteral("probe_server"));
}

/// The pids of the running servers that `parent` started (from /proc): children whose
/// command line listens.
QList<qint64> serversOf(qint64 parent)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = status.readAll();
        if (!text.contains("\nPPid:\t" + QByteArray::number(parent) + "\n") || text.contains("\nState:\tZ"))
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(QByteArray("--listen\0", 9)))
            children.append(pid);
    }
    return children;
}

bool running(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) && !status.readAll().contains("\nState:\tZ");
}

} // namespace

class tst_ProbeServer : public QObject {
    Q_OBJECT

private slots:
    void helpPrintsTheUsageAndRunsNothing_data();
    void helpPrintsTheUsageAndRunsNothing();
    void serverEndsWithTheProbe();
};

void tst_ProbeServer::helpPrintsTheUsageAndRunsNothing_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--help") << "--help" << 0;
    QTest::newRow("-h") << "-h" << 0;
    QTest::newRow("unknown option") << "--pasta" << 2;
}

void tst_ProbeServer::helpPrintsTheUsageAndRunsNothing()
{
    QFETCH(QString, argument);
    QFETCH(int, exitCode);
    QTemporaryDir here;
    QProcess probe;
    probe.setWorkingDirectory(here.path());
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(probeProgram(), {argument});
    QVERIFY(probe.waitForStarted());
    // The guard only keeps a failing run from running the whole probe.
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished();
        QFAIL("the probe ran instead of printing its usage");
    }
    QCOMPARE(probe.exitCode(), exitCode);
    QVERIFY2(probe.readAll().contains("probe_server [PASTA] [SEGUNDOS]"), "the usage text");
    QVERIFY(QDir(here.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void tst_ProbeServer::serverEndsWithTheProbe()
{
    QTemporaryDir folder;
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(probeProgram(), {folder.path(), QStringLiteral("1")});
    QVERIFY(probe.waitForStarted());
    // Once its demo is made, the probe starts the server it probes.
    QList<qint64> children;
    // A failing run leaves no server behind either.
    struct Reaper {
        QList<qint64>& pids;
        ~Reaper()
        {
            for (const qint64 pid : std::as_const(pids))
                if (running(pid))
                    ::kill(pid_t(pid), SIGKILL);
        }
    } reaper{children};
    QTRY_VERIFY_WITH_TIMEOUT(!(children = serversOf(probe.processId())).isEmpty(), 120000);
    ::kill(pid_t(probe.processId()), SIGKILL); // no destructor runs, no handler
    QVERIFY(probe.waitForFinished());
    for (const qint64 child : std::as_const(children))
        QTRY_VERIFY2_WITH_TIMEOUT(!running(child), qPrintable(QStringLiteral("appserver %1 still runs").arg(child)), 30000);
}

QTEST_GUILESS_MAIN(tst_ProbeServer)
#include "tst_ProbeServer.moc"
