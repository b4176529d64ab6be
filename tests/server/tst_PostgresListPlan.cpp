// The order list's plan on PostgreSQL after many runs on one connection: a prepared statement
// turns generic from its sixth run, and the generic plan of the list sorts the whole branch
// before its first row. Each run's plan is read from auto_explain, sent back as a notice.
// Nor is a long list's plan compiled by the JIT before its first row.

#include "DatabaseConfig.h"
#include "DeliveryStatements.h"
#include "DemoData.h"
#include "PostgresDatabase.h"
#include "SuiteCluster.h"

#include <libpq-fe.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

struct Count : DbRowSink {
    int rows = 0;
    void row(const DbRow&) override { ++rows; }
};

/// The plans auto_explain sends back to the client, as JSON, without their durations.
struct PlanNotices {
    QList<QJsonObject> plans;
    static void receive(void* self, const PGresult* notice)
    {
        const QString text = QString::fromUtf8(PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY));
        const qsizetype start = text.indexOf(QLatin1Char('{'));
        if (!text.startsWith(QLatin1String("duration:")) || start < 0)
            return;
        const QJsonDocument plan = QJsonDocument::fromJson(text.mid(start).toUtf8());
        if (plan.isObject())
            static_cast<PlanNotices*>(self)->plans.append(plan.object().value(QLatin1String("Plan")).toObject());
    }
};

bool exec(pg_conn* conn, const char* sql)
{
    PGresult* done = PQexec(conn, sql);
    const bool ok = PQresultStatus(done) == PGRES_COMMAND_OK;
    if (!ok)
        qWarning("%s: %s", sql, PQresultErrorMessage(done));
    PQclear(done);
    return ok;
}

} // namespace

class tst_PostgresListPlan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void theListIsPlannedForItsValuesAtEveryRun_data();
    void theListIsPlannedForItsValuesAtEveryRun();
    void orderValuesAreSummedFromTheItemsIndex();

private:
    PostgresCluster m_cluster;
};

void tst_PostgresListPlan::initTestCase()
{
    START_SUITE_CLUSTER(m_cluster);
    QVERIFY2(m_cluster.createDatabase(QStringLiteral("plans")), qPrintable(m_cluster.errorString()));
    {
        QSqlDatabase sql = m_cluster.sqlConnection(QStringLiteral("plans"), QStringLiteral("plans"));
        QVERIFY2(sql.open(), qPrintable(sql.lastError().text()));
        ServerDb::DemoOptions demo;
        demo.orders = 8000;
        demo.lastDay = QDate(2026, 6, 30);
        const QString error = ServerDb::createDemo(sql, ServerDb::Dialect::PostgreSQL, demo);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        sql.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plans"));
}

void tst_PostgresListPlan::cleanupTestCase()
{
    m_cluster.stop();
}

void tst_PostgresListPlan::theListIsPlannedForItsValuesAtEveryRun_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::newRow("a branch, every situation") << QStringList{"0001", "PFC", "", "T", "", "T"};
    QTest::newRow("a branch, one situation") << QStringList{"0002", "P", "", "T", "", "T"};
    QTest::newRow("a period") << QStringList{"0001", "PFC", "", "T", "", "T", "2026-06-01", "2026-06-30"};
    QTest::newRow("some clients") << QStringList{"0003", "FC", "'000001','000002'", "", "", "T"};
    QTest::newRow("with the orders' values") << QStringList{"0001", "PFC", "", "T", "", "T", "", "", "S"};
}

void tst_PostgresListPlan::theListIsPlannedForItsValuesAtEveryRun()
{
    QFETCH(QStringList, params);
    QString error;
    const std::optional<DatabaseConfig> config = DatabaseConfig::fromUrl(m_cluster.url(QStringLiteral("plans")), &error);
    QVERIFY2(config, qPrintable(error));
    PostgresDatabase db(config->conninfo());
    PlanNotices notices;
    PQsetNoticeReceiver(db.handle(), &PlanNotices::receive, &notices);
    QVERIFY(exec(db.handle(), "LOAD 'auto_explain'"));
    QVERIFY(exec(db.handle(), "SET auto_explain.log_min_duration = 0"));
    QVERIFY(exec(db.handle(), "SET auto_explain.log_level = notice"));
    QVERIFY(exec(db.handle(), "SET auto_explain.log_format = json"));

    const DeliveryStatements statements(ServerDb::Dialect::PostgreSQL);
    const DeliveryQuery list = statements.getDelivery(params);
    const DeliveryQuery items = statements.getItens({params[0], QStringLiteral("1")});
    constexpr int runs = 8;
    int rows = -1;
    for (int run = 0; run < runs; ++run) {
        Count count;
        db.runStreamed(list.sql, list.values, count);
        QVERIFY(rows < 0 || count.rows == rows);
        rows = count.rows;
        Count itemRows;
        db.run(items.sql, items.values, itemRows); // a short call between, as on a pooled connection
    }
    QVERIFY(rows > 0);
    QVERIFY(db.isPrepared(items.sql)); // the short calls keep their prepared statements
    // Nor is the plan compiled first, which held a long list's first row back.
    PGresult* jit = PQexec(db.handle(), "SHOW jit");
    const QByteArray jitSetting = PQgetvalue(jit, 0, 0);
    PQclear(jit);
    QCOMPARE(jitSetting, QByteArray("off"));
    QCOMPARE(notices.plans.size(), 2 * runs);

    // A generic plan compares the columns with $1, $2...; a plan made for the values, with them.
    static const QRegularExpression parameter(QStringLiteral("\\$\\d"));
    const QList<QJsonObject> listPlans = [&] {
        QList<QJsonObject> plans;
        for (int n = 0; n < notices.plans.size(); n += 2)
            plans.append(notices.plans[n]);
        return plans;
    }();
    for (int run = 0; run < runs; ++run) {
        const QString plan = QString::fromUtf8(QJsonDocument(listPlans[run]).toJson(QJsonDocument::Compact));
        QVERIFY2(!plan.contains(parameter), qPrintable(QStringLiteral("run %1: %2").arg(run + 1).arg(plan)));
        QVERIFY2(listPlans[run] == listPlans[0], qPrintable(QStringLiteral("run %1: %2").arg(run + 1).arg(plan)));
    }
}

void tst_PostgresListPlan::orderValuesAreSummedFromTheItemsIndex()
{
    // The list still walks its index in the order shown, and each order's items are summed
    // from the covering index, one look-up per order.
    QString error;
    const std::optional<DatabaseConfig> config = DatabaseConfig::fromUrl(m_cluster.url(QStringLiteral("plans")), &error);
    QVERIFY2(config, qPrintable(error));
    PostgresDatabase db(config->conninfo());
    PlanNotices notices;
    PQsetNoticeReceiver(db.handle(), &PlanNotices::receive, &notices);
    QVERIFY(exec(db.handle(), "LOAD 'auto_explain'"));
    QVERIFY(exec(db.handle(), "SET auto_explain.log_min_duration = 0"));
    QVERIFY(exec(db.handle(), "SET auto_explain.log_level = notice"));
    QVERIFY(exec(db.handle(), "SET auto_explain.log_format = json"));
    const DeliveryQuery list = DeliveryStatements(ServerDb::Dialect::PostgreSQL).getDelivery({"0002", "PFC", "", "T", "", "T", "", "", "S"});
    Count count;
    db.runStreamed(list.sql, list.values, count);
    QVERIFY(count.rows > 0);
    QCOMPARE(notices.plans.size(), 1);
    const QString text = QString::fromUtf8(QJsonDocument(notices.plans.first()).toJson(QJsonDocument::Compact));
    QVERIFY2(text.contains(QStringLiteral("\"Index Name\":\"ix_prevenda_lista\"")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\"Index Name\":\"ix_itprevenda_valor\"")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("\"Sort\"")), qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_PostgresListPlan)
#include "tst_PostgresListPlan.moc"
