// The real appserver on a demo SQLite database, called over HTTP as the client calls it.

#include "AppServerProcess.h"
#include "JoinedThreads.h"
#include "contract/DeliveryContract.h"
#include "wire/ListText.h"
#include "wire/PacketCodec.h"
#include "RpcTestClient.h"

#include <QCollator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <thread>

using Wire::Rpc::Response;

namespace {

// The six arguments of getDelivery without its optional ones: branch 0001, the three situations,
// then each list empty beside its all-flag "T". Tests that need the whole list of the branch share
// it, so changing it changes what they all compare.
const QStringList allOrders = {"0001", "PFC", "", "T", "", "T"};

// Writes a packet's fields as "name type size" in column order, such as "NRSEQVENDAPV string 10,
// DTVENDAPV datetime 0". Comparing that one text catches a renamed, moved, added, retyped or
// resized field at once.
QString describe(const TDataPacket& p)
{
    QStringList parts;
    for (const TPacketField& f : p.fields)
        parts.append(QStringLiteral("%1 %2 %3").arg(f.name, QLatin1String(Wire::typeName(f.type))).arg(f.size));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Drives a running server through JSON-RPC over HTTP and checks each answer against the same
// SQLite file, which the test opens on a connection of its own. initTestCase starts the server,
// then connects the client and the database; the tests share the three, and cleanupTestCase takes
// them down in reverse need. A test that writes to the file removes its rows, puts the table back
// or clears what an earlier run left, because the tests after it count the same tables. Cleanup
// comes before the checks wherever a failed check would return early and leave the file changed.
class tst_AppServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the private slots in this order; a slot ending in _data fills the table for the
    // slot of the same name, which then runs once for each row. The names must stay paired, or the
    // test would run without its rows.
    void packetHasExactlyTheDeclaredFields_data();
    void packetHasExactlyTheDeclaredFields();
    void deliveryListsTheBranchOrdersNewestFirst();
    void deliveryFiltersBySituationSet_data();
    void deliveryFiltersBySituationSet();
    void deliveryFiltersByClientList();
    void deliveryFiltersByConsumerList();
    void deliveryAllFlagWinsOverAList();
    void deliveryWithEmptyListAndNoFlagIsEmpty();
    void deliveryKeepsToThePeriod_data();
    void deliveryKeepsToThePeriod();
    void deliveryPeriodOverTheDemo_data();
    void deliveryPeriodOverTheDemo();
    void deliveryPeriodIsReadThroughTheListIndex();
    void deliveryValuesAreTheItemsTotals();
    void deliveryWithoutValuesIsTheListAsBefore_data();
    void deliveryWithoutValuesIsTheListAsBefore();
    void argumentsAtTheirBounds_data();
    void argumentsAtTheirBounds();
    void wrongCountNamesTheCountsTaken_data();
    void wrongCountNamesTheCountsTaken();
    void itemsComeBySequence();
    void itemsWrittenBesideTheRunningServerAreRead();
    void receiptsComeByDateThenSequence();
    void consumersOfAllOrOfListedClients();
    void unknownOrderOrBranchGivesAnEmptyPacket();
    void demoHoldsTheCasesTheScreenShows();
    void badArgumentsAnswerInvalidParams_data();
    void badArgumentsAnswerInvalidParams();
    void hostileListTextIsHarmless_data();
    void hostileListTextIsHarmless();
    void protocolErrors_data();
    void protocolErrors();
    void notificationGetsNoAnswer();
    void batchGetsOneAnswerPerCall_data();
    void batchGetsOneAnswerPerCall();
    void batchAnswersHaveABound();
    void idComesBackAsWritten_data();
    void idComesBackAsWritten();
    void unknownModuleIs404();
    void moduleCheckAnswersGet();
    void oversizedBodyIs413();
    void concurrentCallsGetTheSameAnswers();
    void databaseFailureAnswersServerErrorAndRecovers();
    void wallClockTimesTravelAsWritten_data();
    void wallClockTimesTravelAsWritten();
    void calendarInvalidStoredTimeIsAServerError();
    void lockedFileCostsOneBusyWait();

private:
    // Calls a method and gives its packet; for tests that expect an answer and not an error.
    TDataPacket ok(const QString& method, const QStringList& params);
    int countOf(const QString& sql, const QVariantList& values = {});
    QStringList column(const TDataPacket& p, const char* name);

    // Shared by the tests; batchAnswersHaveABound starts a second process of its own because it
    // needs another start option.
    AppServerProcess m_server;
    // Created after the server has started, since it needs the port, and dropped before the server
    // is stopped. Threads do not share it: the concurrent test makes a client for each worker.
    std::unique_ptr<RpcTestClient> m_client;
    QSqlDatabase m_db; // the same file, opened beside the server
};

// The server must start first, because it supplies both the port and the path of the database
// file. A failure here makes Qt Test skip the test functions, so none of them has to check for a
// missing client.
void tst_AppServer::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_client = std::make_unique<RpcTestClient>(m_server.port());
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
    m_db.setDatabaseName(m_server.databaseFile());
    QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
}

void tst_AppServer::cleanupTestCase()
{
    m_client.reset();
    m_db.close();
    // Qt wants no handle left on a connection when it is removed by name, so the member is
    // replaced by an empty one before removeDatabase. Closing it alone would leave the connection
    // in use and draw a warning.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    m_server.stop();
    QCOMPARE(m_server.exitCode(), 0); // SIGTERM ends it cleanly
}

// An error answer is logged and turned into a default packet, which has no rows, so a test
// expecting rows fails on its count with the server's message in the log. Tests about the error
// itself use m_client directly. A malformed answer or an HTTP status other than 200 still throws
// through here.
TDataPacket tst_AppServer::ok(const QString& method, const QStringList& params)
{
    const Response r = m_client->call(method, params);
    if (!r.ok)
        qWarning("%s answered %d: %s", qPrintable(method), r.errorCode, qPrintable(r.errorMessage));
    return r.ok ? r.packet : TDataPacket();
}

// Runs a COUNT statement on the test's own connection, which gives an expected value that does not
// pass through the server. The values are bound by position, in the order of the question marks. A
// failed statement gives -1, which no row count can equal, so the comparison fails rather than
// passing on an accidental zero.
int tst_AppServer::countOf(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (int k = 0; k < values.size(); ++k)
        q.bindValue(k, values[k]);
    if (!q.exec() || !q.next()) {
        qWarning("%s", qPrintable(q.lastError().text()));
        return -1;
    }
    return q.value(0).toInt();
}

// Finds the column by name and gives its values in row order. A name the packet lacks gives an
// empty list, and a null value becomes an empty text, so callers that must tell null from empty
// read the variants themselves.
QStringList tst_AppServer::column(const TDataPacket& p, const char* name)
{
    QStringList values;
    int c = 0;
    while (c < p.columnCount() && p.fields[c].name != QLatin1String(name))
        ++c;
    if (c == p.columnCount())
        return {};
    for (int r = 0; r < p.rowCount(); ++r)
        values.append(p.value(r, c).toString());
    return values;
}

// The expected texts are in the form that describe writes. They fix the order as well as the
// names, so a new field of the contract has to be added here at its exact place.
void tst_AppServer::packetHasExactlyTheDeclaredFields_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("fields");
    QTest::newRow("getDelivery") << "getDelivery" << allOrders
                                 << "IDSITUVENDPV string 1, NRSEQVENDAPV string 10, DTVENDAPV datetime 0, CDLOJA string 10, "
                                    "NMRAZSOCCLIE string 50, NMCONSUMIDOR string 50, NMOPERADOR string 40, DSOBSVENDAPV string 2000";
    // The ninth argument "S" asks for the values and adds VRTOTVENDPV after the eight usual
    // fields; the two empty texts before it stand for no period. The next row sends "N" and must
    // get the eight fields unchanged.
    QTest::newRow("getDelivery with values") << "getDelivery" << QStringList{"0001", "PFC", "", "T", "", "T", "", "", "S"}
                                             << "IDSITUVENDPV string 1, NRSEQVENDAPV string 10, DTVENDAPV datetime 0, CDLOJA string 10, "
                                                "NMRAZSOCCLIE string 50, NMCONSUMIDOR string 50, NMOPERADOR string 40, DSOBSVENDAPV string 2000, "
                                                "VRTOTVENDPV float 0";
    QTest::newRow("getDelivery without values") << "getDelivery" << QStringList{"0001", "PFC", "", "T", "", "T", "", "", "N"}
                                                << "IDSITUVENDPV string 1, NRSEQVENDAPV string 10, DTVENDAPV datetime 0, CDLOJA string 10, "
                                                   "NMRAZSOCCLIE string 50, NMCONSUMIDOR string 50, NMOPERADOR string 40, DSOBSVENDAPV string 2000";
    QTest::newRow("getItens") << "getItens" << QStringList{"0001", "0000000001"}
                              << "NRSEQITPREV string 3, CDARVPROD string 20, CDPRODUTO string 10, NMPRODUTO string 50, "
                                 "QTPRODVENDPV float 0, VRUNITVENDPV float 0, VRUNITCLIEPV float 0";
    QTest::newRow("getReceb") << "getReceb" << QStringList{"0001", "0000000001"}
                              << "NRSEQUMOVI2 string 10, IDTIPOMOVIVE2 string 1, DTHRINCMOV2 datetime 0, NMTIPORECE string 40, VRMOVIVEND2 float 0";
    QTest::newRow("getConsumidor") << "getConsumidor" << QStringList{"", "T"}
                                   << "IDMARCADO string 1, CHAVE string 42, NMRAZSOCCLIE string 50, CDCONSUMIDOR string 30, NMCONSUMIDOR string 50";
    // An order that does not exist still gives the full field list, so a client can build its
    // columns from an answer without rows.
    QTest::newRow("empty getItens keeps its fields") << "getItens" << QStringList{"0001", "9999999999"}
                                                     << "NRSEQITPREV string 3, CDARVPROD string 20, CDPRODUTO string 10, NMPRODUTO string 50, "
                                                        "QTPRODVENDPV float 0, VRUNITVENDPV float 0, VRUNITCLIEPV float 0";
}

void tst_AppServer::packetHasExactlyTheDeclaredFields()
{
    QFETCH(QString, method);
    QFETCH(QStringList, params);
    QFETCH(QString, fields);
    const Response r = m_client->call(method, params);
    QVERIFY2(r.ok, qPrintable(r.errorMessage));
    QCOMPARE(describe(r.packet), fields);
}

void tst_AppServer::deliveryListsTheBranchOrdersNewestFirst()
{
    const TDataPacket p = ok("getDelivery", allOrders);
    // The count repeats the conditions of the list: the branch, the delivery mark and the three
    // situations. Orders in situation X stay out of both sides.
    QCOMPARE(p.rowCount(), countOf("SELECT COUNT(*) FROM PREVENDA WHERE CDFILIAL = '0001' AND IDDELIVERY = 'S' AND IDSITUVENDPV IN ('P','F','C')"));
    QVERIFY(p.rowCount() > 100);
    bool sawTie = false;
    // Each row is compared with the one above it, so the loop starts at the second. Dates may not
    // rise going down; at equal dates the order numbers must strictly fall, which also makes a row
    // listed twice fail.
    for (int r = 1; r < p.rowCount(); ++r) {
        const QDateTime before = p.value(r - 1, 2).toDateTime(), now = p.value(r, 2).toDateTime();
        QVERIFY2(before >= now, qPrintable(QStringLiteral("row %1 is newer than the row above").arg(r)));
        if (before == now) {
            sawTie = true;
            QVERIFY(p.value(r - 1, 1).toString() > p.value(r, 1).toString());
        }
    }
    // Without two orders at the same instant the rule for ties would go untested while the loop
    // passed, so the demo must supply such a pair.
    QVERIFY2(sawTie, "the demo has orders at the same instant, ordered by number");
}

void tst_AppServer::deliveryFiltersBySituationSet_data()
{
    QTest::addColumn<QString>("set");
    // "CFP" and "CP" hold the letters in another order than the usual one: the argument is a set,
    // and the order of its letters must not change what is selected.
    for (const char* s : {"P", "F", "C", "PF", "PC", "FC", "PFC", "CFP", "CP"})
        QTest::newRow(s) << QString::fromLatin1(s);
}

void tst_AppServer::deliveryFiltersBySituationSet()
{
    QFETCH(QString, set);
    const TDataPacket p = ok("getDelivery", {"0002", set, "", "T", "", "T"});
    // INSTR gives the position of the order's situation within the set, or zero when it is not
    // there: for the set "PC" an order in C gives 2 and is counted, one in F gives 0 and is not.
    QCOMPARE(p.rowCount(), countOf("SELECT COUNT(*) FROM PREVENDA WHERE CDFILIAL = '0002' AND IDDELIVERY = 'S' AND INSTR(?, IDSITUVENDPV) > 0", {set}));
    for (const QString& s : column(p, "IDSITUVENDPV"))
        QVERIFY2(set.contains(s), qPrintable(s));
}

void tst_AppServer::deliveryFiltersByClientList()
{
    QSqlQuery q(m_db);
    // The codes come from orders of this branch, so the filter has something to find. The names
    // are read along with them because the delivery packet carries the client's name and not the
    // code.
    QVERIFY(q.exec("SELECT DISTINCT P.CDCLIENTE, C.NMRAZSOCCLIE FROM PREVENDA P JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE "
                   "WHERE P.CDFILIAL = '0001' ORDER BY P.CDCLIENTE LIMIT 2"));
    QStringList codes, names;
    while (q.next()) {
        codes.append(q.value(0).toString());
        names.append(q.value(1).toString());
    }
    QCOMPARE(codes.size(), 2);

    // The client list counts here because the flag after it is empty; the consumers keep their
    // "T". The rows are then checked twice, by number against the database and by name against the
    // two clients.
    const TDataPacket p = ok("getDelivery", {"0001", "PFC", Wire::formatListText(codes), "", "", "T"});
    QCOMPARE(p.rowCount(), countOf("SELECT COUNT(*) FROM PREVENDA WHERE CDFILIAL = '0001' AND IDDELIVERY = 'S' AND IDSITUVENDPV IN ('P','F','C') "
                                   "AND CDCLIENTE IN (?, ?)",
                                   {codes[0], codes[1]}));
    QVERIFY(p.rowCount() > 0);
    for (const QString& n : column(p, "NMRAZSOCCLIE"))
        QVERIFY2(names.contains(n), qPrintable(n));
}

void tst_AppServer::deliveryFiltersByConsumerList()
{
    // Two consumers of two clients, keys as the consumer picker gives them.
    const TDataPacket consumers = ok("getConsumidor", {"'000001','000002'", "N"});
    QVERIFY(consumers.rowCount() >= 4);
    // Column 1 is CHAVE, the client's code and the consumer's joined by a hyphen, as in
    // '000001-0001'. The statements below rebuild the same key from the two columns to count the
    // orders expected.
    const QStringList keys = {consumers.value(0, 1).toString(), consumers.value(consumers.rowCount() - 1, 1).toString()};

    const TDataPacket p = ok("getDelivery", {"0001", "PFC", "", "T", Wire::formatListText(keys), ""});
    QCOMPARE(p.rowCount(), countOf("SELECT COUNT(*) FROM PREVENDA WHERE CDFILIAL = '0001' AND IDDELIVERY = 'S' AND IDSITUVENDPV IN ('P','F','C') "
                                   "AND CDCLIENTE || '-' || CDCONSUMIDOR IN (?, ?)",
                                   {keys[0], keys[1]}));
    // Column 4 of the consumers is NMCONSUMIDOR, the one trace of the consumer in an order's row,
    // so the names of the two chosen rows are what the answer may show.
    const QSet<QString> expectedNames = {consumers.value(0, 4).toString(), consumers.value(consumers.rowCount() - 1, 4).toString()};
    for (const QString& n : column(p, "NMCONSUMIDOR"))
        QVERIFY2(expectedNames.contains(n), qPrintable(n));

    // Both lists at once: an order passes when it passes both.
    const TDataPacket both = ok("getDelivery", {"0001", "PFC", "'000001'", "", Wire::formatListText(keys), ""});
    QCOMPARE(both.rowCount(), countOf("SELECT COUNT(*) FROM PREVENDA WHERE CDFILIAL = '0001' AND IDDELIVERY = 'S' AND IDSITUVENDPV IN ('P','F','C') "
                                      "AND CDCLIENTE = '000001' AND CDCLIENTE || '-' || CDCONSUMIDOR IN (?, ?)",
                                      {keys[0], keys[1]}));
}

void tst_AppServer::deliveryAllFlagWinsOverAList()
{
    const QByteArray all = m_client->callText("getDelivery", allOrders);
    // The lists name one client and one consumer, yet both flags are "T", so the answer must have
    // as many rows as the call with empty lists. A server that applied a list beside its flag
    // would give fewer.
    const Response withLists = m_client->call("getDelivery", {"0001", "PFC", "'000001'", "T", "'000001-0001'", "T"});
    QVERIFY(withLists.ok);
    QCOMPARE(withLists.packet.rowCount(), Wire::Rpc::parseResponse(all.toStdString()).packet.rowCount());
}

// An empty list without its flag means that nothing is chosen, not that there is no filter. Each
// of the two lists is tried alone, with the other one open through its "T".
void tst_AppServer::deliveryWithEmptyListAndNoFlagIsEmpty()
{
    QCOMPARE(ok("getDelivery", {"0001", "PFC", "", "", "", "T"}).rowCount(), 0);
    QCOMPARE(ok("getDelivery", {"0001", "PFC", "", "T", "", ""}).rowCount(), 0);
}

namespace {

/// Orders of a branch of their own at the edges of a leap day and of the day that daylight-saving time
/// began at 01:00 in America/Sao_Paulo (2018-11-04): what a period must take and leave.
const QList<QPair<const char*, const char*>> edgeOrders = {
    {"PER01", "2024-02-28 23:59:59.999"}, {"PER02", "2024-02-29 00:00:00"}, {"PER03", "2024-02-29 23:59:59.999"},
    {"PER04", "2024-03-01 00:00:00"},     {"PER05", "2018-11-03 23:59:59"}, {"PER06", "2018-11-04 00:30:00"},
    {"PER07", "2018-11-04 01:00:00"},     {"PER08", "2018-11-05 00:00:00"}, {"PER09", "9999-12-31 23:59:59.999"},
};

} // namespace

// Both ends of a period are whole days and belong to it, and an empty end leaves that side open.
// For "2024-02-29" on both sides PER02 at 00:00:00 and PER03 at 23:59:59.999 are in, while PER01 a
// millisecond earlier and PER04 a millisecond later are out.
void tst_AppServer::deliveryKeepsToThePeriod_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("orders"); // newest first, as listed
    QTest::newRow("no period") << "" << "" << QStringList{"PER09", "PER04", "PER03", "PER02", "PER01", "PER08", "PER07", "PER06", "PER05"};
    QTest::newRow("leap day alone") << "2024-02-29" << "2024-02-29" << QStringList{"PER03", "PER02"};
    QTest::newRow("from the leap day on") << "2024-02-29" << "" << QStringList{"PER09", "PER04", "PER03", "PER02"};
    QTest::newRow("up to the leap day") << "" << "2024-02-29" << QStringList{"PER03", "PER02", "PER01", "PER08", "PER07", "PER06", "PER05"};
    // PER06 at 00:30 carries a time the local clock skipped that night. It must still be listed,
    // so the day has to start at the written 00:00 and not at the first instant the time zone
    // knows.
    QTest::newRow("day that began at 01:00") << "2018-11-04" << "2018-11-04" << QStringList{"PER07", "PER06"};
    QTest::newRow("two days around it") << "2018-11-03" << "2018-11-04" << QStringList{"PER07", "PER06", "PER05"};
    QTest::newRow("a day without orders") << "2020-01-01" << "2020-01-01" << QStringList{};
    // The calendar's last day has no next day to bound it by.
    QTest::newRow("the calendar's last day") << "9999-12-31" << "9999-12-31" << QStringList{"PER09"};
    QTest::newRow("up to the calendar's last day") << "2024-03-01" << "9999-12-31" << QStringList{"PER09", "PER04"};
}

void tst_AppServer::deliveryKeepsToThePeriod()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, orders);
    QSqlQuery q(m_db);
    // The function runs once for each row of data, and the branch stays in the file from the first
    // run on, so inserting it again has to be ignored.
    QVERIFY2(q.exec("INSERT OR IGNORE INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0099', 'Filial dos Períodos')"), qPrintable(q.lastError().text()));
    // Clears the orders the previous run inserted; the same numbers are written again below, and
    // the expected lists would not match a branch with doubled orders.
    QVERIFY(q.exec("DELETE FROM PREVENDA WHERE CDFILIAL = '0099'"));
    for (const auto& [number, when] : edgeOrders) {
        // These orders name no client and no consumer and leave IDDELIVERY to the table's default.
        // The list must show them all the same, so it may not depend on a client being found.
        q.prepare("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV) VALUES ('0099', ?, 'P', ?)");
        q.addBindValue(QString::fromLatin1(number));
        q.addBindValue(QString::fromLatin1(when));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    const TDataPacket p = ok("getDelivery", {"0099", "PFC", "", "T", "", "T", from, to});
    if (from.isEmpty() && to.isEmpty()) // an empty period is no period: as with six arguments
        QCOMPARE(column(ok("getDelivery", {"0099", "PFC", "", "T", "", "T"}), "NRSEQVENDAPV"), orders);
    QCOMPARE(column(p, "NRSEQVENDAPV"), orders);
}

void tst_AppServer::deliveryPeriodOverTheDemo_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    const QString day = AppServerProcess::demoDate();
    // Six days back and not seven, because both ends count: from the 24th to the 30th is seven
    // days.
    const QString weekAgo = QDate::fromString(day, Qt::ISODate).addDays(-6).toString(Qt::ISODate);
    QTest::newRow("the demo's last day") << QStringList{"0001", "PFC", "", "T", "", "T", day, day} << day << day;
    QTest::newRow("its last seven days, pending") << QStringList{"0002", "P", "", "T", "", "T", weekAgo, day} << weekAgo << day;
    QTest::newRow("with a client list") << QStringList{"0003", "PFC", "'000001','000002','000003'", "", "", "T", weekAgo, ""} << weekAgo << "";
}

void tst_AppServer::deliveryPeriodOverTheDemo()
{
    QFETCH(QStringList, params);
    QFETCH(QString, from);
    QFETCH(QString, to);
    // The first six arguments are the same request without its period, which gives the whole list
    // to pick from.
    const TDataPacket all = ok("getDelivery", params.mid(0, 6));
    const TDataPacket inPeriod = ok("getDelivery", params);
    // The period must take some orders and leave some. With none or with all of them, a server
    // that ignored the period or refused everything could pass the comparison below.
    QVERIFY(inPeriod.rowCount() > 0);
    QVERIFY(inPeriod.rowCount() < all.rowCount());
    // Exactly the rows of the whole list that fall in the period, in the same order.
    QStringList expected;
    // The expected numbers come from filtering the full answer by date here, inclusive at both
    // ends and with an empty end always passing. As the rows are read in the list's order, the
    // comparison covers the order too.
    for (int r = 0; r < all.rowCount(); ++r) {
        const QDate day = all.value(r, 2).toDateTime().date();
        if ((from.isEmpty() || day >= QDate::fromString(from, Qt::ISODate)) && (to.isEmpty() || day <= QDate::fromString(to, Qt::ISODate)))
            expected.append(all.value(r, 1).toString());
    }
    QCOMPARE(column(inPeriod, "NRSEQVENDAPV"), expected);
}

void tst_AppServer::deliveryPeriodIsReadThroughTheListIndex()
{
    // The period bounds the list index's date column: the plan searches the index with it and
    // needs no sort, so a day's orders cost what the day holds, not what the branch holds.
    QSqlQuery q(m_db);
    // The statement is written out here with the conditions and the sort that the plan depends on,
    // and is not taken from the server. When the list's query changes its filter or its order,
    // this text has to follow for the check to keep its meaning.
    q.prepare("EXPLAIN QUERY PLAN SELECT P.NRSEQVENDAPV FROM PREVENDA P "
              "LEFT JOIN CLIENTE CL ON CL.CDCLIENTE = P.CDCLIENTE "
              "WHERE P.CDFILIAL = ? AND P.IDDELIVERY = 'S' AND P.IDSITUVENDPV IN (?, ?, ?) "
              "AND P.DTVENDAPV >= ? AND P.DTVENDAPV <= ? ORDER BY P.DTVENDAPV DESC, P.NRSEQVENDAPV DESC");
    // Bound in the order of the question marks: the branch, the three situations, then the two
    // ends of the day. The upper end is the day's last millisecond, since the stored text holds
    // date and time together.
    for (const char* value : {"0001", "P", "F", "C", "2026-06-30", "2026-06-30 23:59:59.999"})
        q.addBindValue(QString::fromLatin1(value));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QStringList plan;
    // Column 3 of SQLite's query plan is the readable detail; the columns before it number the
    // plan's steps.
    while (q.next())
        plan.append(q.value(3).toString());
    const QString text = plan.join(QLatin1Char('\n'));
    // SQLite writes the bounds of a range as > and < in its plan even when the statement says >=
    // and <=. The dates must appear inside the parentheses: there they narrow the search, while an
    // index used for the branch alone would read all its orders.
    QVERIFY2(text.contains(QStringLiteral("USING INDEX IX_PREVENDA_LISTA (CDFILIAL=? AND IDDELIVERY=? AND DTVENDAPV>? AND DTVENDAPV<?)")),
             qPrintable(text));
    // SQLite names a temporary B-tree when it has to sort the rows itself. Its absence shows that
    // the index already yields them in the list's order.
    QVERIFY2(!text.contains(QStringLiteral("TEMP B-TREE")), qPrintable(text));
}

void tst_AppServer::deliveryValuesAreTheItemsTotals()
{
    // Each order's value is what its items page totals: the quantity times the unit value plus
    // the client's unit value, a null as zero; an order without items is worth zero.
    const TDataPacket orders = ok("getDelivery", {"0002", "PFC", "", "T", "", "T", "", "", "S"});
    QVERIFY(orders.rowCount() > 100);
    const int valueColumn = orders.indexOf(QStringLiteral("VRTOTVENDPV"));
    // The value must be the last column, because the comparison at the end reads the other columns
    // at the same positions in both packets.
    QCOMPARE(valueColumn, orders.columnCount() - 1);
    int withoutItems = 0, withNullValues = 0;
    for (int r = 0; r < orders.rowCount(); ++r) {
        const QString number = orders.value(r, 1).toString();
        const TDataPacket items = ok("getItens", {"0002", number});
        double total = 0;
        for (int i = 0; i < items.rowCount(); ++i) {
            const QVariant quantity = items.value(i, 4), sale = items.value(i, 5), client = items.value(i, 6);
            // Counts the items with at least one null among the three numbers, to prove further
            // down that the rule of null as zero was really met.
            withNullValues += quantity.isNull() || sale.isNull() || client.isNull();
            total += quantity.toDouble() * (sale.toDouble() + client.toDouble());
        }
        withoutItems += items.rowCount() == 0;
        const QVariant value = orders.value(r, valueColumn);
        // An order without items must carry a zero and not a null, so the null is ruled out first;
        // the comparison alone would read a null as zero and let it pass.
        QVERIFY2(!value.isNull(), qPrintable(number));
        // The server and the test may add the same doubles in different orders, so the totals are
        // compared within a tolerance far below a cent.
        QVERIFY2(std::abs(value.toDouble() - total) < 1e-6,
                 qPrintable(QStringLiteral("%1: %2 against the items' %3").arg(number).arg(value.toDouble(), 0, 'f', 6).arg(total, 0, 'f', 6)));
    }
    QVERIFY2(withoutItems > 0, "the demo has orders without items");
    QVERIFY2(withNullValues > 0, "the demo has items with a null value");
    // The rest of each row is the list without values, in the same order.
    const TDataPacket plain = ok("getDelivery", {"0002", "PFC", "", "T", "", "T"});
    QCOMPARE(plain.rowCount(), orders.rowCount());
    for (int r = 0; r < plain.rowCount(); ++r) {
        for (int c = 0; c < plain.columnCount(); ++c)
            QCOMPARE(orders.value(r, c), plain.value(r, c));
    }
}

void tst_AppServer::deliveryWithoutValuesIsTheListAsBefore_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("sameAs");
    // Two open clients lists would hide a lost argument, so the base call has a restricted
    // situation set and a client list; the rows append the optional arguments to it and name the
    // shorter call they must equal.
    const QStringList six{"0001", "PF", "'000001','000002','000003'", "", "", "T"};
    QTest::newRow("values left out with the period") << (six + QStringList{"", ""}) << six;
    QTest::newRow("values refused") << (six + QStringList{"", "", "N"}) << six;
    const QStringList eight = six + QStringList{"2026-01-01", "2026-12-31"};
    QTest::newRow("values refused in a period") << (eight + QStringList{"N"}) << eight;
}

void tst_AppServer::deliveryWithoutValuesIsTheListAsBefore()
{
    // A caller that does not ask for values gets the answer it always got, byte for byte.
    QFETCH(QStringList, params);
    QFETCH(QStringList, sameAs);
    // Both requests are posted with the same id 7. The answer repeats the id, and the client's own
    // calls number themselves, so through them two bodies could not be equal byte for byte.
    const auto answer = [&](const QStringList& p) { return m_client->post(QByteArray::fromStdString(Wire::Rpc::requestText(7, "getDelivery", p))); };
    const RpcTestClient::Reply got = answer(params);
    const RpcTestClient::Reply before = answer(sameAs);
    QCOMPARE(got.status, 200);
    // Shows that the answer holds at least one row; two equal empty lists would prove little.
    QVERIFY(before.body.contains("\"rows\":[["));
    QCOMPARE(got.body, before.body);
}

void tst_AppServer::argumentsAtTheirBounds_data()
{
    // Every argument of every method at the longest the contract gives it, and one character
    // longer: the first is served, the second refused naming the argument. A value that fits
    // stands beside a refused one, so a bound checked one too short or one too long fails here.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("refused"); // the argument the message names; empty: served
    // Builds a value that is right in everything but, perhaps, its length, so that a refusal can
    // be laid to the length. The kind is chosen by the argument's name in the contract, and a new
    // kind of argument needs a branch here.
    const auto sample = [](const Contract::Argument& argument, int length) -> QString {
        const QString name = Contract::text(argument.name);
        // The bound of a list applies to each value in it and not to the whole text, so the list
        // holds a single value of the length under test.
        if (argument.list)
            return Wire::formatListText({QString(length, QLatin1Char('1'))});
        // A length of 3 gives "PFC" and 4 gives "PFCP". Up to three letters nothing repeats, so
        // the served value breaks no other rule of the set.
        if (name == QLatin1String("Situacoes"))
            return QStringLiteral("PFCPFC").left(length);
        if (name.startsWith(QLatin1String("Todos")))
            return QString(length, QLatin1Char('T'));
        if (name == QLatin1String("ComValores"))
            return QString(length, QLatin1Char('S'));
        // A full date has ten characters, so a length of 10 adds nothing and 11 gives
        // "2026-06-300".
        if (name.startsWith(QLatin1String("Data")))
            return QStringLiteral("2026-06-30") + QString(length - 10, QLatin1Char('0'));
        return QString(length, QLatin1Char('0')); // a code or a number
    };
    // What the other arguments are while one is tried.
    const QHash<QString, QStringList> calls{
        {"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "S"}},
        {"getItens", {"0001", "0000000001"}},
        {"getReceb", {"0001", "0000000001"}},
        {"getConsumidor", {"", "N"}},
    };
    for (const Contract::Method& method : DeliveryContract::module.methods) {
        const QString name = Contract::text(method.name);
        // The loop follows the contract, so a method added there without a sample call in the
        // table above stops the test here instead of going untested.
        QVERIFY2(calls.contains(name), qPrintable(name));
        for (int k = 0; k < method.argumentCount(); ++k) {
            const Contract::Argument& argument = method.arguments[size_t(k)];
            const QString argumentName = Contract::text(argument.name);
            QVERIFY2(argument.longest > 0, qPrintable(argumentName));
            // Two rows for each argument: at the bound the call must be served, one character
            // beyond it must be refused. The remaining arguments come fresh from the table each
            // time, so only the tried one can be the cause.
            for (const int length : {argument.longest, argument.longest + 1}) {
                QStringList params = calls.value(name);
                params[k] = sample(argument, length);
                // A list's value is tried where it counts: beside an empty all-flag.
                if (argument.list && name == QLatin1String("getDelivery"))
                    params[k + 1] = QString();
                const bool served = length == argument.longest;
                QTest::addRow("%s %s %d%s", qPrintable(name), qPrintable(argumentName), length, served ? ", served" : ", refused")
                    << name << params << (served ? QString() : argumentName);
            }
        }
    }
}

void tst_AppServer::argumentsAtTheirBounds()
{
    QFETCH(QString, method);
    QFETCH(QStringList, params);
    QFETCH(QString, refused);
    const Response r = m_client->call(method, params);
    if (refused.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.errorMessage));
        return;
    }
    QVERIFY(!r.ok);
    QCOMPARE(r.errorCode, int(Wire::Rpc::InvalidParams));
    // The code alone would not show which argument was refused, so the message must hold its name;
    // otherwise a call refused for another reason would pass.
    QVERIFY2(r.errorMessage.contains(refused), qPrintable(r.errorMessage));
}

// The messages are compared whole: the counts taken, the names in order with the optional ones in
// nested brackets, and the count received. Seven is refused because the two dates come together,
// and ten because the values flag is the last.
void tst_AppServer::wrongCountNamesTheCountsTaken_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("message");
    QTest::newRow("the period half sent") << "getDelivery" << 7
        << "O método getDelivery espera 6, 8 ou 9 parâmetros (CdFilial, Situacoes, ListaClientes, TodosClientes, "
           "ListaConsumidores, TodosConsumidores [, DataInicial, DataFinal [, ComValores]]), mas recebeu 7.";
    QTest::newRow("one too many") << "getDelivery" << 10
        << "O método getDelivery espera 6, 8 ou 9 parâmetros (CdFilial, Situacoes, ListaClientes, TodosClientes, "
           "ListaConsumidores, TodosConsumidores [, DataInicial, DataFinal [, ComValores]]), mas recebeu 10.";
    QTest::newRow("no optional arguments") << "getItens" << 3 << "O método getItens espera 2 parâmetros (CdFilial, NrSeqVendaPV), mas recebeu 3.";
}

void tst_AppServer::wrongCountNamesTheCountsTaken()
{
    QFETCH(QString, method);
    QFETCH(int, count);
    QFETCH(QString, message);
    // The arguments are all empty, and an empty branch is itself refused. Getting the message
    // about the count therefore shows that the count is checked before any value.
    const Response r = m_client->call(method, QStringList(count, QString()));
    QVERIFY(!r.ok);
    QCOMPARE(r.errorCode, int(Wire::Rpc::InvalidParams));
    QCOMPARE(r.errorMessage, message);
}

void tst_AppServer::itemsComeBySequence()
{
    const TDataPacket p = ok("getItens", {"0001", "0000000002"});
    QCOMPARE(p.rowCount(), countOf("SELECT COUNT(*) FROM ITPREVENDA WHERE CDFILIAL = '0001' AND NRSEQVENDAPV = '0000000002'"));
    QVERIFY(p.rowCount() >= 1);
    const QStringList seq = column(p, "NRSEQITPREV");
    QStringList sorted = seq;
    // Sorting as text matches the numeric order because the sequences are padded to three digits:
    // "002" comes before "010", where "2" would come after "10".
    sorted.sort();
    QCOMPARE(seq, sorted);
    QCOMPARE(seq.first(), QStringLiteral("001"));
    static const QRegularExpression eightDigits(QStringLiteral("^\\d{8}$"));
    for (const QString& code : column(p, "CDARVPROD"))
        QVERIFY2(eightDigits.match(code).hasMatch(), qPrintable(code));
}

void tst_AppServer::itemsWrittenBesideTheRunningServerAreRead()
{
    // The server reads the file through a memory map: what another program writes, the file
    // growing past what was mapped included, is read by the next call, and so is a delete.
    QCOMPARE(ok("getItens", {"0001", "CRESCE"}).rowCount(), 0);
    QSqlQuery q(m_db);
    QVERIFY(q.exec("SELECT CDPRODUTO FROM PRODUTO ORDER BY CDPRODUTO LIMIT 1") && q.next());
    const QString product = q.value(0).toString();
    // One transaction for the order and its items: the server sees them together at the commit,
    // and the 999 inserts do not each wait for the disk.
    QVERIFY(m_db.transaction());
    QVERIFY2(q.exec("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV) VALUES ('0001', 'CRESCE', 'P', '2024-05-02 10:00:00')"),
             qPrintable(q.lastError().text()));
    q.prepare("INSERT INTO ITPREVENDA (CDFILIAL, NRSEQVENDAPV, NRSEQITPREV, CDPRODUTO, QTPRODVENDPV, VRUNITVENDPV, VRUNITCLIEPV) "
              "VALUES ('0001', 'CRESCE', ?, ?, 1, 2.5, 2.5)");
    // The sequence field holds three characters, so 999 items, numbered "001" to "999", are the
    // most one order can have in this form.
    for (int k = 1; k <= 999; ++k) {
        q.addBindValue(QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0')));
        q.addBindValue(product);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QVERIFY(m_db.commit());
    const TDataPacket grown = ok("getItens", {"0001", "CRESCE"});
    // The rows are removed before anything is compared, because a failed comparison returns at
    // once and would leave the order in the file for later tests.
    QVERIFY(q.exec("DELETE FROM ITPREVENDA WHERE NRSEQVENDAPV = 'CRESCE'"));
    QVERIFY(q.exec("DELETE FROM PREVENDA WHERE NRSEQVENDAPV = 'CRESCE'"));
    QCOMPARE(grown.rowCount(), 999);
    QCOMPARE(column(grown, "NRSEQITPREV").last(), QStringLiteral("999"));
    QCOMPARE(ok("getItens", {"0001", "CRESCE"}).rowCount(), 0);
}

void tst_AppServer::receiptsComeByDateThenSequence()
{
    int checked = 0;
    // Walks the first forty orders of the branch, with the numbers padded to ten digits as stored:
    // 7 becomes "0000000007". Each packet is checked for its count and then for its order.
    for (int n = 1; n <= 40; ++n) {
        const QString order = QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
        const TDataPacket p = ok("getReceb", {"0001", order});
        QCOMPARE(p.rowCount(), countOf("SELECT COUNT(*) FROM MOVCAIXATMP WHERE CDFILIAL = '0001' AND NRSEQVENDAPV = ?", {order}));
        for (int r = 1; r < p.rowCount(); ++r) {
            const QDateTime a = p.value(r - 1, 2).toDateTime(), b = p.value(r, 2).toDateTime();
            // Dates must rise, and receipts of the same instant must rise by their sequence. Both
            // comparisons are strict, so a movement given twice fails.
            QVERIFY(a < b || (a == b && p.value(r - 1, 0).toString() < p.value(r, 0).toString()));
            ++checked;
        }
    }
    // An order with fewer than two receipts has no neighbours to compare, so this proves that the
    // sort was checked at least once.
    QVERIFY(checked > 0);
    // The first order of each branch carries an entry, a change and a client-account movement.
    QCOMPARE(column(ok("getReceb", {"0001", "0000000001"}), "IDTIPOMOVIVE2"), (QStringList{"E", "S", "T"}));
}

void tst_AppServer::consumersOfAllOrOfListedClients()
{
    const TDataPacket all = ok("getConsumidor", {"", "T"});
    QCOMPARE(all.rowCount(), countOf("SELECT COUNT(*) FROM CONSUMIDOR"));
    // Names are sorted as Brazilian Portuguese sorts them, without regard to case. A plain
    // comparison of character codes would put accented letters after z, where the collator keeps á
    // beside a.
    QCollator collator{QLocale(QLocale::Portuguese, QLocale::Brazil)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int r = 1; r < all.rowCount(); ++r)
        QVERIFY2(collator.compare(all.value(r - 1, 4).toString(), all.value(r, 4).toString()) <= 0, qPrintable(all.value(r, 4).toString()));
    // The key is the client's six digits, a hyphen and the consumer's four. Its second half must
    // equal the row's own CDCONSUMIDOR, and since keys go back to getDelivery as list values,
    // their form has to stay fixed.
    static const QRegularExpression key(QStringLiteral("^(\\d{6})-(\\d{4})$"));
    for (int r = 0; r < all.rowCount(); ++r) {
        QCOMPARE(all.value(r, 0).toString(), QStringLiteral("N"));
        const QRegularExpressionMatch m = key.match(all.value(r, 1).toString());
        QVERIFY2(m.hasMatch(), qPrintable(all.value(r, 1).toString()));
        QCOMPARE(m.captured(2), all.value(r, 3).toString());
    }

    const TDataPacket listed = ok("getConsumidor", {"'000003','000007'", "N"});
    QCOMPARE(listed.rowCount(), countOf("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE IN ('000003','000007')"));
    for (const QString& k : column(listed, "CHAVE"))
        QVERIFY2(k.startsWith(QLatin1String("000003-")) || k.startsWith(QLatin1String("000007-")), qPrintable(k));

    // "N" is this method's way of saying that the list counts, so an empty list beside it selects
    // no consumer, as in getDelivery with an empty flag.
    QCOMPARE(ok("getConsumidor", {"", "N"}).rowCount(), 0);
    QCOMPARE(ok("getConsumidor", {"'000003'", "T"}).rowCount(), all.rowCount()); // "T": the list is ignored
}

// A code that is well formed but matches nothing is no error; the packet just has no rows. The
// last call sends "1", which must not be taken for "0001".
void tst_AppServer::unknownOrderOrBranchGivesAnEmptyPacket()
{
    QCOMPARE(ok("getDelivery", {"9999", "PFC", "", "T", "", "T"}).rowCount(), 0);
    QCOMPARE(ok("getItens", {"0001", "0"}).rowCount(), 0);
    QCOMPARE(ok("getReceb", {"0009", "0000000001"}).rowCount(), 0);
    QCOMPARE(ok("getDelivery", {"1", "PFC", "", "T", "", "T"}).rowCount(), 0); // codes are not padded here
}

void tst_AppServer::demoHoldsTheCasesTheScreenShows()
{
    // The screen's tests and the demo lean on these; the generator must keep making them.
    const TDataPacket orders = ok("getDelivery", allOrders);
    bool midnight = false, nullConsumer = false, nullNotes = false, emptyNotes = false, multiLine = false, longNote = false;
    for (int r = 0; r < orders.rowCount(); ++r) {
        midnight |= orders.value(r, 2).toDateTime().time() == QTime(0, 0);
        // An invalid variant is a null from the database, while a valid one may still hold an
        // empty text. The notes are looked for in both forms, since the packet keeps the two
        // apart.
        nullConsumer |= !orders.value(r, 5).isValid();
        const QVariant notes = orders.value(r, 7);
        nullNotes |= !notes.isValid();
        emptyNotes |= notes.isValid() && notes.toString().isEmpty();
        // Asks for a line break and an accented letter in the same note, so that both go through
        // the JSON text together.
        multiLine |= notes.toString().contains(QLatin1Char('\n')) && notes.toString().contains(QStringLiteral("ã"));
        // 2000 is the declared size of DSOBSVENDAPV, so the demo holds a note that fills its field
        // completely.
        longNote |= notes.toString().size() == 2000;
    }
    QVERIFY(midnight);
    QVERIFY(nullConsumer);
    QVERIFY(nullNotes);
    QVERIFY(emptyNotes);
    QVERIFY(multiLine);
    QVERIFY(longNote);
    QVERIFY(countOf("SELECT COUNT(*) FROM PREVENDA WHERE IDSITUVENDPV = 'X'") >= 4); // never listed: no set selects them
    for (const char* kind : {"E", "S", "C", "T", "X"})
        QVERIFY2(countOf("SELECT COUNT(*) FROM MOVCAIXATMP WHERE IDTIPOMOVIVE2 = ?", {QString::fromLatin1(kind)}) > 0, kind);
    // A column name cannot be bound as a value, so it is put into the text; the names come from
    // the fixed list on this line.
    for (const char* col : {"QTPRODVENDPV", "VRUNITVENDPV", "VRUNITCLIEPV"})
        QVERIFY2(countOf(QStringLiteral("SELECT COUNT(*) FROM ITPREVENDA WHERE %1 IS NULL").arg(QLatin1String(col))) > 0, col);
}

void tst_AppServer::badArgumentsAnswerInvalidParams_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");
    QTest::newRow("too few") << "getDelivery" << QStringList{"0001", "PFC"};
    QTest::newRow("too many") << "getItens" << QStringList{"0001", "1", "x"};
    QTest::newRow("none") << "getConsumidor" << QStringList{};
    QTest::newRow("branch empty") << "getDelivery" << QStringList{"", "PFC", "", "T", "", "T"};
    QTest::newRow("branch too long") << "getItens" << QStringList{"00001", "0000000001"};
    QTest::newRow("order empty") << "getReceb" << QStringList{"0001", ""};
    QTest::newRow("order too long") << "getReceb" << QStringList{"0001", "00000000001"};
    QTest::newRow("no situation") << "getDelivery" << QStringList{"0001", "", "", "T", "", "T"};
    QTest::newRow("repeated situation") << "getDelivery" << QStringList{"0001", "PP", "", "T", "", "T"};
    QTest::newRow("lower-case situation") << "getDelivery" << QStringList{"0001", "pfc", "", "T", "", "T"};
    QTest::newRow("unknown situation") << "getDelivery" << QStringList{"0001", "X", "", "T", "", "T"};
    QTest::newRow("four situations") << "getDelivery" << QStringList{"0001", "PFCP", "", "T", "", "T"};
    // The flags differ by method: getDelivery takes "T" or an empty text, getConsumidor "T" or
    // "N". This row and the one with the empty flag in getConsumidor give each method the other's
    // word.
    QTest::newRow("client flag N in getDelivery") << "getDelivery" << QStringList{"0001", "PFC", "'000001'", "N", "", "T"};
    QTest::newRow("consumer flag lower-case") << "getDelivery" << QStringList{"0001", "PFC", "", "T", "", "t"};
    QTest::newRow("client flag empty in getConsumidor") << "getConsumidor" << QStringList{"'000001'", ""};
    QTest::newRow("client list with blanks") << "getDelivery" << QStringList{"0001", "PFC", "'000001', '000002'", "", "", "T"};
    QTest::newRow("client list unquoted") << "getConsumidor" << QStringList{"000001", "N"};
    QTest::newRow("client list trailing comma") << "getConsumidor" << QStringList{"'000001',", "N"};
    // The list would be ignored beside "T", yet its form is checked all the same, so a malformed
    // list is refused whatever the flag says.
    QTest::newRow("malformed list beside T") << "getDelivery" << QStringList{"0001", "PFC", "'000001", "T", "", "T"};
    QTest::newRow("consumer list unclosed") << "getDelivery" << QStringList{"0001", "PFC", "", "T", "'000001-0001", ""};
    QTest::newRow("client code too long") << "getConsumidor" << QStringList{Wire::formatListText({QString(22, QLatin1Char('1'))}), "N"};
    QTest::newRow("consumer key too long") << "getDelivery" << QStringList{"0001", "PFC", "", "T", Wire::formatListText({QString(43, QLatin1Char('1'))}), ""};
    // A NUL would cut the text short in SQLite and break the statement in PostgreSQL.
    const QString nul(QChar(0));
    QTest::newRow("NUL in the branch") << "getItens" << QStringList{"00" + nul + "1", "0000000001"};
    QTest::newRow("NUL in the order") << "getReceb" << QStringList{"0001", "0000000001" + nul};
    QTest::newRow("NUL in the situations") << "getDelivery" << QStringList{"0001", "P" + nul, "", "T", "", "T"};
    QTest::newRow("NUL in a client key") << "getDelivery" << QStringList{"0001", "PFC", "'000001" + nul + "'", "", "", "T"};
    QTest::newRow("NUL in a list beside T") << "getConsumidor" << QStringList{"'0" + nul + "'", "T"};
    QTest::newRow("NUL in a flag") << "getConsumidor" << QStringList{"", "T" + nul};
    const QStringList six{"0001", "PFC", "", "T", "", "T"};
    QTest::newRow("seven arguments") << "getDelivery" << (six + QStringList{"2026-06-01"});
    QTest::newRow("values flag empty") << "getDelivery" << (six + QStringList{"2026-06-01", "2026-06-30", ""});
    QTest::newRow("values flag lower-case") << "getDelivery" << (six + QStringList{"", "", "s"});
    QTest::newRow("values flag as the all-flags") << "getDelivery" << (six + QStringList{"", "", "T"});
    QTest::newRow("values flag in words") << "getDelivery" << (six + QStringList{"", "", "Sim"});
    // The values flag in the seventh place is a count of seven, which the method does not take: to
    // ask for values without a period, the two dates are sent empty.
    QTest::newRow("values without the period") << "getDelivery" << (six + QStringList{"S"});
    QTest::newRow("ten arguments") << "getDelivery" << (six + QStringList{"", "", "S", ""});
    QTest::newRow("period ends before it starts") << "getDelivery" << (six + QStringList{"2026-06-30", "2026-06-01"});
    // 2025 is not a leap year, so the text has the right form but names no day. The form and the
    // calendar both have to be checked.
    QTest::newRow("no such day") << "getDelivery" << (six + QStringList{"2025-02-29", ""});
    QTest::newRow("month 13") << "getDelivery" << (six + QStringList{"", "2026-13-01"});
    QTest::newRow("day as the screen shows it") << "getDelivery" << (six + QStringList{"18/12/2026", ""});
    QTest::newRow("day with a time") << "getDelivery" << (six + QStringList{"2026-12-18T00:00:00", ""});
    // In many pattern languages $ also matches just before a final line break, so a date checked
    // that way would let this text through.
    QTest::newRow("day and a line break") << "getDelivery" << (six + QStringList{"", "2026-12-18\n"});
    QTest::newRow("day without leading zeros") << "getDelivery" << (six + QStringList{"2026-6-1", ""});
    QTest::newRow("blank day") << "getDelivery" << (six + QStringList{" ", ""});
    QTest::newRow("SQL in a day") << "getDelivery" << (six + QStringList{"2026-06-01' OR '1'='1", ""});
}

void tst_AppServer::badArgumentsAnswerInvalidParams()
{
    QFETCH(QString, method);
    QFETCH(QStringList, params);
    // The orders are counted before and after, so the test also shows that a refused call neither
    // added nor removed any.
    const int before = countOf("SELECT COUNT(*) FROM PREVENDA");
    const Response r = m_client->call(method, params);
    QVERIFY(!r.ok);
    QCOMPARE(r.errorCode, int(Wire::Rpc::InvalidParams));
    QVERIFY(!r.errorMessage.isEmpty());
    QCOMPARE(countOf("SELECT COUNT(*) FROM PREVENDA"), before);
}

// A well-formed value is served and simply matches nothing; a malformed list is refused as an
// invalid argument. The flag tells which of the two each row expects, and in both cases the table
// must still be there.
void tst_AppServer::hostileListTextIsHarmless_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("wellFormed");
    const QString drop = QStringLiteral("'); DROP TABLE PREVENDA; --");
    QTest::newRow("raw in client list") << QStringList{"0001", "PFC", drop, "", "", "T"} << false;
    QTest::newRow("raw in consumer list") << QStringList{"0001", "PFC", "", "T", drop, ""} << false;
    QTest::newRow("quoted in consumer list") << QStringList{"0001", "PFC", "", "T", Wire::formatListText({drop}), ""} << true;
    // Shorter than the text used for the consumers, which at 27 characters would be refused for
    // its length: a client code of 22 is already too long. It has to fit to reach the query as a
    // value.
    QTest::newRow("quoted in client list") << QStringList{"0001", "PFC", Wire::formatListText({"x');DROP--"}), "", "", "T"} << true;
    // Inside the quotes two apostrophes stand for one, so the list holds the single value 000001'
    // OR '1'='1. It matches no client; read as SQL it would have matched orders.
    QTest::newRow("value that closes the quote") << QStringList{"0001", "PFC", "'000001'' OR ''1''=''1'", "", "", "T"} << true;
    // Four characters fit the branch argument, so this text passes the checks and gets to the
    // database as a branch nobody has.
    QTest::newRow("in the branch") << QStringList{"';--", "PFC", "", "T", "", "T"} << true;
}

void tst_AppServer::hostileListTextIsHarmless()
{
    QFETCH(QStringList, params);
    QFETCH(bool, wellFormed);
    const int before = countOf("SELECT COUNT(*) FROM PREVENDA");
    const Response r = m_client->call("getDelivery", params);
    if (wellFormed) {
        QVERIFY2(r.ok, qPrintable(r.errorMessage));
        QCOMPARE(r.packet.rowCount(), 0);
    } else {
        QVERIFY(!r.ok);
        QCOMPARE(r.errorCode, int(Wire::Rpc::InvalidParams));
    }
    QCOMPARE(countOf("SELECT COUNT(*) FROM PREVENDA"), before);
}

void tst_AppServer::protocolErrors_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("id");
    // The text breaks off, so no id can be read and the answer carries null. The same holds for a
    // refused batch, while a request whose id is readable gets it back even when its version or
    // method is wrong.
    QTest::newRow("not JSON") << QByteArray("{\"jsonrpc\":\"2.0\",") << -32700 << QByteArray("null");
    QTest::newRow("empty batch") << QByteArray("[]") << -32600 << QByteArray("null");
    // A hundred requests and a closing 1 make 101 members. The batch is refused as a whole with a
    // single error, not with one for each member.
    QTest::newRow("batch beyond its bound") << "[" + (QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001","1"]},)").repeated(100)) + "1]" << -32600 << QByteArray("null");
    QTest::newRow("no version") << QByteArray(R"({"id":1,"method":"getItens","params":["0001","1"]})") << -32600 << QByteArray("1");
    QTest::newRow("method not a text") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":["getItens"]})") << -32600 << QByteArray("1");
    QTest::newRow("unknown method") << QByteArray(R"({"jsonrpc":"2.0","id":2,"method":"apagarTudo","params":[]})") << -32601 << QByteArray("2");
    QTest::newRow("method name is case-sensitive") << QByteArray(R"({"jsonrpc":"2.0","id":"a","method":"GETITENS","params":["0001","1"]})") << -32601 << QByteArray("\"a\"");
    QTest::newRow("number among params") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"getItens","params":["0001",1]})") << -32602 << QByteArray("3");
    QTest::newRow("named params") << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":"getItens","params":{"CdFilial":"0001"}})") << -32602 << QByteArray("4");
    QTest::newRow("no params") << QByteArray(R"({"jsonrpc":"2.0","id":5,"method":"getItens"})") << -32602 << QByteArray("5");
}

void tst_AppServer::protocolErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QByteArray, id);
    const RpcTestClient::Reply reply = m_client->post(body);
    // An error of the protocol still travels with HTTP status 200; what went wrong is told by the
    // JSON body.
    QCOMPARE(reply.status, 200);
    const nlohmann::json answer = nlohmann::json::parse(reply.body.toStdString());
    QCOMPARE(answer.at("jsonrpc").get<std::string>(), std::string("2.0"));
    // dump keeps the quotes of a text id, so the number 2 and the text "2" would not be taken for
    // each other.
    QCOMPARE(QByteArray::fromStdString(answer.at("id").dump()), id);
    QCOMPARE(answer.at("error").at("code").get<int>(), code);
    QVERIFY(!answer.at("error").at("message").get<std::string>().empty());
    QVERIFY(!answer.contains("result"));
}

// A request without an id asks for no answer, even with valid arguments: the status is 204 and the
// body empty.
void tst_AppServer::notificationGetsNoAnswer()
{
    const RpcTestClient::Reply reply = m_client->post(R"({"jsonrpc":"2.0","method":"getItens","params":["0001","1"]})");
    QCOMPARE(reply.status, 204);
    QVERIFY(reply.body.isEmpty());
}

void tst_AppServer::batchGetsOneAnswerPerCall_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("answers"); // "id:result" or "id:code", in any order; none: 204
    const QByteArray items = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001","0000000001"]})";
    const QByteArray receipts = R"({"jsonrpc":"2.0","id":"b","method":"getReceb","params":["0001","0000000001"]})";
    const QByteArray orders = R"({"jsonrpc":"2.0","id":3,"method":"getDelivery","params":["0001","PFC","","T","","T"]})";
    const QByteArray notification = R"({"jsonrpc":"2.0","method":"getItens","params":["0001","1"]})";
    QTest::newRow("short and long calls") << "[" + items + "," + receipts + "," + orders + "]" << QStringList{"1:result", "\"b\":result", "3:result"};
    QTest::newRow("a call and a notification") << "[" + notification + "," + items + "]" << QStringList{"1:result"};
    QTest::newRow("only notifications") << "[" + notification + "," + notification + "]" << QStringList();
    // The bare 1 is no request and has no id, so it gets an error with a null id; the unknown
    // method gets its own error under its id 9. Neither keeps the call between them from being
    // answered.
    QTest::newRow("members that are no request") << "[1," + items + R"(,{"jsonrpc":"2.0","id":9,"method":"nada"}])"
                                                 << QStringList{"null:-32600", "1:result", "9:-32601"};
}

void tst_AppServer::batchGetsOneAnswerPerCall()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, answers);
    const RpcTestClient::Reply reply = m_client->post(body);
    if (answers.isEmpty()) {
        QCOMPARE(reply.status, 204);
        QVERIFY(reply.body.isEmpty());
        return;
    }
    QCOMPARE(reply.status, 200);
    const nlohmann::json array = nlohmann::json::parse(reply.body.toStdString());
    QVERIFY(array.is_array());
    QStringList got;
    for (const nlohmann::json& answer : array) {
        QCOMPARE(answer.at("jsonrpc").get<std::string>(), std::string("2.0"));
        const QString id = QString::fromStdString(answer.at("id").dump());
        // Reduces each answer to its id and its outcome, such as 1:result or 9:-32601. Sorting
        // both lists then lets the answers come in any order while a missing, extra or doubled one
        // still fails.
        got.append(id + (answer.contains("result") ? QStringLiteral(":result") : QStringLiteral(":%1").arg(answer.at("error").at("code").get<int>())));
    }
    got.sort();
    answers.sort();
    QCOMPARE(got, answers);
    // Each answer is the one its call gets alone.
    if (answers.contains("1:result")) {
        for (const nlohmann::json& answer : array) {
            if (answer.at("id").dump() == "1") {
                // The call alone has an id of its own, so just the results are compared. As the
                // contents must match, an answer put under another call's id would be noticed.
                const nlohmann::json alone = nlohmann::json::parse(m_client->callText("getItens", {"0001", "0000000001"}).toStdString());
                QVERIFY(answer.at("result") == alone.at("result"));
            }
        }
    }
}

void tst_AppServer::batchAnswersHaveABound()
{
    // The answers of a batch are held until the last is written: with 1 MiB for them, the
    // order lists that would pass it get an error, and a short call after them its answer.
    AppServerProcess server;
    QVERIFY2(server.start({}, 0, true, {QStringLiteral("--batch-memory"), QStringLiteral("1")}), qPrintable(server.errorString()));
    RpcTestClient client(server.port());
    const qsizetype oneList = client.callText("getDelivery", {"0001", "PFC", "", "T", "", "T"}).size();
    QVERIFY(oneList > 1000);
    // The whole division gives how many lists could fit in 1 MiB at best, and three more must
    // overflow it. With answers of 20000 bytes, 1048576 / 20000 gives 52, so 55 lists are asked
    // for.
    const int lists = int(1024 * 1024 / oneList) + 3;
    // Over a hundred members the batch would be refused for its count before its memory mattered.
    // With fewer than 100 lists, the short call added at the end still fits.
    QVERIFY2(lists < 100, "the demo's order list is too short for this case");
    QByteArray body = "[";
    for (int k = 1; k <= lists; ++k)
        body += R"({"jsonrpc":"2.0","id":)" + QByteArray::number(k) + R"(,"method":"getDelivery","params":["0001","PFC","","T","","T"]},)";
    // The short call comes last, after the lists have used up the room, and closes the array; the
    // lists before it each end in a comma.
    body += R"({"jsonrpc":"2.0","id":"itens","method":"getItens","params":["0001","0000000001"]}])";
    const RpcTestClient::Reply reply = client.post(body);
    QCOMPARE(reply.status, 200);
    const nlohmann::json array = nlohmann::json::parse(reply.body.toStdString());
    QCOMPARE(int(array.size()), lists + 1);
    int results = 0;
    int refused = 0;
    for (const nlohmann::json& answer : array) {
        if (answer.at("id") == "itens") {
            QVERIFY2(answer.contains("result"), answer.dump().c_str());
        } else if (answer.contains("result")) {
            ++results;
        } else {
            QCOMPARE(answer.at("error").at("code").get<int>(), -32000);
            // The message must speak of the batch, "lote", so that the caller can tell this
            // refusal from a database error.
            QVERIFY(QString::fromStdString(answer.at("error").at("message").get<std::string>()).contains(QStringLiteral("lote")));
            ++refused;
        }
    }
    QVERIFY(results >= 1);
    // Since at most the quotient can fit, at least the three added lists must be refused; the line
    // after it checks from the other side that the lists served stay within 1 MiB.
    QVERIFY(refused >= 3);
    QVERIFY(qint64(results) * oneList <= 1024 * 1024);
    // Alone, the same call is answered as ever.
    QVERIFY(client.callText("getDelivery", {"0001", "PFC", "", "T", "", "T"}).contains("\"result\""));
}

// Each number here would change if it were read and written again as a number: 1e2 could come back
// as 100.0 and 2.50 as 2.5, while 18446744073709551617 is one more than 64 bits can count to plus
// one. The id must therefore be kept as text.
void tst_AppServer::idComesBackAsWritten_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("beyond 64 bits") << QByteArray("18446744073709551617");
    QTest::newRow("exponent") << QByteArray("1e2");
    QTest::newRow("beyond a double") << QByteArray("1E400");
    QTest::newRow("trailing zero") << QByteArray("2.50");
    QTest::newRow("negative zero") << QByteArray("-0");
    QTest::newRow("text with escapes") << QByteArray(R"("a\u00e9")");
}

void tst_AppServer::idComesBackAsWritten()
{
    QFETCH(QByteArray, id);
    const QByteArray prefix = R"({"jsonrpc":"2.0","id":)";
    // Both ways of answering are tried: getItens gives a result and the unknown method "nada" an
    // error, and each has to write the id the same way.
    for (const char* method : {"getItens", "nada"}) {
        const RpcTestClient::Reply reply = m_client->post(prefix + id + R"(,"method":")" + method + R"(","params":["0001","0000000001"]})");
        QCOMPARE(reply.status, 200);
        const QByteArray expected = id.startsWith('"') ? QByteArray(R"("aé")") : id;
        // Compares the raw bytes up to the comma after the id. Parsing the answer first would lose
        // the very difference between 2.50 and 2.5.
        QVERIFY2(reply.body.startsWith(prefix + expected + ","), reply.body.left(80).constData());
    }
}

void tst_AppServer::unknownModuleIs404()
{
    // Three ways to miss: another module name under the same prefix, another project name, asked
    // with GET, and a path outside the prefix.
    QCOMPARE(m_client->post(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001","1"]})", "/rdm/Pdx47200.rdmOutro").status, 404);
    QCOMPARE(m_client->get("/rdm/Pdx99999.rdmConsDelivery").status, 404);
    QCOMPARE(m_client->post("{}", "/outro").status, 404);
}

void tst_AppServer::moduleCheckAnswersGet()
{
    const RpcTestClient::Reply reply = m_client->get();
    QCOMPARE(reply.status, 200);
    const nlohmann::json body = nlohmann::json::parse(reply.body.toStdString());
    QCOMPARE(body.at("module").get<std::string>(), std::string("Pdx47200.rdmConsDelivery"));
}

void tst_AppServer::oversizedBodyIs413()
{
    QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",")";
    // The filler alone is 1 MiB, so together with the request around it the body is larger than
    // that. The JSON is complete, which leaves the size as the reason for the refusal.
    body += QByteArray(1024 * 1024, 'x');
    body += "\"]}";
    QCOMPARE(m_client->post(body).status, 413);
    // The server goes on serving after refusing it.
    RpcTestClient fresh(m_server.port());
    QVERIFY(fresh.call("getItens", {"0001", "0000000001"}).ok);
}

void tst_AppServer::concurrentCallsGetTheSameAnswers()
{
    // Each server thread has its own connection; answers must not mix.
    const QByteArray delivery = m_client->callText("getDelivery", allOrders);
    const QByteArray items = m_client->callText("getItens", {"0001", "0000000007"});
    constexpr int threads = 8;
    // One counter for each thread, so the workers need no lock: no two of them write to the same
    // element, and the test reads them after the join.
    std::vector<int> mismatches(threads, 0);
    JoinedThreads workers;
    for (int t = 0; t < threads; ++t) {
        workers.start([&, t]() {
            // Each worker has its own client, because a client is one blocking connection with a
            // running id and cannot serve several threads at once.
            RpcTestClient client(m_server.port());
            for (int k = 0; k < 10; ++k) {
                try {
                    // At each step half of the threads ask for the long list and half for the
                    // short items, and each thread alternates: thread 0 starts with the list,
                    // thread 1 with the items. Mixed answers would thus differ visibly.
                    const bool even = (t + k) % 2 == 0;
                    const QByteArray got = even ? client.callText("getDelivery", allOrders) : client.callText("getItens", {"0001", "0000000007"});
                    // The id differs per call; the rest must be identical.
                    const QByteArray want = even ? delivery : items;
                    if (got.mid(got.indexOf(",\"result\"")) != want.mid(want.indexOf(",\"result\"")))
                        ++mismatches[size_t(t)];
                } catch (...) {
                    // Whatever the call throws is counted here, so a lost connection reaches the
                    // check on the main thread instead of leaving the worker.
                    ++mismatches[size_t(t)];
                }
            }
        });
    }
    workers.join();
    for (int t = 0; t < threads; ++t)
        QCOMPARE(mismatches[size_t(t)], 0);
}

void tst_AppServer::databaseFailureAnswersServerErrorAndRecovers()
{
    const int orders = ok("getDelivery", allOrders).rowCount();
    QSqlQuery q(m_db);
    // With the table renamed, the server's statement for the orders fails as it would on a damaged
    // database, while the connection and the other tables stay usable.
    QVERIFY2(q.exec("ALTER TABLE PREVENDA RENAME TO PREVENDA_FORA"), qPrintable(q.lastError().text()));
    // Gives the table its name back on every way out: a failed check returns from the test, and
    // the destructor then does the renaming. The flag makes a second run harmless after the
    // explicit one has succeeded.
    struct Restore {
        QSqlDatabase db;
        bool done = false;
        bool run()
        {
            if (done)
                return true;
            QSqlQuery back(db);
            done = back.exec("ALTER TABLE PREVENDA_FORA RENAME TO PREVENDA");
            return done;
        }
        ~Restore() { run(); }
    } restore{m_db};

    const Response broken = m_client->call("getDelivery", allOrders);
    QVERIFY(!broken.ok);
    QCOMPARE(broken.errorCode, int(Wire::Rpc::ServerError));
    QVERIFY2(broken.errorMessage.contains(QStringLiteral("banco de dados")), qPrintable(broken.errorMessage));
    QVERIFY(m_server.isRunning());
    QVERIFY(m_client->call("getConsumidor", {"", "T"}).ok); // the other tables still answer

    // Called here and not left to the destructor, because the next call needs the table and the
    // result of the renaming can still be checked.
    QVERIFY(restore.run());
    const Response again = m_client->call("getDelivery", allOrders);
    QVERIFY2(again.ok, qPrintable(again.errorMessage));
    QCOMPARE(again.packet.rowCount(), orders);
}

void tst_AppServer::wallClockTimesTravelAsWritten_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("wire");
    // The suite runs under America/Sao_Paulo, where 2018-11-04 began at 01:00 (daylight-saving
    // time): 00:30 never happened on the clock, yet orders of that night carry it.
    QTest::newRow("in the daylight-saving gap") << "2018-11-04 00:30:00" << "2018-11-04T00:30:00";
    QTest::newRow("gap with milliseconds") << "2018-11-04 00:59:59.250" << "2018-11-04T00:59:59.250";
    // On that night the clock went back from midnight to 23:00, so 23:30 happened twice. The text
    // says nothing of which one is meant, and it must travel without an offset being added.
    QTest::newRow("the repeated hour when it ends") << "2019-02-16 23:30:00" << "2019-02-16T23:30:00";
    // Milliseconds of zero are left out of the answer, while the .250 of the row above is kept.
    QTest::newRow("zero milliseconds dropped") << "2026-03-01 10:00:00.000" << "2026-03-01T10:00:00";
    QTest::newRow("leap day") << "2024-02-29 12:00:00" << "2024-02-29T12:00:00";
}

void tst_AppServer::wallClockTimesTravelAsWritten()
{
    QFETCH(QString, stored);
    QFETCH(QString, wire);
    // Under another time zone these hours would be ordinary ones and the test would pass without
    // trying anything, so the zone is checked first.
    QCOMPARE(qEnvironmentVariable("TZ"), QStringLiteral("America/Sao_Paulo"));
    QSqlQuery q(m_db);
    // Removes what an earlier row of data may have left if it failed between its insert and its
    // delete; the number is the same in each run.
    QVERIFY(q.exec("DELETE FROM PREVENDA WHERE NRSEQVENDAPV = 'HORA'"));
    q.prepare("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV) VALUES ('0004', 'HORA', 'P', ?)");
    q.addBindValue(stored);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    const QByteArray text = m_client->callText("getDelivery", {"0004", "PFC", "", "T", "", "T"});
    QVERIFY(q.exec("DELETE FROM PREVENDA WHERE NRSEQVENDAPV = 'HORA'"));

    // The situation, the number and the date are the first three columns, so this is how the
    // order's row begins in the raw answer, with the time in its exact wire form.
    const QByteArray written = "[\"P\",\"HORA\",\"" + wire.toUtf8() + "\"";
    QVERIFY2(text.contains(written), text.left(300).constData());
    // The client's decoder takes it, with the date and time as written.
    const Response r = Wire::Rpc::parseResponse(text.toStdString());
    QVERIFY(r.ok);
    const QStringList numbers = column(r.packet, "NRSEQVENDAPV");
    const int row = int(numbers.indexOf(QStringLiteral("HORA")));
    QVERIFY(row >= 0);
    const QDateTime when = r.packet.value(row, 2).toDateTime();
    QVERIFY(when.isValid());
    // Writing the decoded value again must give the same text, which shows that the reading did
    // not shift a time the local clock skipped or repeated.
    QCOMPARE(Wire::formatDateTime(when), wire);
}

void tst_AppServer::calendarInvalidStoredTimeIsAServerError()
{
    QSqlQuery q(m_db);
    // SQLite keeps the date as text and does not check it against the calendar, so 30 February can
    // be stored. The server then answers the whole call with an error instead of leaving the row
    // out or sending another day.
    QVERIFY(q.exec("INSERT INTO PREVENDA (CDFILIAL, NRSEQVENDAPV, IDSITUVENDPV, DTVENDAPV) VALUES ('0004', 'FEV30', 'P', '2018-02-30 10:00:00')"));
    const Response r = m_client->call("getDelivery", {"0004", "PFC", "", "T", "", "T"});
    // Deleted before the checks, since the order would make each later list of this branch fail;
    // the last line shows that the branch is served again without it.
    QVERIFY(q.exec("DELETE FROM PREVENDA WHERE NRSEQVENDAPV = 'FEV30'"));
    QVERIFY(!r.ok);
    QCOMPARE(r.errorCode, int(Wire::Rpc::ServerError));
    QVERIFY(ok("getDelivery", {"0004", "PFC", "", "T", "", "T"}).rowCount() > 0);
}

void tst_AppServer::lockedFileCostsOneBusyWait()
{
    // Another program holds the file locked for longer than the server waits (5 s): the
    // call fails after one wait, without a second one on a fresh connection.
    QSqlQuery q(m_db);
    // An exclusive transaction on the test's connection keeps the server from reading the file
    // until the rollback. The update sets each name to itself, so it is a write that alters no
    // value.
    QVERIFY2(q.exec("BEGIN EXCLUSIVE"), qPrintable(q.lastError().text()));
    QVERIFY(q.exec("UPDATE FILIAL SET NMFILIAL = NMFILIAL"));
    QElapsedTimer timer;
    timer.start();
    const Response r = m_client->call("getItens", {"0001", "0000000002"});
    const qint64 waited = timer.elapsed();
    // The lock is given up before the first check, because a failed check would return and leave
    // the file locked for the rest of the run.
    QVERIFY(q.exec("ROLLBACK"));
    QVERIFY(!r.ok);
    QCOMPARE(r.errorCode, int(Wire::Rpc::ServerError));
    // One wait of 5 s falls between the two limits, with some room below it for timers that end
    // early. Two waits would take about 10 s and pass the upper limit.
    QVERIFY2(waited >= 4500 && waited < 9000, qPrintable(QString::number(waited)));
    QVERIFY(ok("getItens", {"0001", "0000000002"}).rowCount() > 0);
}

// Makes a main with a QCoreApplication, so the test needs no display. The include after it brings
// in the meta-object code for the class, which is needed here because Q_OBJECT stands in a source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_AppServer)
#include "tst_AppServer.moc"
