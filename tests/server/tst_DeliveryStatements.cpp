/*
 * Builds the SQL of the four delivery calls for SQLite and PostgreSQL and holds each result
 * against the contract's packet fields. Each data row passes through build(), and its placeholders
 * and field names are checked as text. The SQLite rows are then also prepared and run on an
 * in-memory schema, which initTestCase makes once and the rows share through m_db. The last test
 * makes a demo database of its own and reads SQLite's query plan, so the indexes behind the order
 * list are checked as well.
 */
#include "DeliveryStatements.h"
#include "DemoData.h"
#include "PostgresDatabase.h"
#include "ServerSchema.h"

#include "contract/DeliveryContract.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using ServerDb::Dialect;

// Lets a QVariant carry the dialect, which addColumn and QFETCH need; it has to stand at global
// scope and before their first use of the type.
Q_DECLARE_METATYPE(Dialect)

namespace {

// A name that matches none of the first three falls through to getConsumidor, so a new method in
// the test rows needs its own branch here.
DeliveryQuery build(Dialect dialect, const QString& method, const QStringList& params)
{
    const DeliveryStatements statements(dialect);
    if (method == QLatin1String("getDelivery"))
        return statements.getDelivery(params);
    if (method == QLatin1String("getItens"))
        return statements.getItens(params);
    if (method == QLatin1String("getReceb"))
        return statements.getReceb(params);
    return statements.getConsumidor(params);
}

} // namespace

class tst_DeliveryStatements : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyValueHasItsPlaceAndTheColumnsAreThePackets_data();
    void everyValueHasItsPlaceAndTheColumnsAreThePackets();
    void orderValuesAreSummedFromTheItemsIndex();

private:
    QSqlDatabase m_db;
};

void tst_DeliveryStatements::initTestCase()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    const QString error = ServerDb::createSchema(m_db, Dialect::SQLite);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_DeliveryStatements::cleanupTestCase()
{
    // The member is a handle on the connection: it has to be emptied before removeDatabase, or Qt
    // warns that the connection is still in use.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
}

void tst_DeliveryStatements::everyValueHasItsPlaceAndTheColumnsAreThePackets_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");

    // The lists differ in length on purpose: the ninth entry, index 8, asks for the order values,
    // and only some getDelivery rows reach it. With two dialects the 11 calls make 22 rows.
    const QList<std::pair<const char*, QStringList>> calls = {
        {"getDelivery", {"0001", "PFC", "", "T", "", "T"}},
        {"getDelivery", {"0001", "P", "'000001','000002'", "", "", "T"}},
        {"getDelivery", {"0001", "CF", "", "T", "'000001-0001'", ""}},
        {"getDelivery", {"0001", "FC", "'000001'", "", "'000001-0001'", ""}},
        {"getDelivery", {"0001", "PFC", "", "T", "", "T", "2026-06-01", "2026-06-30", "S"}},
        {"getDelivery", {"0001", "P", "'000001'", "", "", "T", "", "", "S"}},
        {"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "N"}},
        {"getItens", {"0001", "0000000042"}},
        {"getReceb", {"0001", "0000000042"}},
        {"getConsumidor", {"", "T"}},
        {"getConsumidor", {"'000001','000002'", "N"}},
    };
    for (const Dialect dialect : {Dialect::SQLite, Dialect::PostgreSQL}) {
        for (const auto& [method, params] : calls) {
            const QString name = QStringLiteral("%1 %2(%3)")
                                     .arg(dialect == Dialect::SQLite ? "SQLite" : "PostgreSQL", method, params.join(QLatin1Char(',')));
            QTest::newRow(qPrintable(name)) << dialect << QString::fromLatin1(method) << params;
        }
    }
}

void tst_DeliveryStatements::everyValueHasItsPlaceAndTheColumnsAreThePackets()
{
    QFETCH(Dialect, dialect);
    QFETCH(QString, method);
    QFETCH(QStringList, params);

    const DeliveryQuery query = build(dialect, method, params);
    // Numbered as PostgreSQL binds them: the last number is the count of places.
    const std::string numbered = PostgresDatabase::numberedPlaceholders(query.sql);
    // With three values "$3" must occur and "$4" must not. With no values the first check is
    // skipped, and the second still refuses a stray "$1".
    const std::string last = "$" + std::to_string(query.values.size());
    QVERIFY2(query.values.empty() || numbered.find(last) != std::string::npos, numbered.c_str());
    QVERIFY2(numbered.find("$" + std::to_string(query.values.size() + 1)) == std::string::npos, numbered.c_str());

    const Contract::Method& contract = *Contract::findMethod(DeliveryContract::module, method);
    QVERIFY(query.fields);
    // The orders' values are a trailing column of their own, only when asked for.
    const bool asked = params.value(8) == QLatin1String("S");
    const QVector<TPacketField> packet = Contract::packetFields(contract, asked ? Contract::AskedColumns::Included : Contract::AskedColumns::LeftOut);
    // The sizes are compared first because the loop indexes the query's fields by the packet's
    // count; a mismatch ends the test here.
    QCOMPARE(query.fields->size(), packet.size());
    for (int c = 0; c < packet.size(); ++c)
        QCOMPARE((*query.fields)[c].name, packet[c].name);
    // PostgreSQL rows end here, with their text and fields checked, so no server is needed.
    if (dialect != Dialect::SQLite)
        return;
    QSqlQuery q(m_db);
    QVERIFY2(q.prepare(QString::fromStdString(query.sql)), qPrintable(q.lastError().text()));
    // Values are bound by position, so their order in the list has to be that of the places in the
    // SQL.
    for (const std::string& v : query.values)
        q.addBindValue(QString::fromStdString(v));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // The record describes the result's columns even when no row comes back, so the count needs no
    // data.
    QCOMPARE(q.record().count(), int(packet.size()));
}

void tst_DeliveryStatements::orderValuesAreSummedFromTheItemsIndex()
{
    // On a demo with its statistics, as the server reads it: the list still walks the list
    // index without a sort, and each order's items are summed from the covering index alone.
    QSqlDatabase demo = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
    demo.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(demo.open());
    ServerDb::DemoOptions options;
    options.lastDay = QDate(2026, 6, 30);
    const QString error = ServerDb::createDemo(demo, Dialect::SQLite, options);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const DeliveryQuery query = build(Dialect::SQLite, QStringLiteral("getDelivery"), {"0001", "PFC", "", "T", "", "T", "", "", "S"});
    QStringList plan;
    {
        // The block destroys the query before the connection is removed below; the plan outlives
        // it as plain strings.
        QSqlQuery q(demo);
        QVERIFY2(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromStdString(query.sql)), qPrintable(q.lastError().text()));
        for (const std::string& v : query.values)
            q.addBindValue(QString::fromStdString(v));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail of each step.
        while (q.next())
            plan.append(q.value(3).toString());
    }
    // The database goes before the plan is judged, so a failed check on the text leaves no
    // connection behind.
    demo.close();
    demo = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
    const QString text = plan.join(QLatin1Char('\n'));
    QVERIFY2(text.contains(QStringLiteral("SEARCH P USING INDEX IX_PREVENDA_LISTA")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("SEARCH I USING COVERING INDEX IX_ITPREVENDA_VALOR (CDFILIAL=? AND NRSEQVENDAPV=?)")), qPrintable(text));
    // SQLite names a temporary B-tree in the plan when it has to sort rows itself instead of
    // taking them in index order.
    QVERIFY2(!text.contains(QStringLiteral("TEMP B-TREE")), qPrintable(text));
}

QTEST_MAIN(tst_DeliveryStatements)
#include "tst_DeliveryStatements.moc"
