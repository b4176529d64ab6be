// The screen's two local queries on the three engines: the text each driver runs, parameters
// set and cleared, and the component's reports when a statement cannot run.
#include "runtime/Context.h"
#include "DemoCatalog.h"
#include "EngineFixture.h"
#include "Errors.h"
#include "ModuleQueries.h"
#include "localdb/dtmDBGeral.h"

#include <QSqlQuery>
#include <QtTest>

using Dialect = TADOIBQuery::Dialect;

// The data tables below carry the dialect in typed columns, which Qt Test stores through the
// meta-type system. The macro has to stand outside any namespace and ahead of the first column
// that uses the type.
Q_DECLARE_METATYPE(TADOIBQuery::Dialect)

namespace {

// Scans the catalogue for the code and takes the first match. An unknown code gives a null string,
// so a row the catalogue does not know fails the name comparison unless its name is empty too.
QString demoBranchName(const QString& code)
{
    for (const DemoCatalog::Branch& branch : DemoCatalog::branches()) {
        if (branch.code == code)
            return branch.name;
    }
    return QString();
}

// Works like demoBranchName on the client list: first match, or a null string for an unknown code.
QString demoClientName(const QString& code)
{
    for (const DemoCatalog::Client& client : DemoCatalog::clients()) {
        if (client.code == code)
            return client.name;
    }
    return QString();
}

// Keeps the catalogue's own order. branchLookup compares this list with sorted codes, so the
// catalogue has to list its branches in ascending code order or the "every branch" rows fail.
QStringList allBranchCodes()
{
    QStringList codes;
    for (const DemoCatalog::Branch& branch : DemoCatalog::branches())
        codes.append(branch.code);
    return codes;
}

// Comes in catalogue order as well, and clientQuery compares it with sorted codes, so the clients
// must also stand in ascending order there.
QStringList allClientCodes()
{
    QStringList codes;
    for (const DemoCatalog::Client& client : DemoCatalog::clients())
        codes.append(client.code);
    return codes;
}

// The list is taken by value, so the caller's copy keeps its order. Codes of equal width sort as
// text just as they would as numbers: "000003" comes before "000007".
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Two of the tests work on statement text alone; the others run against an engine. Those fetch
// their row, resolve the engine to a target, point the settings at it and only then create the
// query and open it, since the query must find the settings of its own row. Expected rows come
// from the demo catalogue, so a change there moves the expectations with it.
class tst_LocalQueries : public QObject {
    Q_OBJECT

private slots:
    void statementLinesKeptAsWritten_data();
    void statementLinesKeptAsWritten();
    void dialectFollowsDriver_data();
    void dialectFollowsDriver();
    void sqliteSpellsNvlAsIfnull_data();
    void sqliteSpellsNvlAsIfnull();
    void branchLookup_data();
    void branchLookup();
    void clientQuery_data();
    void clientQuery();
    void failingStatementIsReported_data();
    void failingStatementIsReported();
    void cleanupTestCase();

private:
    // Has to run before a query is opened, because nothing else in the test tells the query which
    // database to use.
    void useDemoDatabase(const LocalDb::Target& target) { m_fixture.applySettings(m_fixture.settingsFor(target)); }

    // One fixture serves every row of every test, so the targets it hands out are used again from
    // one function to the next.
    EngineFixture m_fixture;
};

// Qt Test calls this once, after the last test function, so the shared context is not reset
// between rows.
void tst_LocalQueries::cleanupTestCase()
{
    TContext::current().reset();
}

// The flag picks the query: true for the branch look-up, false for the client query. Two queries
// with four texts each give eight rows, and none of them needs an engine.
void tst_LocalQueries::statementLinesKeptAsWritten_data()
{
    QTest::addColumn<bool>("branch");
    QTest::addColumn<Dialect>("dialect");

    QTest::newRow("qryPesqFilial SQL") << true << Dialect::Default;
    QTest::newRow("qryPesqFilial SQL_ORACLE") << true << Dialect::Oracle;
    QTest::newRow("qryPesqFilial SQL_MSSQL") << true << Dialect::MSSQL;
    QTest::newRow("qryPesqFilial SQL_IB") << true << Dialect::InterBase;
    QTest::newRow("qryCliente SQL") << false << Dialect::Default;
    QTest::newRow("qryCliente SQL_ORACLE") << false << Dialect::Oracle;
    QTest::newRow("qryCliente SQL_MSSQL") << false << Dialect::MSSQL;
    QTest::newRow("qryCliente SQL_IB") << false << Dialect::InterBase;
}

// The text a dialect runs is its lines joined by line breaks, each line untouched: no blank
// trimmed, no blank line dropped (the InterBase texts end in lines of one blank).
void tst_LocalQueries::statementLinesKeptAsWritten()
{
    QFETCH(bool, branch);
    QFETCH(Dialect, dialect);

    ModuleQueries module;
    TADOIBQuery* query = branch ? module.pesqFilial() : module.cliente();
    const QStringList lines = declaredLines(*query, dialect);
    // An empty list would leave the loop below with nothing to compare.
    QVERIFY(!lines.isEmpty());
    // Splitting keeps empty parts, so a dropped blank line shows up in the count: "a\n\nb" gives
    // three parts, "a\nb" only two.
    const QStringList ran = query->TextFor(dialect).split(QLatin1Char('\n'));
    // The sizes are compared first because the loop indexes both lists with the same counter.
    QCOMPARE(ran.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(ran[i] == lines[i], qPrintable(QStringLiteral("line %1: \"%2\" instead of \"%3\"").arg(i + 1).arg(ran[i], lines[i])));
}

// Only Firebird has a text of its own here. SQLite and PostgreSQL both start from the SQL lines,
// and SQLite then gets the spelling checked in sqliteSpellsNvlAsIfnull.
void tst_LocalQueries::dialectFollowsDriver_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Dialect>("dialect");

    QTest::newRow("sqlite runs SQL, NVL spelled IFNULL") << "sqlite" << Dialect::SQLite;
    QTest::newRow("firebird runs SQL_IB") << "firebird" << Dialect::InterBase;
    QTest::newRow("postgresql runs SQL") << "postgresql" << Dialect::Default;
}

void tst_LocalQueries::dialectFollowsDriver()
{
    QFETCH(QString, engine);
    QFETCH(Dialect, dialect);
    // The names target and reason_ in the expression are declared by the macro itself, which is
    // why target can be used on the next line.
    ENGINE_TARGET(m_fixture, demoDatabase(engine, &target, &reason_), target);
    useDemoDatabase(target);

    ModuleQueries module;
    TADOIBQuery* branch = module.pesqFilial();
    branch->ParamByName(QStringLiteral("P_CDFILIAL")).SetAsString(QStringLiteral("0002"));
    VERIFY_NO_ERROR(branch->Open());
    // The dialect is read after Open, when the driver is known. LastSQL is then compared as one
    // string, so a line lost or altered on the way to the driver fails the row.
    QCOMPARE(branch->ActiveDialect(), dialect);
    QCOMPARE(branch->LastSQL(), declaredLines(*branch, dialect).join(QLatin1Char('\n')));

    TADOIBQuery* client = module.cliente();
    // The client query is opened with a null parameter, so the text is also compared for a
    // statement that ran without a value.
    client->ParamByName(QStringLiteral("P_CDCLIENTE")).Clear();
    VERIFY_NO_ERROR(client->Open());
    QCOMPARE(client->LastSQL(), declaredLines(*client, dialect).join(QLatin1Char('\n')));
}

// The name is replaced only as a whole word followed by a parenthesis, in either case, outside
// quotes and comments. What surrounds it stays: "a = nvl (:p, a)" becomes "a = IFNULL (:p, a)",
// with the blank kept and the new name in capitals.
void tst_LocalQueries::sqliteSpellsNvlAsIfnull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a call") << "A = NVL(:P, A)" << "A = IFNULL(:P, A)";
    QTest::newRow("blank before the parenthesis, lower case") << "a = nvl (:p, a)" << "a = IFNULL (:p, a)";
    QTest::newRow("two calls over two lines") << "NVL(:P,A)\nOR NVL(:Q,B)" << "IFNULL(:P,A)\nOR IFNULL(:Q,B)";
    QTest::newRow("a longer name is another routine") << "NVLSTR(P.PARAM, A)" << "NVLSTR(P.PARAM, A)";
    QTest::newRow("a column named NVL") << "SELECT NVL FROM T" << "SELECT NVL FROM T";
    // Four places must stay as they are: a text literal, a quoted identifier, a line comment and a
    // block comment. The line break ends the line comment, so the block comment after it is
    // recognised by its own marks.
    QTest::newRow("inside quotes and comments") << "'NVL(' || \"NVL\"(x) -- NVL(y)\n/* NVL(z) */"
                                                << "'NVL(' || \"NVL\"(x) -- NVL(y)\n/* NVL(z) */";
}

// The function is static and maps text to text, so this test needs neither a module nor a
// database.
void tst_LocalQueries::sqliteSpellsNvlAsIfnull()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TADOIBQuery::sqliteSpelling(text), expected);
}

void tst_LocalQueries::branchLookup_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("expected");

    for (const QString& engine : EngineFixture::engines()) {
        // Row names are byte strings, and the engine names are plain ASCII, so Latin-1 loses
        // nothing. Qt Test copies the name, so the temporary built by the concatenation may go.
        const QByteArray e = engine.toLatin1();
        QTest::newRow(e + ": code given, that branch") << engine << false << "0002" << QStringList{"0002"};
        QTest::newRow(e + ": accented name") << engine << false << "0004" << QStringList{"0004"};
        // The code column is not read when the parameter is cleared; the null string only fills
        // the place.
        QTest::newRow(e + ": cleared, every branch") << engine << true << QString() << allBranchCodes();
        QTest::newRow(e + ": unknown code, none") << engine << false << "9999" << QStringList();
        // An empty text is a value, not a null: it matches no code.
        QTest::newRow(e + ": empty text, none") << engine << false << "" << QStringList();
    }
}

// Opens the same query twice with different parameter states. The second result must depend on the
// second state alone, whether that is a new value or a null.
void tst_LocalQueries::branchLookup()
{
    QFETCH(QString, engine);
    QFETCH(bool, cleared);
    QFETCH(QString, code);
    QFETCH(QStringList, expected);
    ENGINE_TARGET(m_fixture, demoDatabase(engine, &target, &reason_), target);
    useDemoDatabase(target);

    ModuleQueries module;
    TADOIBQuery* query = module.pesqFilial();
    // A set value first, so that clearing is seen to replace it.
    query->ParamByName(QStringLiteral("P_CDFILIAL")).SetAsString(QStringLiteral("0001"));
    VERIFY_NO_ERROR(query->Open());
    // The second Open has to run the statement again with the new parameter, so the first result
    // is closed before the parameter changes.
    query->Close();
    if (cleared)
        query->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
    else
        query->ParamByName(QStringLiteral("P_CDFILIAL")).SetAsString(code);
    VERIFY_NO_ERROR(query->Open());

    // Compared as two flags, so the check holds both for rows that expect branches and for those
    // that expect none.
    QCOMPARE(query->IsEmpty(), expected.isEmpty());
    // The engines may return the rows in different orders, so the codes are sorted before the
    // comparison.
    QCOMPARE(sorted(column(*query, QStringLiteral("CDFILIAL"))), expected);
    // Reading the column may leave the cursor anywhere, so the walk starts again from the first
    // row.
    for (query->Query()->First(); !query->Query()->Eof(); query->Query()->Next()) {
        const QString rowCode = query->FieldByName(QStringLiteral("CDFILIAL"))->AsString();
        // The name is looked up by the code of the same row. This catches a name attached to the
        // wrong branch as well as an accent lost by a driver.
        QCOMPARE(query->FieldByName(QStringLiteral("NMFILIAL"))->AsString(), demoBranchName(rowCode));
    }
}

void tst_LocalQueries::clientQuery_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QStringList>("expected");

    // The default text names the parameter twice: "equal" needs its first place bound,
    // "contains" its second.
    for (const QString& engine : EngineFixture::engines()) {
        const QByteArray e = engine.toLatin1();
        QTest::newRow(e + ": null, every client") << engine << true << QString() << allClientCodes();
        QTest::newRow(e + ": equal to a code") << engine << false << "000007" << QStringList{"000007"};
        QTest::newRow(e + ": contains two codes") << engine << false << "000003,000007" << QStringList{"000003", "000007"};
        // This is the form in which the client picker leaves its choice: each code in single
        // quotes, separated by commas without blanks. It must find the same clients as the plain
        // list in the row above.
        QTest::newRow(e + ": picker's quoted list") << engine << false << "'000005','000040'" << QStringList{"000005", "000040"};
        QTest::newRow(e + ": no such code") << engine << false << "999999" << QStringList();
    }
}

// One parameter holds nothing, one code or a list of codes, and the statement itself has to tell
// them apart. The test therefore passes the text unchanged and compares only the rows that come
// back.
void tst_LocalQueries::clientQuery()
{
    QFETCH(QString, engine);
    QFETCH(bool, cleared);
    QFETCH(QString, parameter);
    QFETCH(QStringList, expected);
    ENGINE_TARGET(m_fixture, demoDatabase(engine, &target, &reason_), target);
    useDemoDatabase(target);

    ModuleQueries module;
    TADOIBQuery* query = module.cliente();
    query->Close();
    if (cleared)
        query->ParamByName(QStringLiteral("P_CDCLIENTE")).Clear();
    else
        query->ParamByName(QStringLiteral("P_CDCLIENTE")).SetAsString(parameter);
    VERIFY_NO_ERROR(query->Open());

    QCOMPARE(sorted(column(*query, QStringLiteral("CDCLIENTE"))), expected);
    for (query->Query()->First(); !query->Query()->Eof(); query->Query()->Next()) {
        const QString code = query->FieldByName(QStringLiteral("CDCLIENTE"))->AsString();
        // As for the branches, the name is checked against the catalogue entry of the row's own
        // code.
        QCOMPARE(query->FieldByName(QStringLiteral("NMRAZSOCCLIE"))->AsString(), demoClientName(code));
    }
}

void tst_LocalQueries::failingStatementIsReported_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("dropClients");
    QTest::addColumn<QStringList>("expected");

    for (const QString& engine : EngineFixture::engines()) {
        const QByteArray e = engine.toLatin1();
        // The report has to name the query, the missing table and the settings entry for the
        // database. The driver's own words after "Motivo:" differ between engines and are not
        // compared.
        QTest::newRow(e + ": missing table") << engine << true
                                             << QStringList{"qryCliente", "CLIENTE", "não existe", "\"database/name\"", "Motivo:"};
        QTest::newRow(e + ": bad statement") << engine << false
                                             << QStringList{"Não foi possível preparar a consulta qryQuebrada.", "Motivo:"};
    }
}

void tst_LocalQueries::failingStatementIsReported()
{
    QFETCH(QString, engine);
    QFETCH(bool, dropClients);
    QFETCH(QStringList, expected);
    // The row may drop a table, so it runs on a database created under its own name and not on the
    // demo database the other tests read.
    ENGINE_TARGET(m_fixture, freshDemoDatabase(engine, QStringLiteral("semclientes"), &target, &reason_), target);
    useDemoDatabase(target);

    ModuleQueries module;
    // Owns the broken query when there is one. The plain pointer below refers either to this
    // object or to a query of the module, and both outlive its last use.
    std::unique_ptr<TADOIBQuery> broken;
    TADOIBQuery* query = nullptr;
    if (dropClients) {
        QSqlDatabase database;
        // The variable is declared outside the macro and assigned inside it, so an error while
        // connecting is reported and the connection is still in scope afterwards.
        VERIFY_NO_ERROR(database = TdtmDBGeral::instance().database());
        QSqlQuery drop(database);
        QVERIFY2(drop.exec(QStringLiteral("DROP TABLE CLIENTE")), qPrintable(drop.lastError().text()));
        query = module.cliente();
        query->ParamByName(QStringLiteral("P_CDCLIENTE")).Clear();
    } else {
        broken = std::make_unique<TADOIBQuery>();
        query = broken.get();
        // The expected message contains this object name, so it must match the text in the data
        // table.
        query->setObjectName(QStringLiteral("qryQuebrada"));
        query->SQL = QStringList{"SELEC CDFILIAL FROM FILIAL"};
        // Firebird runs SQL_IB while the other two engines run SQL, so the misspelt statement has
        // to be in both lists to fail on each of them.
        query->SQL_IB = query->SQL;
    }

    QString message;
    try {
        // Only the framework's own exception is caught. Another type leaves the function and fails
        // the test, which is intended: the component has to translate the driver's error.
        query->Open();
    } catch (const EFrameworkError& e) {
        message = e.message();
    }
    // An empty message means that Open returned normally, or that the exception carried no text.
    QVERIFY2(!message.isEmpty(), "the query opened");
    for (const QString& part : expected)
        QVERIFY2(message.contains(part), qPrintable(QStringLiteral("\"%1\" not in: %2").arg(part, message)));
    // A failed Open must not leave the query marked as open.
    QVERIFY(!query->Active());
}

QTEST_MAIN(tst_LocalQueries)
#include "tst_localqueries.moc"
