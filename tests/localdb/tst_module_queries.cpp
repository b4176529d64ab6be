// The screen's branch look-up and the filter's client picker, with their own statement texts,
// on each engine of the local database: SQLite, a Firebird file and PostgreSQL.

#include "EngineFixture.h"

#include "localdb/Adoibquery.h"
#include "runtime/Application.h"
#include "controls/BtnPesquisa.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "runtime/Context.h"
#include "DemoCatalog.h"
#include "DataSource.h"
#include "Errors.h"
#include "runtime/HandlerBoundary.h"
#include "controls/MaskEdit.h"
#include "HostWindow.h"
#include "ScriptedInteraction.h"
#include "localdb/dtmDBGeral.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QRadioButton>
#include <QtTest>

// Runs the real look-up handlers of the delivery screen and its filter dialog against each engine,
// with scripted answers in place of the selection windows. Each test takes the engine from its
// row, applies the settings for it and only then creates the screen or dialog, so that its queries
// open on that database. The host window and the scripted interaction live for the whole run; what
// they collect is therefore cleared at the start of each row.
class ModuleQueriesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test finds the data function by the test's name plus "_data", so each test needs its own,
    // even though the three build the same rows.
    void branchIsCheckedAndNamed_data() { engineRows(); }
    void branchIsCheckedAndNamed();
    void branchLookUpOffersEveryBranch_data() { engineRows(); }
    void branchLookUpOffersEveryBranch();
    void clientPickerOffersEveryClient_data() { engineRows(); }
    void clientPickerOffersEveryClient();

private:
    static void engineRows();
    void useEngine(const LocalDb::Target& target);

    EngineFixture m_fixture;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<ScriptedInteraction> m_person;
};

// Gives one row per engine known to the fixture, with the engine name as both tag and value.
void ModuleQueriesTest::engineRows()
{
    QTest::addColumn<QString>("engine");
    for (const QString& engine : EngineFixture::engines())
        QTest::newRow(qPrintable(engine)) << engine;
}

void ModuleQueriesTest::initTestCase()
{
    m_host = std::make_unique<HostWindow>();
    m_person = std::make_unique<ScriptedInteraction>();
}

// Released in the reverse order of creation, with the shared context reset last, once nothing
// created by the tests is left to use it.
void ModuleQueriesTest::cleanupTestCase()
{
    m_person.reset();
    m_host.reset();
    TContext::current().reset();
}

// The errors are cleared here because the tests compare the whole list: a message left from the
// previous engine would fail the next one.
void ModuleQueriesTest::useEngine(const LocalDb::Target& target)
{
    m_fixture.applySettings(m_fixture.settingsFor(target));
    m_person->errors.clear();
}

void ModuleQueriesTest::branchIsCheckedAndNamed()
{
    QFETCH(QString, engine);
    ENGINE_TARGET(m_fixture, demoDatabase(engine, &target, &reason_), target);
    useEngine(target);
    TfrmConsDelivery screen;
    // Typed without leading zeros on purpose: the check pads "2" to the four digits of "0002"
    // before it looks the branch up.
    screen.medCdFilial->SetText(QStringLiteral("2"));
    VERIFY_NO_ERROR(screen.vd_Filial(true));
    QCOMPARE(screen.medCdFilial->Text(), QStringLiteral("0002"));
    QCOMPARE(screen.edtNmFilial->text(), QStringLiteral("Filial Savassi"));
    QCOMPARE(screen.SelectedBranchCode(), QStringLiteral("0002"));
    // The choice mirrors the driver: Firebird has its own text, SQLite the respelt one, and
    // PostgreSQL falls through to the default.
    const TADOIBQuery::Dialect expected = engine == QLatin1String("firebird") ? TADOIBQuery::Dialect::InterBase
        : engine == QLatin1String("sqlite")                                   ? TADOIBQuery::Dialect::SQLite
                                                                               : TADOIBQuery::Dialect::Default;
    QCOMPARE(screen.qryPesqFilial->LastSQL(), screen.qryPesqFilial->TextFor(expected));

    screen.medCdFilial->SetText(QStringLiteral("77"));
    // The refusal is raised as an exception. The handler boundary catches it, passes the message
    // to the scripted person and returns false, as it would for a real event.
    QVERIFY(!Fw::runHandler([&] { screen.vd_Filial(true); }));
    QCOMPARE(m_person->errors, QStringList{QStringLiteral("Filial não cadastrada.")});
}

void ModuleQueriesTest::branchLookUpOffersEveryBranch()
{
    QFETCH(QString, engine);
    ENGINE_TARGET(m_fixture, demoDatabase(engine, &target, &reason_), target);
    useEngine(target);
    TfrmConsDelivery screen;
    int offered = 0;
    // The answer is a row index counted from zero, so 3 picks the fourth branch, "0004". The hook
    // refers to a local variable and is removed right after the click.
    m_person->onPickRow = [&](TDataSet* rows, const QString&) {
        offered = rows->RecordCount();
        return 3;
    };
    screen.btpFilial->Click();
    m_person->onPickRow = nullptr;
    QCOMPARE(m_person->errors, QStringList());
    QCOMPARE(offered, 4);
    QCOMPARE(screen.medCdFilial->Text(), QStringLiteral("0004"));
    QCOMPARE(screen.edtNmFilial->text(), QStringLiteral("Filial São Cristóvão"));
}

void ModuleQueriesTest::clientPickerOffersEveryClient()
{
    QFETCH(QString, engine);
    ENGINE_TARGET(m_fixture, demoDatabase(engine, &target, &reason_), target);
    useEngine(target);
    TfrmFiltConsDelivery dialog;
    QStringList names;
    m_person->onPickList = [&](TDataSet* rows, const QString&, const QString&, const QStringList&) {
        // The field is fetched once. Inside the loop the record view makes it read the given row,
        // and only for as long as the view exists.
        TField* name = rows->FieldByName(QStringLiteral("NMRAZSOCCLIE"));
        for (int row = 0; row < rows->RecordCount(); ++row) {
            TDataSet::RecordView view(rows, row);
            names.append(name->AsString());
        }
        return std::optional<QStringList>(QStringList{QStringLiteral("000001"), QStringLiteral("000040")});
    };
    // The choice is kept in a global, so the previous engine's result would otherwise still be
    // there and could hide a picker that wrote nothing.
    stCliente.clear();
    dialog.btpClienteClick(&dialog);
    m_person->onPickList = nullptr;
    QCOMPARE(m_person->errors, QStringList());
    QStringList expected;
    for (const auto& client : DemoCatalog::clients())
        expected.append(client.name);
    names.sort();
    expected.sort();
    QCOMPARE(names, expected); // every client, accents intact
    // The two codes picked come back quoted and joined by a comma, ready to be used as a list in a
    // statement.
    QCOMPARE(stCliente, QStringLiteral("'000001','000040'"));
}

QTEST_MAIN(ModuleQueriesTest)
#include "tst_module_queries.moc"
