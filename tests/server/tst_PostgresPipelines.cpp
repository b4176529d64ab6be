// The pipelines that run the short statements on PostgreSQL, in this process, over a private
// cluster: every statement gets its own rows or its own failure, whatever shares its group or
// its connection, and a connection that dies costs no statement its answer.

#include "ConnectionPool.h"
#include "DatabaseConfig.h"
#include "JoinedThreads.h"
#include "PostgresPipelines.h"
#include "SuiteCluster.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace {

/// What a statement got: its rows as text ("a|b" per row), or its failure.
struct Outcome {
    bool done = false;
    bool failed = false;
    QStringList rows;
    QString detail;
    QString userMessage;
};

/// Where a pipeline's thread waits until the test lets it go on. Opened by the test, or at the
/// latest by the guard that open() gives, so that no failing check leaves the thread waiting.
class Gate {
public:
    /// On the pipeline's thread: says it arrived, and waits for the gate to open.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    /// False when nothing arrived within the time.
    bool waitForArrival(std::chrono::milliseconds within = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, within, [this] { return m_arrived; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

/// Collects the outcomes of the statements it queued, by number, and waits for them.
class Collector {
public:
    class Statement : public QueuedStatement {
    public:
        Statement(Collector& to, int number, std::string sql, std::vector<std::string> values)
            : QueuedStatement(std::move(sql), std::move(values)), m_to(to), m_number(number)
        {
        }
        void answer(const DbRows& rows) override
        {
            if (m_gate)
                m_gate->pass();
            struct Text : DbRowSink {
                QStringList rows;
                void row(const DbRow& row) override
                {
                    QStringList columns;
                    for (int c = 0; c < 2; ++c)
                        columns << (row.isNull(c) ? QStringLiteral("NULL") : QString::fromUtf8(row.text(c).data(), qsizetype(row.text(c).size())));
                    rows << columns.join(QLatin1Char('|'));
                }
            } text;
            rows.each(text);
            Outcome outcome;
            outcome.rows = text.rows;
            m_to.settle(m_number, std::move(outcome));
        }
        void fail(const DbFailure& failure) override
        {
            Outcome outcome;
            outcome.failed = true;
            outcome.detail = failure.detail();
            outcome.userMessage = failure.userMessage();
            m_to.settle(m_number, std::move(outcome));
        }

        Gate* m_gate = nullptr;

    private:
        Collector& m_to;
        const int m_number;
    };

    explicit Collector(int count) : m_outcomes(size_t(count)) {}

    std::unique_ptr<QueuedStatement> statement(int number, std::string sql, std::vector<std::string> values = {})
    {
        return std::make_unique<Statement>(*this, number, std::move(sql), std::move(values));
    }
    /// A statement whose answer waits at the gate: its pipeline's thread is held there, with
    /// nothing in flight, and what is queued meanwhile goes out together once the gate opens.
    std::unique_ptr<QueuedStatement> heldStatement(Gate& gate, int number, std::string sql, std::vector<std::string> values = {})
    {
        auto held = std::make_unique<Statement>(*this, number, std::move(sql), std::move(values));
        held->m_gate = &gate;
        return held;
    }
    /// False when some statement is not settled within the time.
    bool wait(std::chrono::milliseconds within = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_settled.wait_for(lock, within, [&] { return m_done == m_outcomes.size(); });
    }
    Outcome outcome(int number)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcomes[size_t(number)];
    }
    int settledTwice() const { return m_twice; }

private:
    void settle(int number, Outcome outcome)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        Outcome& slot = m_outcomes[size_t(number)];
        if (slot.done) {
            ++m_twice;
            return;
        }
        outcome.done = true;
        slot = std::move(outcome);
        ++m_done;
        m_settled.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::vector<Outcome> m_outcomes;
    size_t m_done = 0;
    int m_twice = 0;
};

/// A statement that the database may hold for a while.
const std::string holdFor = "SELECT CAST(pg_sleep(CAST(? AS double precision)) AS text), 'held'";

} // namespace

class tst_PostgresPipelines : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyStatementGetsItsOwnRows();
    void aFailureInAGroupLeavesTheOthersAnswered();
    void aCancelledStatementTakesTheOnesBehindItWithIt();
    void aDeadConnectionCostsNoAnswer();
    void followsARowByRowListOnTheSameConnection();

private:
    std::optional<DatabaseConfig> config(int statementTimeoutMs = 0) const;
    /// Ends the backends of the pipelines' connections, as an administrator or a restart would.
    void terminateServingBackends();

    PostgresCluster m_cluster;
    QSqlDatabase m_sql;
};

std::optional<DatabaseConfig> tst_PostgresPipelines::config(int statementTimeoutMs) const
{
    QString error;
    std::optional<DatabaseConfig> config =
        DatabaseConfig::fromUrl(m_cluster.url(QStringLiteral("pipes")) + QStringLiteral("&application_name=pipelines"), &error);
    if (config)
        config->statementTimeoutMs = statementTimeoutMs;
    else
        qWarning("%s", qPrintable(error));
    return config;
}

void tst_PostgresPipelines::initTestCase()
{
    START_SUITE_CLUSTER(m_cluster);
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("pipes")), qPrintable(m_cluster.errorString()));
    m_sql = m_cluster.sqlConnection(QStringLiteral("pipes"), QStringLiteral("pipes"));
    QVERIFY2(m_sql.open(), qPrintable(m_sql.lastError().text()));
    QSqlQuery q(m_sql);
    QVERIFY2(q.exec(QStringLiteral("CREATE TABLE guarded (n integer)")), qPrintable(q.lastError().text()));
    QVERIFY2(q.exec(QStringLiteral("INSERT INTO guarded VALUES (1), (2)")), qPrintable(q.lastError().text()));
}

void tst_PostgresPipelines::cleanupTestCase()
{
    m_sql.close();
    m_sql = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pipes"));
    m_cluster.stop();
}

void tst_PostgresPipelines::terminateServingBackends()
{
    QSqlQuery q(m_sql);
    QVERIFY2(q.exec(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = 'pipelines'")) && q.next(),
             qPrintable(q.lastError().text()));
    QVERIFY(q.value(0).toInt() > 0);
    // The backends are gone once they no longer show.
    QTRY_VERIFY(q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pipelines'")) && q.next()
                && q.value(0).toInt() == 0);
}

void tst_PostgresPipelines::everyStatementGetsItsOwnRows()
{
    // Several threads queue statements of several kinds at once; groups form as they may.
    const std::optional<DatabaseConfig> settings = config();
    QVERIFY(settings);
    constexpr int threads = 8, each = 400;
    Collector collector(threads * each);
    ConnectionPool pool(*settings, {});
    PostgresPipelines pipelines(pool, 3);
    JoinedThreads callers;
    for (int t = 0; t < threads; ++t) {
        callers.start([&, t] {
            for (int k = 0; k < each; ++k) {
                const int n = t * each + k;
                const std::string number = std::to_string(n);
                switch (n % 3) {
                case 0:
                    pipelines.run(collector.statement(n, "SELECT CAST(? AS text), 'um'", {number}));
                    break;
                case 1: // rows of their own count, and a null
                    pipelines.run(collector.statement(n, "SELECT CAST(g AS text), CAST(NULL AS text) FROM generate_series(1, CAST(? AS integer) % 4) AS g",
                                                      {number}));
                    break;
                default: // no rows at all
                    pipelines.run(collector.statement(n, "SELECT CAST(? AS text), 'nada' WHERE false", {number}));
                    break;
                }
            }
        });
    }
    callers.join();
    QVERIFY(collector.wait());
    for (int n = 0; n < threads * each; ++n) {
        const Outcome got = collector.outcome(n);
        QVERIFY2(!got.failed, qPrintable(got.detail));
        QStringList expected;
        if (n % 3 == 0)
            expected << QStringLiteral("%1|um").arg(n);
        else if (n % 3 == 1)
            for (int g = 1; g <= n % 4; ++g)
                expected << QStringLiteral("%1|NULL").arg(g);
        QCOMPARE(got.rows, expected);
    }
    QCOMPARE(collector.settledTwice(), 0);
}

void tst_PostgresPipelines::aFailureInAGroupLeavesTheOthersAnswered()
{
    const std::optional<DatabaseConfig> settings = config();
    QVERIFY(settings);
    Collector collector(5);
    Collector after(1);
    Gate gate;
    ConnectionPool pool(*settings, {});
    PostgresPipelines pipelines(pool, 1);
    const auto opened = qScopeGuard([&] { gate.open(); });
    pipelines.run(collector.heldStatement(gate, 0, holdFor, {"0"}));
    QVERIFY(gate.waitForArrival()); // the first is answered and holds the pipeline: the rest queue behind it
    pipelines.run(collector.statement(1, "SELECT CAST(? AS text), 'antes'", {"1"}));
    pipelines.run(collector.statement(2, "SELECT CAST(1 / CAST(? AS integer) AS text), 'divide'", {"0"}));
    pipelines.run(collector.statement(3, "SELECT CAST(? AS text), 'depois'", {"3"}));
    pipelines.run(collector.statement(4, "SELECT CAST(? AS text) FROM no_such_table", {"4"})); // refused when prepared
    gate.open(); // and go out as one group
    QVERIFY(collector.wait());
    QCOMPARE(collector.outcome(0).rows, QStringList{"|held"});
    QCOMPARE(collector.outcome(1).rows, QStringList{"1|antes"});
    QVERIFY(collector.outcome(2).failed);
    QVERIFY2(collector.outcome(2).detail.contains(QLatin1String("division by zero")), qPrintable(collector.outcome(2).detail));
    QCOMPARE(collector.outcome(3).rows, QStringList{"3|depois"});
    QVERIFY(collector.outcome(4).failed);
    QVERIFY2(collector.outcome(4).detail.contains(QLatin1String("no_such_table")), qPrintable(collector.outcome(4).detail));

    // The connection stays usable for what comes next.
    pipelines.run(after.statement(0, "SELECT CAST(? AS text), 'ainda'", {"5"}));
    QVERIFY(after.wait());
    QCOMPARE(after.outcome(0).rows, QStringList{"5|ainda"});
}

void tst_PostgresPipelines::aCancelledStatementTakesTheOnesBehindItWithIt()
{
    // A statement held by a lock is cancelled by the time-out; the ones of its group behind it
    // fail with it instead of waiting as long again, each in turn.
    const std::optional<DatabaseConfig> settings = config(400);
    QVERIFY(settings);
    Collector prepared(3); // prepared before the lock: preparing would wait for it too
    Collector collector(3);
    Collector after(1);
    Gate gate;
    ConnectionPool pool(*settings, {});
    PostgresPipelines pipelines(pool, 1);
    const auto opened = qScopeGuard([&] { gate.open(); });
    const std::string counted = "SELECT CAST(count(*) AS text), 'contados' FROM guarded WHERE n > CAST(? AS integer)";
    const std::string behind = "SELECT CAST(? AS text), 'atrás'";
    pipelines.run(prepared.statement(0, counted, {"0"}));
    pipelines.run(prepared.statement(1, behind, {"1"}));
    pipelines.run(prepared.statement(2, holdFor, {"0"}));
    QVERIFY(prepared.wait());
    QCOMPARE(prepared.outcome(0).rows, QStringList{"2|contados"});
    QSqlQuery lock(m_sql);
    QVERIFY(m_sql.transaction());
    QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE guarded IN ACCESS EXCLUSIVE MODE")), qPrintable(lock.lastError().text()));
    // The first holds the pipeline while the next two queue: they go out as one group.
    pipelines.run(collector.heldStatement(gate, 0, holdFor, {"0"}));
    const bool arrived = gate.waitForArrival();
    pipelines.run(collector.statement(1, counted, {"0"}));
    pipelines.run(collector.statement(2, behind, {"2"}));
    gate.open();
    const bool settled = collector.wait();
    QVERIFY(m_sql.rollback());
    QVERIFY(arrived);
    QVERIFY(settled);
    QCOMPARE(collector.outcome(0).rows, QStringList{"|held"});
    for (const int n : {1, 2}) {
        const Outcome got = collector.outcome(n);
        QVERIFY(got.failed);
        QCOMPARE(got.userMessage, QStringLiteral("O banco de dados do servidor não respondeu a tempo; tente novamente em instantes."));
    }

    // Once the lock is gone the same statement answers.
    pipelines.run(after.statement(0, counted, {"0"}));
    QVERIFY(after.wait());
    QCOMPARE(after.outcome(0).rows, QStringList{"2|contados"});
}

void tst_PostgresPipelines::aDeadConnectionCostsNoAnswer()
{
    const std::optional<DatabaseConfig> settings = config();
    QVERIFY(settings);
    ConnectionPool pool(*settings, {});
    PostgresPipelines pipelines(pool, 2);
    Collector warm(2);
    pipelines.run(warm.statement(0, "SELECT CAST(? AS text), 'um'", {"0"}));
    pipelines.run(warm.statement(1, "SELECT CAST(? AS text), 'um'", {"1"}));
    QVERIFY(warm.wait());

    // The connections wait in the pool, and die there: each statement goes out on one of
    // them, finds it gone, and goes again on a fresh one.
    terminateServingBackends();
    Collector collector(10);
    for (int n = 0; n < 10; ++n)
        pipelines.run(collector.statement(n, "SELECT CAST(? AS text), 'um'", {std::to_string(n)}));
    QVERIFY(collector.wait());
    for (int n = 0; n < 10; ++n) {
        const Outcome got = collector.outcome(n);
        QVERIFY2(!got.failed, qPrintable(got.detail));
        QCOMPARE(got.rows, QStringList{QStringLiteral("%1|um").arg(n)});
    }
    QCOMPARE(collector.settledTwice(), 0);

    // A database that is gone for good fails each statement once, and none waits for ever.
    QVERIFY2(m_cluster.stopServer(), qPrintable(m_cluster.errorString()));
    Collector away(4);
    for (int n = 0; n < 4; ++n)
        pipelines.run(away.statement(n, "SELECT CAST(? AS text), 'fora'", {std::to_string(n)}));
    const bool settled = away.wait();
    QVERIFY2(m_cluster.startServer(), qPrintable(m_cluster.errorString()));
    QVERIFY(settled);
    for (int n = 0; n < 4; ++n)
        QVERIFY(away.outcome(n).failed);
    QCOMPARE(away.settledTwice(), 0);
    QVERIFY2(m_sql.open(), qPrintable(m_sql.lastError().text()));
}

void tst_PostgresPipelines::followsARowByRowListOnTheSameConnection()
{
    // One connection only: the short statements, a long list streamed row by row, and the
    // short statements again on the same connection, already prepared.
    const std::optional<DatabaseConfig> settings = config();
    QVERIFY(settings);
    ConnectionPool::Options one;
    one.size = 1;
    ConnectionPool pool(*settings, one);
    PostgresPipelines pipelines(pool, 1);
    const std::string lines = "SELECT CAST(g AS text), 'linha' FROM generate_series(1, CAST(? AS integer)) AS g";
    for (int round = 0; round < 2; ++round) {
        Collector collector(3);
        for (int n = 0; n < 3; ++n)
            pipelines.run(collector.statement(n, lines, {std::to_string(n + 2)}));
        QVERIFY(collector.wait());
        for (int n = 0; n < 3; ++n) {
            QStringList expected;
            for (int g = 1; g <= n + 2; ++g)
                expected << QStringLiteral("%1|linha").arg(g);
            QCOMPARE(collector.outcome(n).rows, expected);
        }
        DatabaseConnections::Lease lease(pool);
        struct Count : DbRowSink {
            int rows = 0;
            void row(const DbRow&) override { ++rows; }
        } count;
        lease.db().runStreamed("SELECT g FROM generate_series(1, CAST(? AS integer)) AS g", {"1000"}, count);
        QCOMPARE(count.rows, 1000);
    }
}

QTEST_GUILESS_MAIN(tst_PostgresPipelines)
#include "tst_PostgresPipelines.moc"
