// The steps of a pipeline's run on one connection (send a group, await, collect, requeue after
// a lost connection), each against a scripted database in place of libpq: what goes out in which
// group, what each statement gets, and what a lost or silent connection does with what it held.
// tst_postgrespipelines runs the same on a real cluster.

#include "PipelineConnection.h"
#include "PipelineRun.h"

#include <QTest>

#include <functional>
#include <map>
#include <set>

namespace {

/// What a statement got, by the number it was queued with.
struct Outcomes {
    std::map<int, QString> got; // "rows:a,b" or "failed:detail"
    int settledTwice = 0;

    void settle(int number, const QString& what)
    {
        if (got.count(number))
            ++settledTwice;
        got[number] = what;
    }
};

class Statement : public QueuedStatement {
public:
    Statement(Outcomes& to, int number, std::string sql) : QueuedStatement(std::move(sql), {std::to_string(number)}), m_to(to), m_number(number) {}
    void answer(const DbRows& rows) override
    {
        struct Texts : DbRowSink {
            QStringList texts;
            void row(const DbRow& row) override { texts << QString::fromUtf8(row.text(0).data(), qsizetype(row.text(0).size())); }
        } texts;
        rows.each(texts);
        m_to.settle(m_number, QStringLiteral("rows:") + texts.texts.join(QLatin1Char(',')));
    }
    void fail(const DbFailure& failure) override { m_to.settle(m_number, QStringLiteral("failed:") + failure.detail()); }

private:
    Outcomes& m_to;
    const int m_number;
};

class Queue : public StatementQueue {
public:
    PipelineStatements queued;
    PipelineStatements take() override { return std::exchange(queued, {}); }
    void putBack(PipelineStatements statements) override
    {
        for (auto it = statements.rbegin(); it != statements.rend(); ++it)
            queued.push_front(std::move(*it));
    }
    /// The numbers of what waits, in order.
    QList<int> numbers() const
    {
        QList<int> out;
        for (const auto& s : queued)
            out << std::stoi(s->values.front());
        return out;
    }
};

class TextRow : public DbRow {
public:
    std::string value;
    bool isNull(int) const override { return false; }
    std::string_view text(int) const override { return value; }
    bool number(int, double*) const override { return false; }
};

class TextRows : public DbRows {
public:
    std::vector<std::string> values;
    void each(DbRowSink& sink) const override
    {
        TextRow row;
        for (const std::string& v : values) {
            row.value = v;
            sink.row(row);
        }
    }
};

/// A database behind a scripted connection. Each statement's answer comes from `respond`
/// (by default one row, the value it was sent with); a group's results are in once input is
/// consumed, up to `groupsPerRead` groups a read.
class ScriptedConnection : public PipelineConnection {
public:
    struct Answer {
        PipelineResult::Kind kind = PipelineResult::Kind::Rows;
        QString failure;
        bool cancelled = false;
        bool endsSession = false;
    };
    std::function<Answer(const std::string& sql, const std::string& value)> respond = [](const std::string&, const std::string&) { return Answer{}; };

    std::set<std::string> prepared;
    std::set<std::string> refused; // the database refuses to prepare these
    bool lost = false;
    bool sendFails = false;
    bool silent = false; // the database answers nothing: every wait times out
    int groupsPerRead = 1000;
    int boundMs = 0;

    bool inPipeline = false;
    int prepares = 0;
    int waits = 0;
    std::vector<std::vector<std::string>> groups; // the values sent, group by group
    std::vector<std::string> writing; // the group being written

    bool isPrepared(const std::string& sql) const override { return prepared.count(sql) != 0; }
    void prepare(const std::string& sql, int) override
    {
        if (inPipeline)
            QTest::qFail("prepared in pipeline mode", __FILE__, __LINE__);
        ++prepares;
        if (lost)
            throw DbFailure(QStringLiteral("preparar: conexão perdida"), true);
        if (refused.count(sql))
            throw DbFailure(QStringLiteral("preparar: recusado"));
        prepared.insert(sql);
    }
    void enterPipeline() override
    {
        if (lost)
            throw DbFailure(QStringLiteral("consultar: conexão perdida"), true);
        inPipeline = true;
    }
    void leavePipeline() override { inPipeline = false; }
    bool send(const std::string& sql, const std::vector<std::string>& values) override
    {
        if (!inPipeline || !prepared.count(sql))
            QTest::qFail("sent outside pipeline mode or unprepared", __FILE__, __LINE__);
        if (sendFails || lost)
            return false;
        writing.push_back(sql + "|" + values.front());
        return true;
    }
    bool endGroup() override
    {
        if (lost)
            return false;
        groups.push_back(std::exchange(writing, {}));
        m_unanswered.push_back(groups.size() - 1);
        return true;
    }
    int flush() override { return lost ? -1 : 0; }
    Readiness wait(bool, int) override
    {
        ++waits;
        Readiness r;
        r.timedOut = silent;
        return r;
    }
    bool consumeInput() override
    {
        if (lost)
            return false;
        for (int k = 0; k < groupsPerRead && !m_unanswered.empty(); ++k) {
            answerGroup(groups[m_unanswered.front()]);
            m_unanswered.pop_front();
        }
        return true;
    }
    bool resultReady() override { return !m_results.empty(); }
    PipelineResult nextResult() override
    {
        m_current = std::move(m_results.front());
        m_results.pop_front();
        PipelineResult r;
        r.kind = m_current.kind;
        if (r.kind == PipelineResult::Kind::Rows)
            r.rows = &m_current.rows;
        if (r.kind == PipelineResult::Kind::Failed) {
            r.failure = DbFailure(m_current.failure, m_current.endsSession);
            r.cancelled = m_current.cancelled;
            r.endsSession = m_current.endsSession;
        }
        return r;
    }
    bool isOk() const override { return !lost; }
    DbFailure failure() const override { return DbFailure(QStringLiteral("consultar: conexão perdida"), lost); }
    int statementBoundMs() const override { return boundMs; }

    /// The values of each group sent, "1 2|3" for two groups.
    QString groupsText() const
    {
        QStringList out;
        for (const auto& g : groups) {
            QStringList values;
            for (const std::string& s : g)
                values << QString::fromStdString(s.substr(s.find('|') + 1));
            out << values.join(QLatin1Char(' '));
        }
        return out.join(QLatin1Char('|'));
    }

private:
    struct Scripted {
        PipelineResult::Kind kind = PipelineResult::Kind::End;
        TextRows rows;
        QString failure;
        bool cancelled = false;
        bool endsSession = false;
    };

    void answerGroup(const std::vector<std::string>& group)
    {
        bool aborted = false;
        for (const std::string& sent : group) {
            const std::string sql = sent.substr(0, sent.find('|'));
            const std::string value = sent.substr(sent.find('|') + 1);
            Scripted result;
            if (aborted) {
                result.kind = PipelineResult::Kind::Skipped;
            } else {
                const Answer a = respond(sql, value);
                result.kind = a.kind;
                result.failure = a.failure;
                result.cancelled = a.cancelled;
                result.endsSession = a.endsSession;
                if (a.kind == PipelineResult::Kind::Rows)
                    result.rows.values = {value};
                aborted = a.kind == PipelineResult::Kind::Failed;
            }
            m_results.push_back(std::move(result));
            m_results.push_back(Scripted{}); // its end
        }
        Scripted sync;
        sync.kind = PipelineResult::Kind::GroupEnd;
        m_results.push_back(std::move(sync));
    }

    std::deque<size_t> m_unanswered;
    std::deque<Scripted> m_results;
    Scripted m_current;
};

const std::string items = "SELECT itens WHERE n = ?";
const std::string receipts = "SELECT recebimentos WHERE n = ?";

ScriptedConnection::Answer failure(const QString& text, bool cancelled = false, bool endsSession = false)
{
    ScriptedConnection::Answer a;
    a.kind = PipelineResult::Kind::Failed;
    a.failure = text;
    a.cancelled = cancelled;
    a.endsSession = endsSession;
    return a;
}

} // namespace

class tst_PipelineRun : public QObject {
    Q_OBJECT

private slots:
    void sendGroupSendsWhatIsQueuedAsOneGroup();
    void sendGroupPreparesOnlyWithNothingInFlight();
    void sendGroupFailsAStatementTheDatabaseRefuses();
    void awaitFailsEverythingWhenTheDatabaseIsSilent();
    void collectHandsEachStatementItsResult_data();
    void collectHandsEachStatementItsResult();
    void collectReadsOnlyTheGroupsThatAreIn();
    void requeue_data();
    void requeue();
    void driveSendsTheNextGroupBeforeAnsweringTheLast();

private:
    Outcomes m_outcomes;
    std::unique_ptr<QueuedStatement> statement(int number, const std::string& sql = items)
    {
        return std::make_unique<Statement>(m_outcomes, number, sql);
    }
    void init() { m_outcomes = Outcomes(); }
};

void tst_PipelineRun::sendGroupSendsWhatIsQueuedAsOneGroup()
{
    init();
    ScriptedConnection db;
    db.prepared = {items, receipts};
    Queue queue;
    PipelineStatements first;
    first.push_back(statement(1));
    PipelineRun run(db, queue, false, std::move(first));
    queue.queued.push_back(statement(2, receipts));
    queue.queued.push_back(statement(3));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    QCOMPARE(db.groupsText(), QStringLiteral("1 2 3"));
    QCOMPARE(run.inFlight(), size_t(4)); // three statements and the group's end
    QVERIFY(queue.queued.empty());
    QVERIFY(db.inPipeline);

    // Nothing queued: no empty group goes out.
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    QCOMPARE(int(db.groups.size()), 1);
}

void tst_PipelineRun::sendGroupPreparesOnlyWithNothingInFlight()
{
    // A statement new to the connection, and what comes after it, wait until nothing is in
    // flight: preparing leaves pipeline mode.
    init();
    ScriptedConnection db;
    db.prepared = {items};
    Queue queue;
    PipelineRun run(db, queue, false);
    queue.queued.push_back(statement(1));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    queue.queued.push_back(statement(2, receipts));
    queue.queued.push_back(statement(3)); // prepared, but behind one that waits
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    QCOMPARE(db.groupsText(), QStringLiteral("1"));
    QCOMPARE(db.prepares, 0);
    QCOMPARE(run.pending(), size_t(2));

    QVERIFY(run.await() == PipelineRun::Step::Done);
    QVERIFY(run.collect() == PipelineRun::Step::Done);
    QCOMPARE(run.inFlight(), size_t(0));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    QCOMPARE(db.prepares, 1);
    QCOMPARE(db.groupsText(), QStringLiteral("1|2 3"));
    QCOMPARE(m_outcomes.got[1], QStringLiteral("rows:1"));
}

void tst_PipelineRun::sendGroupFailsAStatementTheDatabaseRefuses()
{
    init();
    ScriptedConnection db;
    db.prepared = {items};
    db.refused = {receipts};
    Queue queue;
    PipelineRun run(db, queue, false);
    queue.queued.push_back(statement(1, receipts));
    queue.queued.push_back(statement(2));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    QCOMPARE(m_outcomes.got[1], QStringLiteral("failed:preparar: recusado"));
    QCOMPARE(db.groupsText(), QStringLiteral("2"));
    QVERIFY(run.drive());
    QCOMPARE(m_outcomes.got[2], QStringLiteral("rows:2"));
    QVERIFY(!db.inPipeline); // left once nothing is left
}

void tst_PipelineRun::awaitFailsEverythingWhenTheDatabaseIsSilent()
{
    // In flight, pending behind an unprepared one, and queued meanwhile: all fail at once.
    init();
    ScriptedConnection db;
    db.prepared = {items};
    db.silent = true;
    db.boundMs = 1400;
    Queue queue;
    PipelineRun run(db, queue, false);
    queue.queued.push_back(statement(1));
    queue.queued.push_back(statement(2, receipts));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    queue.queued.push_back(statement(3));
    QVERIFY(run.await() == PipelineRun::Step::Silent);
    QCOMPARE(int(m_outcomes.got.size()), 3);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(m_outcomes.got[n], QStringLiteral("failed:consultar: o banco não respondeu em 1400 ms"));
    QVERIFY(queue.queued.empty());
    QCOMPARE(run.inFlight(), size_t(0));
    QCOMPARE(m_outcomes.settledTwice, 0);
}

void tst_PipelineRun::collectHandsEachStatementItsResult_data()
{
    QTest::addColumn<int>("failing"); // the statement of the group of four that fails (0: none)
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("outcomes"); // of statements 1 to 4, after the run
    QTest::addColumn<QString>("groups");

    QTest::newRow("all answered") << 0 << false << "rows:1 rows:2 rows:3 rows:4" << "1 2 3 4";
    // The ones skipped behind a failure go out again, in a group of their own.
    QTest::newRow("a failure in the middle") << 2 << false << "rows:1 failed:falhou rows:3 rows:4" << "1 2 3 4|3 4";
    QTest::newRow("the first fails") << 1 << false << "failed:falhou rows:2 rows:3 rows:4" << "1 2 3 4|2 3 4";
    QTest::newRow("the last fails") << 4 << false << "rows:1 rows:2 rows:3 failed:falhou" << "1 2 3 4";
    // After a cancel the ones behind would wait as long again: they fail with it.
    QTest::newRow("a cancel in the middle") << 2 << true << "rows:1 failed:falhou failed:falhou failed:falhou" << "1 2 3 4";
}

void tst_PipelineRun::collectHandsEachStatementItsResult()
{
    QFETCH(int, failing);
    QFETCH(bool, cancelled);
    QFETCH(QString, outcomes);
    QFETCH(QString, groups);
    init();
    ScriptedConnection db;
    db.prepared = {items};
    bool once = true; // the statement fails its first time only
    db.respond = [&](const std::string&, const std::string& value) {
        if (once && value == std::to_string(failing)) {
            once = false;
            return failure(QStringLiteral("falhou"), cancelled);
        }
        return ScriptedConnection::Answer{};
    };
    Queue queue;
    for (int n = 1; n <= 4; ++n)
        queue.queued.push_back(statement(n));
    PipelineRun run(db, queue, false);
    QVERIFY(run.drive());
    QStringList got;
    for (int n = 1; n <= 4; ++n)
        got << m_outcomes.got[n];
    QCOMPARE(got.join(QLatin1Char(' ')), outcomes);
    QCOMPARE(db.groupsText(), groups);
    QCOMPARE(m_outcomes.settledTwice, 0);
    QVERIFY(db.isOk());
}

void tst_PipelineRun::collectReadsOnlyTheGroupsThatAreIn()
{
    // Two groups in flight, the database answers one a read: each read settles its own group.
    init();
    ScriptedConnection db;
    db.prepared = {items};
    db.groupsPerRead = 1;
    Queue queue;
    PipelineRun run(db, queue, false);
    queue.queued.push_back(statement(1));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    queue.queued.push_back(statement(2));
    queue.queued.push_back(statement(3));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    QCOMPARE(db.groupsText(), QStringLiteral("1|2 3"));
    QVERIFY(run.await() == PipelineRun::Step::Done);
    QVERIFY(run.collect() == PipelineRun::Step::Done);
    QCOMPARE(int(m_outcomes.got.size()), 1);
    QCOMPARE(run.inFlight(), size_t(3)); // the second group: its two statements and its end
    QVERIFY(run.await() == PipelineRun::Step::Done);
    QVERIFY(run.collect() == PipelineRun::Step::Done);
    QCOMPARE(m_outcomes.got[2], QStringLiteral("rows:2"));
    QCOMPARE(m_outcomes.got[3], QStringLiteral("rows:3"));
    QCOMPARE(run.inFlight(), size_t(0));
}

void tst_PipelineRun::requeue_data()
{
    QTest::addColumn<bool>("fresh"); // the connection was opened for this run
    QTest::addColumn<bool>("answeredBefore"); // it answered a statement before it was lost
    QTest::addColumn<bool>("retriedBefore"); // the statements were lost once already on a fresh one
    QTest::addColumn<bool>("byTheBackend"); // lost by a FATAL result rather than the socket
    QTest::addColumn<bool>("putBack");

    // A kept connection that dies spends no try: after a restart the pool may hold several.
    QTest::newRow("kept connection") << false << false << false << false << true;
    QTest::newRow("kept connection, the backend ends it") << false << false << false << true << true;
    QTest::newRow("kept connection, retried before") << false << false << true << false << true;
    // One opened for the run that fails before any answer: the database fails.
    QTest::newRow("fresh, never answered") << true << false << false << false << false;
    // One that answered and then died gives each statement one more try, no more.
    QTest::newRow("fresh, answered before") << true << true << false << false << true;
    QTest::newRow("fresh, answered before, retried before") << true << true << true << false << false;
}

void tst_PipelineRun::requeue()
{
    QFETCH(bool, fresh);
    QFETCH(bool, answeredBefore);
    QFETCH(bool, retriedBefore);
    QFETCH(bool, byTheBackend);
    QFETCH(bool, putBack);
    init();
    ScriptedConnection db;
    db.prepared = {items};
    Queue queue;
    PipelineRun run(db, queue, fresh);
    if (answeredBefore) {
        queue.queued.push_back(statement(0));
        QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
        QVERIFY(run.await() == PipelineRun::Step::Done);
        QVERIFY(run.collect() == PipelineRun::Step::Done);
    }
    if (retriedBefore) {
        // Lost once on a fresh connection that had answered: their one more try is spent.
        ScriptedConnection earlier;
        earlier.prepared = {items};
        earlier.respond = [](const std::string&, const std::string& value) {
            return value == "9" ? ScriptedConnection::Answer{} : failure(QStringLiteral("FATAL: terminating connection"), false, true);
        };
        Queue first;
        first.queued.push_back(statement(9));
        for (int n = 1; n <= 3; ++n)
            first.queued.push_back(statement(n));
        PipelineRun lost(earlier, first, true);
        QVERIFY(lost.sendGroup() == PipelineRun::Step::Done);
        QVERIFY(lost.await() == PipelineRun::Step::Done);
        QVERIFY(lost.collect() == PipelineRun::Step::Lost);
        QCOMPARE(m_outcomes.got[9], QStringLiteral("rows:9"));
        QCOMPARE(first.numbers(), (QList<int>{1, 2, 3}));
        queue.queued = std::move(first.queued);
    } else {
        for (int n = 1; n <= 3; ++n)
            queue.queued.push_back(statement(n));
    }
    // 1 and 2 go out; 3 waits behind a statement new to the connection; 4 is queued meanwhile.
    PipelineStatements three;
    three.push_back(std::move(queue.queued.back()));
    queue.queued.pop_back();
    queue.queued.push_back(statement(5, receipts));
    queue.queued.push_back(std::move(three.front()));
    QVERIFY(run.sendGroup() == PipelineRun::Step::Done);
    queue.queued.push_back(statement(4));

    PipelineRun::Step step;
    if (byTheBackend) {
        db.respond = [](const std::string&, const std::string&) { return failure(QStringLiteral("FATAL: terminating connection"), false, true); };
        QVERIFY(run.await() == PipelineRun::Step::Done);
        step = run.collect();
    } else {
        db.lost = true;
        step = run.await();
    }
    QVERIFY(step == PipelineRun::Step::Lost);
    QCOMPARE(run.inFlight(), size_t(0));
    QCOMPARE(run.pending(), size_t(0));
    if (putBack) {
        // In their order, before what was queued meanwhile; none answered or failed.
        QCOMPARE(queue.numbers(), (QList<int>{1, 2, 5, 3, 4}));
        for (int n = 1; n <= 5; ++n)
            QVERIFY(!m_outcomes.got.count(n));
    } else {
        QCOMPARE(queue.numbers(), (QList<int>{5, 3, 4})); // not sent: another connection takes them
        QVERIFY(m_outcomes.got[1].startsWith(QLatin1String("failed:")));
        QVERIFY(m_outcomes.got[2].startsWith(QLatin1String("failed:")));
    }
    QCOMPARE(m_outcomes.settledTwice, 0);
}

void tst_PipelineRun::driveSendsTheNextGroupBeforeAnsweringTheLast()
{
    // What is queued while a group is at the database goes out as soon as that group's
    // results are read, before its answers are written.
    init();
    ScriptedConnection db;
    db.prepared = {items};
    Queue queue;
    QString groupsWhenFirstAnswered;
    class Watching : public Statement {
    public:
        Watching(Outcomes& to, ScriptedConnection& db, QString& seen) : Statement(to, 1, items), m_db(db), m_seen(seen) {}
        void answer(const DbRows& rows) override
        {
            m_seen = m_db.groupsText();
            Statement::answer(rows);
        }

    private:
        ScriptedConnection& m_db;
        QString& m_seen;
    };
    queue.queued.push_back(std::make_unique<Watching>(m_outcomes, db, groupsWhenFirstAnswered));
    int waits = 0;
    // The second statement is queued while the first group waits for the database.
    auto* later = &queue;
    db.respond = [&](const std::string&, const std::string& value) {
        if (value == "1" && waits++ == 0)
            later->queued.push_back(statement(2));
        return ScriptedConnection::Answer{};
    };
    db.groupsPerRead = 1;
    PipelineRun run(db, queue, false);
    QVERIFY(run.drive());
    QCOMPARE(groupsWhenFirstAnswered, QStringLiteral("1|2"));
    QCOMPARE(m_outcomes.got[1], QStringLiteral("rows:1"));
    QCOMPARE(m_outcomes.got[2], QStringLiteral("rows:2"));
}

QTEST_GUILESS_MAIN(tst_PipelineRun)
#include "tst_PipelineRun.moc"
