/*
 * Builds each delivery statement for both SQL dialects and holds the result against the method's
 * contract: as many values as numbered places, and the packet's field names in the same order. The
 * data function makes one case per dialect and call, and the test builds the query anew from that
 * case. SQLite's statements are then also prepared and run on an empty in-memory schema, which
 * shows that they parse and give the right number of columns. PostgreSQL's are checked as text
 * alone, so no server is needed.
 */
#include "DeliveryStatements.h"
#include "PostgresDatabase.h"
#include "ServerSchema.h"

#include "contract/DeliveryContract.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using ServerDb::Dialect;

// QTest stores the values of a column by their meta-type, so the enum is declared here before it
// serves as one.
Q_DECLARE_METATYPE(Dialect)

namespace {

DeliveryQuery build(Dialect dialect, const QString& method, const QStringList& params)
{
    const DeliveryStatements statements(dialect);
    if (method == QLatin1String("getDelivery"))
        return statements.getDelivery(params);
    if (method == QLatin1String("getItens"))
        return statements.getItens(params);
    if (method == QLatin1String("getReceb"))
        return statements.getReceb(params);
    // The last method is the fall-through: a further one in the table needs a branch above, or it
    // is built as getConsumidor.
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

private:
    QSqlDatabase m_db;
};

void tst_DeliveryStatements::initTestCase()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
    // An in-memory database lasts only as long as its connection, so m_db stays open until every
    // case has run.
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    const QString error = ServerDb::createSchema(m_db, Dialect::SQLite);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_DeliveryStatements::cleanupTestCase()
{
    m_db.close();
    // The member's handle must go before the connection is removed, or Qt still counts the
    // connection as in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
}

void tst_DeliveryStatements::everyValueHasItsPlaceAndTheColumnsAreThePackets_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");

    const QList<std::pair<const char*, QStringList>> calls = {
        {"getDelivery", {"0001", "PFC", "", "T", "", "T"}},
        {"getDelivery", {"0001", "P", "'000001','000002'", "", "", "T"}},
        {"getDelivery", {"0001", "CF", "", "T", "'000001-0001'", ""}},
        {"getDelivery", {"0001", "FC", "'000001'", "", "'000001-0001'", ""}},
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
    const std::string last = "$" + std::to_string(query.values.size());
    // With two values the numbered text must hold "$2" here and, on the next line, no "$3".
    QVERIFY2(query.values.empty() || numbered.find(last) != std::string::npos, numbered.c_str());
    QVERIFY2(numbered.find("$" + std::to_string(query.values.size() + 1)) == std::string::npos, numbered.c_str());

    const Contract::Method& contract = *Contract::findMethod(DeliveryContract::module, method);
    QVERIFY(query.fields);
    const QVector<TPacketField> packet = Contract::packetFields(contract);
    QCOMPARE(query.fields->size(), packet.size());
    for (int c = 0; c < packet.size(); ++c)
        QCOMPARE((*query.fields)[c].name, packet[c].name);
    // The only open database is SQLite's, so a PostgreSQL statement ends its checks here.
    if (dialect != Dialect::SQLite)
        return;
    QSqlQuery q(m_db);
    QVERIFY2(q.prepare(QString::fromStdString(query.sql)), qPrintable(q.lastError().text()));
    // Values are bound by position, so their order in the list must be that of the places in the
    // text.
    for (const std::string& v : query.values)
        q.addBindValue(QString::fromStdString(v));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // Counts the columns the statement really selects; the names above come from the field list
    // beside it, not from the SQL.
    QCOMPARE(q.record().count(), int(contract.columns.size()));
}

QTEST_MAIN(tst_DeliveryStatements)
#include "tst_DeliveryStatements.moc"
