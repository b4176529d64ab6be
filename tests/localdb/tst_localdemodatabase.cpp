// Creating the local demo database: the rows are the shared demo catalogue's, a second run
// creates only what is missing, and the schema scripts split into the statements they hold.
#include "runtime/Context.h"
#include "DemoCatalog.h"
#include "EngineFixture.h"
#include "Errors.h"
#include "SqlScript.h"
#include "localdb/dtmDBGeral.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Runs the query on the connection TdtmDBGeral hands out and renders each row as its first two
// columns joined by a bar, such as "0002|Loja Renomeada". A failed connection or statement comes
// back as a single entry starting with "error: ", so the caller's QCOMPARE prints the cause
// instead of an unexplained empty list. Any column after the second is ignored.
QStringList rows(const QString& sql)
{
    QStringList result;
    QSqlDatabase database;
    try {
        database = TdtmDBGeral::instance().database();
    } catch (const EFrameworkError& e) {
        return {QStringLiteral("error: ") + e.message()};
    }
    QSqlQuery query(database);
    if (!query.exec(sql))
        return {QStringLiteral("error: ") + query.lastError().text()};
    while (query.next())
        result.append(query.value(0).toString() + QLatin1Char('|') + query.value(1).toString());
    return result;
}

// The boolean lets callers wrap the call in QVERIFY. As that would only report "false", the cause
// is written to the test log first.
bool execute(const QString& sql)
{
    QSqlDatabase database;
    try {
        database = TdtmDBGeral::instance().database();
    } catch (const EFrameworkError& e) {
        qWarning().noquote() << e.message();
        return false;
    }
    QSqlQuery query(database);
    if (query.exec(sql))
        return true;
    qWarning() << query.lastError().text();
    return false;
}

} // namespace

// Tests with an engine column run once per engine: they ask the fixture for a target, create or
// obtain a database there and compare what it holds with DemoCatalog. rows() and execute() take no
// target, so they read whichever database the settings last applied point to; a test must call
// applySettings before using them. The script, driver and tool tests need no engine row.
class tst_LocalDemoDatabase : public QObject {
    Q_OBJECT

private slots:
    void rowsAreTheDemoCatalogue_data();
    void rowsAreTheDemoCatalogue();
    void createsOnlyWhatIsMissing_data();
    void createsOnlyWhatIsMissing();
    void unknownDriverIsRefused();
    void scriptStatements_data();
    void scriptStatements();
    void toolCreatesAndReruns();
    void cleanupTestCase();

private:
    EngineFixture m_fixture;
};

void tst_LocalDemoDatabase::cleanupTestCase()
{
    // Qt Test calls this once, after the last test function and while the application object still
    // exists.
    TContext::current().reset();
}

void tst_LocalDemoDatabase::rowsAreTheDemoCatalogue_data()
{
    QTest::addColumn<QString>("engine");
    // The engine name is also the row's tag, so a failure report says which engine it happened on.
    for (const QString& engine : EngineFixture::engines())
        QTest::newRow(engine.toLatin1()) << engine;
}

void tst_LocalDemoDatabase::rowsAreTheDemoCatalogue()
{
    QFETCH(QString, engine);
    // Neither target nor reason_ is declared in this function: both names come from the macro, and
    // target stays usable after it.
    ENGINE_TARGET(m_fixture, freshDemoDatabase(engine, QStringLiteral("catalogo"), &target, &reason_), target);
    m_fixture.applySettings(m_fixture.settingsFor(target));

    // The expected lists take the same "code|name" form that rows() produces. List comparison is
    // sensitive to order and the statements sort by code, so the catalogue has to list its entries
    // in ascending code order for this to pass.
    QStringList branches;
    for (const DemoCatalog::Branch& branch : DemoCatalog::branches())
        branches.append(branch.code + QLatin1Char('|') + branch.name);
    QStringList clients;
    for (const DemoCatalog::Client& client : DemoCatalog::clients())
        clients.append(client.code + QLatin1Char('|') + client.name);

    QCOMPARE(rows(QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL")), branches);
    QCOMPARE(rows(QStringLiteral("SELECT CDCLIENTE, NMRAZSOCCLIE FROM CLIENTE ORDER BY CDCLIENTE")), clients);
}

void tst_LocalDemoDatabase::createsOnlyWhatIsMissing_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& engine : EngineFixture::engines())
        QTest::newRow(engine.toLatin1()) << engine;
}

void tst_LocalDemoDatabase::createsOnlyWhatIsMissing()
{
    QFETCH(QString, engine);
    // Only a location is requested here, not a ready database, because the first run below must be
    // the one that creates it.
    ENGINE_TARGET(m_fixture, location(engine, QStringLiteral("idempotente"), &target, &reason_), target);

    LocalDb::Outcome first;
    VERIFY_NO_ERROR(first = LocalDb::createLocalDemoDatabase(target));
    QVERIFY(first.databaseCreated);
    // The order of the names counts as well: FILIAL has to be reported before CLIENTE.
    QCOMPARE(first.tablesCreated, (QStringList{"FILIAL", "CLIENTE"}));
    QCOMPARE(first.branchesAdded, 4);
    QCOMPARE(first.clientsAdded, 40);

    // The same target again, with nothing changed in between: every count must be zero and the
    // table list empty.
    LocalDb::Outcome again;
    VERIFY_NO_ERROR(again = LocalDb::createLocalDemoDatabase(target));
    QVERIFY(!again.databaseCreated);
    QCOMPARE(again.tablesCreated, QStringList());
    QCOMPARE(again.branchesAdded, 0);
    QCOMPARE(again.clientsAdded, 0);

    // A removed row comes back; a row someone changed stays as it is.
    m_fixture.applySettings(m_fixture.settingsFor(target));
    // The highest code is the one deleted, so that MAX(CDCLIENTE) at the end can show it has come
    // back.
    QVERIFY(execute(QStringLiteral("DELETE FROM CLIENTE WHERE CDCLIENTE = '000040'")));
    QVERIFY(execute(QStringLiteral("UPDATE FILIAL SET NMFILIAL = 'Loja Renomeada' WHERE CDFILIAL = '0002'")));
    TdtmDBGeral::instance().reset();

    LocalDb::Outcome repaired;
    VERIFY_NO_ERROR(repaired = LocalDb::createLocalDemoDatabase(target));
    // The renamed branch counts as present because its code is still there. Were names compared
    // too, this would not be 0 or the new name would be lost.
    QCOMPARE(repaired.branchesAdded, 0);
    QCOMPARE(repaired.clientsAdded, 1);
    QCOMPARE(rows(QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = '0002'")), QStringList{"0002|Loja Renomeada"});
    // 40 rows rule out duplicates from three runs, and the maximum 000040 shows that the deleted
    // client is the one restored.
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*), MAX(CDCLIENTE) FROM CLIENTE")), QStringList{"40|000040"});
}

// The message stays empty if nothing is thrown, so the single check at the end covers both a
// missing refusal and a refusal that does not name the driver in quotes.
void tst_LocalDemoDatabase::unknownDriverIsRefused()
{
    QString message;
    try {
        LocalDb::createLocalDemoDatabase(QStringLiteral("QODBC"), m_fixture.path(QStringLiteral("x")));
    } catch (const EFrameworkError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QLatin1String("\"QODBC\"")), qPrintable(message));
}

void tst_LocalDemoDatabase::scriptStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    // The line break after the last semicolon must not produce an empty third statement.
    QTest::newRow("plain") << "CREATE TABLE A (X INT);\nCREATE TABLE B (Y INT);\n"
                           << QStringList{"CREATE TABLE A (X INT)", "CREATE TABLE B (Y INT)"};
    // Neither the semicolon in the line comment nor the one in the block comment may split
    // anything, and the closing comment on its own is not a statement.
    QTest::newRow("comments dropped") << "-- a comment; with a semicolon\nCREATE TABLE A (X INT); /* b; */\n-- only a comment\n"
                                      << QStringList{"CREATE TABLE A (X INT)"};
    // The doubled quote in 'it''s;' does not end the literal, so the semicolon after it is still
    // text. Only the last semicolon ends the statement.
    QTest::newRow("semicolon in quotes") << "INSERT INTO T VALUES ('a;b', \"c;d\", 'it''s;');"
                                         << QStringList{"INSERT INTO T VALUES ('a;b', \"c;d\", 'it''s;')"};
    // After the first SET TERM only ^ ends a statement, so the semicolons inside BEGIN and END
    // stay in the body. The second one restores the semicolon, which then ends COMMIT. The SET
    // TERM lines are absent from the result.
    QTest::newRow("set term keeps a body whole")
        << "SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  X = 1;\n  SUSPEND;\nEND^\nSET TERM ; ^\nCOMMIT;"
        << QStringList{"CREATE PROCEDURE P AS\nBEGIN\n  X = 1;\n  SUSPEND;\nEND", "COMMIT"};
    // The semicolon after SELECT 1 lies between the two $body$ tags and belongs to the function;
    // the one after "LANGUAGE sql" ends it.
    QTest::newRow("dollar quotes") << "CREATE FUNCTION F() RETURNS INT AS $body$ SELECT 1; $body$ LANGUAGE sql;\nSELECT 2;"
                                   << QStringList{"CREATE FUNCTION F() RETURNS INT AS $body$ SELECT 1; $body$ LANGUAGE sql", "SELECT 2"};
    QTest::newRow("last statement without terminator") << "SELECT 1;\nSELECT 2" << QStringList{"SELECT 1", "SELECT 2"};
}

void tst_LocalDemoDatabase::scriptStatements()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    QCOMPARE(LocalDb::scriptStatements(script), statements);
}

void tst_LocalDemoDatabase::toolCreatesAndReruns()
{
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/localdb-create");
    // The tool is a separate program, so a build without it skips this test instead of failing it.
    if (!QFileInfo::exists(tool))
        QSKIP("localdb-create is not built beside the tests");
    const QString database = m_fixture.path(QStringLiteral("ferramenta/local.sqlite"));
    const QStringList arguments{QStringLiteral("--driver"), QStringLiteral("QSQLITE"), QStringLiteral("--database"), database};

    QProcess first;
    first.start(tool, arguments);
    // Waits up to 60 seconds. The result is also false when the program could not be started, so
    // the exit code below is read only from a run that finished.
    QVERIFY(first.waitForFinished(60000));
    const QString firstOutput = QString::fromUtf8(first.readAllStandardOutput());
    QCOMPARE(first.exitCode(), 0);
    QVERIFY2(firstOutput.contains(QStringLiteral("Filiais incluídas: 4; clientes incluídos: 40")), qPrintable(firstOutput));

    // Identical arguments on the file the first run left behind: the tool must succeed again while
    // adding no row and reporting no created table.
    QProcess second;
    second.start(tool, arguments);
    QVERIFY(second.waitForFinished(60000));
    const QString secondOutput = QString::fromUtf8(second.readAllStandardOutput());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(secondOutput.contains(QStringLiteral("Filiais incluídas: 0; clientes incluídos: 0")), qPrintable(secondOutput));
    QVERIFY2(!secondOutput.contains(QLatin1String("Tabela criada")), qPrintable(secondOutput));

    // Leaving out --database must end in a non-zero exit code.
    QProcess wrong;
    wrong.start(tool, {QStringLiteral("--driver"), QStringLiteral("QSQLITE")});
    QVERIFY(wrong.waitForFinished(60000));
    QVERIFY(wrong.exitCode() != 0);
}

QTEST_GUILESS_MAIN(tst_LocalDemoDatabase)
#include "tst_localdemodatabase.moc"
