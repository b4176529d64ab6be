// The filter dialog's pickers, its confirm applied to the screen, and its saved options, against
// a real application server and a real local database.

#include "BranchPanel.h"
#include "localdb/Adoibquery.h"
#include "controls/ButtonFlat.h"
#include "controls/BtnPesquisa.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "CloseScreen.h"
#include "Cli_Pdx47201.h"
#include "grid/DBSummary.h"
#include "CountLine.h"
#include "DeliveryHarness.h"
#include "FilterScreen.h"
#include "Field.h"
#include "controls/MaskEdit.h"
#include "remote/Netconnection.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "ScriptedInteraction.h"
#include "Settings.h"
#include "runtime/Showavi.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// Each test opens the filter dialog through the harness, sets its boxes and the global lists
// stCliente and stConsumidor, then confirms, saves, loads or closes it. What came of it is read in
// three places: the remote calls the harness recorded, the messages and picker titles kept by the
// scripted person, and the screen's data sets, pages and labels. Situacao holds the last confirmed
// choice and, like the two lists, is shared by the dialog and the tests. Tests that cause remote
// calls while preparing drop them with takeCalls() first, so that the comparison covers the step
// under test alone.
extern "C" void IniProc();

// Qt Test runs the private slots, with init() and cleanup() around each data row as well as each
// plain test, so no row sees the screen or server of another. A slot ending in _data fills the
// table for the slot of the same name.
class FilterApplyTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void situationSetFollowsTheTickedBoxes_data();
    void situationSetFollowsTheTickedBoxes();
    void listArgumentsFollowTheModes_data();
    void listArgumentsFollowTheModes();
    void consumerPickerAsksForTheClientsPickedSoFar_data();
    void consumerPickerAsksForTheClientsPickedSoFar();
    void clientPickerListsEveryClientAndKeepsTheChoice();
    void cancelledPickKeepsTheList();
    void clientPickerWithoutItsTableReportsAndKeepsTheList();
    void filterWithoutOrdersShowsTheOrderPage();
    void filterWithOrdersKeepsTheItemsPage();
    void failedFilterChangesNothing();
    void failedConsumerFetchOpensNoPicker();
    void refreshAfterAFilterBringsBackEveryOrder();
    void dialogLoadsIntoTheScreenThatOpensIt();
    void savedOptionsTravelWithTheBaseOptions();
    void filterLineSaysWhatNarrowsTheList_data();
    void filterLineSaysWhatNarrowsTheList();
    void unfilteredReloadsClearTheFilterLine_data();
    void unfilteredReloadsClearTheFilterLine();

private:
    // Reads the global at each call, so after a test closes the screen and opens another this
    // gives the new one. A pointer kept across that step would be stale.
    TfrmConsDelivery* screen() const { return frmConsDelivery; }

    // Filled by init() and emptied by cleanup(), so it is null between tests.
    std::unique_ptr<DeliveryHarness> m_harness;
};

void FilterApplyTest::init()
{
    // Hands over the empty pointer to be filled. The exact comparisons of calls below rely on the
    // record being empty when this returns, with the screen already on branch 0001.
    openScreenOnFirstBranch(m_harness);
}

void FilterApplyTest::cleanup()
{
    // The screen closes while the harness still stands, as it may use the server until then. If it
    // does not close, QVERIFY returns here and the harness is left alone.
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}


// The set is one string with a letter for each ticked box, in the order P, F, C: pending and
// cancelled without concluded give "PC".
void FilterApplyTest::situationSetFollowsTheTickedBoxes_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("concluded");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("set");
    QTest::newRow("all three") << true << true << true << "PFC";
    QTest::newRow("concluded alone") << false << true << false << "F";
    QTest::newRow("pending and cancelled") << true << false << true << "PC";
    QTest::newRow("concluded and cancelled") << false << true << true << "FC";
}

void FilterApplyTest::situationSetFollowsTheTickedBoxes()
{
    QFETCH(bool, pending);
    QFETCH(bool, concluded);
    QFETCH(bool, cancelled);
    QFETCH(QString, set);
    // A failed QVERIFY inside this lambda returns from the lambda only. The failure is recorded,
    // but the checks after the dialog still run.
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->chbPendente->setChecked(pending);
        dialog->chbConcluido->setChecked(concluded);
        dialog->chbCancelado->setChecked(cancelled);
        dialog->sbtConfirma->click();
        QVERIFY(!dialog->isVisible());
    });
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", set, "", "T", "", "T", "", "", "S"}}}));
    QCOMPARE(Situacao.boPendente, pending);
    QCOMPARE(Situacao.boConcluido, concluded);
    QCOMPARE(Situacao.boCancelado, cancelled);
    for (int row = 0; row < screen()->cdsDelivery->RecordCount(); ++row) {
        // The view looks unused, but while it is in scope the field objects read from this row.
        // Without it each pass would check the same current record.
        TDataSet::RecordView view(screen()->cdsDelivery, row);
        QVERIFY(set.contains(screen()->cdsDeliveryIDSITUVENDPV->AsString()));
    }
}

void FilterApplyTest::listArgumentsFollowTheModes_data()
{
    QTest::addColumn<bool>("clientList");
    QTest::addColumn<bool>("consumerList");
    QTest::addColumn<QStringList>("arguments");
    // A list is one string of codes in single quotes, joined by commas. A consumer key starts with
    // its client's code, so '000001-001' belongs to client 000001.
    const QString clients = QStringLiteral("'000001','000002'");
    const QString consumers = QStringLiteral("'000001-001'");
    QTest::newRow("Todos with lists held") << false << false << QStringList{"0001", "PFC", "", "T", "", "T"};
    QTest::newRow("client Lista") << true << false << QStringList{"0001", "PFC", clients, "", "", "T"};
    QTest::newRow("consumer Lista") << false << true << QStringList{"0001", "PFC", "", "T", consumers, ""};
    QTest::newRow("both Lista") << true << true << QStringList{"0001", "PFC", clients, "", consumers, ""};
}

void FilterApplyTest::listArgumentsFollowTheModes()
{
    QFETCH(bool, clientList);
    QFETCH(bool, consumerList);
    QFETCH(QStringList, arguments);
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        // Set with the dialog already open, because the first opening after a branch load resets
        // the lists and would wipe values given earlier.
        stCliente = QStringLiteral("'000001','000002'");
        stConsumidor = QStringLiteral("'000001-001'");
        (clientList ? dialog->rbtClieLista : dialog->rbtClieTodos)->setChecked(true);
        (consumerList ? dialog->rbtConsLista : dialog->rbtConsTodos)->setChecked(true);
        dialog->sbtConfirma->click();
    });
    // Checked ahead of the calls, so that a refused confirm shows its message rather than a bare
    // difference in the call list.
    QCOMPARE(m_harness->person().errors, QStringList());
    // The rows give the first six arguments; the fixed tail makes up the nine.
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", arguments + QStringList{"", "", "S"}}}));
    QCOMPARE(Situacao.boClieLista, clientList);
    QCOMPARE(Situacao.boConsLista, consumerList);
}

void FilterApplyTest::consumerPickerAsksForTheClientsPickedSoFar_data()
{
    QTest::addColumn<bool>("clientList");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("Todos") << false << "'000003'" << QStringList{"", "T"};
    QTest::newRow("Lista with clients") << true << "'000003'" << QStringList{"'000003'", "N"};
    QTest::newRow("Lista without clients") << true << "" << QStringList(); // no call: the clients first
}

void FilterApplyTest::consumerPickerAsksForTheClientsPickedSoFar()
{
    QFETCH(bool, clientList);
    QFETCH(QString, picked);
    QFETCH(QStringList, arguments);
    // Stays -1 if the picker is never opened, which tells that case apart from a picker opened on
    // no rows.
    int offered = -1;
    bool indicatorShown = false;
    m_harness->person().onPickList = [&](TDataSet* rows, const QString& keyField, const QString&, const QStringList&) {
        offered = rows->RecordCount();
        // Sampled while the picker is open: the indicator shown for the fetch has to be gone
        // before the user is asked to choose.
        indicatorShown = ShowAviVisible();
        // QCOMPARE leaves with a plain return, which would not compile in a lambda that returns an
        // optional, so it gets a void lambda of its own.
        [&] { QCOMPARE(keyField, QStringLiteral("CHAVE")); }();
        return std::optional<QStringList>();
    };
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        (clientList ? dialog->rbtClieLista : dialog->rbtClieTodos)->setChecked(true);
        stCliente = picked;
        dialog->rbtConsLista->setChecked(true);
        dialog->btpConsumidor->Click();
        dialog->Close();
    });
    // An empty row means no call at all, not a call with no arguments, so it becomes an empty list
    // of calls.
    const QList<RecordedCall> asked = arguments.isEmpty() ? QList<RecordedCall>() : QList<RecordedCall>{{"getConsumidor", arguments}};
    QCOMPARE(m_harness->calls, asked);
    QVERIFY(!indicatorShown);
    QVERIFY(!ShowAviVisible());
    if (picked.isEmpty() && clientList) {
        QCOMPARE(offered, -1); // the consumers of no client: the user is sent to the clients
        QCOMPARE(m_harness->person().errors,
                 QStringList{QStringLiteral("Escolha primeiro os clientes: os consumidores listados são os dos clientes escolhidos.")});
    } else {
        QVERIFY(offered > 0);
        QCOMPARE(m_harness->person().pickListTitles, QStringList{QStringLiteral("Consumidor")});
    }
}

// The picker deals in bare codes while stCliente holds quoted ones, so this follows both
// conversions: '000001' arrives marked as 000001, and the answer 000002, 000005 is stored as
// '000002','000005'.
void FilterApplyTest::clientPickerListsEveryClientAndKeepsTheChoice()
{
    int offered = 0;
    QStringList incoming;
    m_harness->person().onPickList = [&](TDataSet* rows, const QString&, const QString&, const QStringList& marked) {
        offered = rows->RecordCount();
        incoming = marked;
        return std::optional<QStringList>(QStringList{QStringLiteral("000002"), QStringLiteral("000005")});
    };
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        stCliente = QStringLiteral("'000001'");
        dialog->rbtClieLista->setChecked(true);
        QCOMPARE(dialog->lblQtCliente->text(), QString()); // not counted before the pick
        dialog->btpCliente->Click();
        // Under "Lista" the dialog says how many clients are chosen.
        QCOMPARE(dialog->lblQtCliente->text(), QStringLiteral("2 escolhidos"));
        QCOMPARE(dialog->lblQtConsumidor->text(), QString());
        dialog->Close();
    });
    // The client already chosen is marked but does not narrow the rows: all 40 are offered.
    QCOMPARE(offered, 40);
    QCOMPARE(incoming, QStringList{QStringLiteral("000001")});
    // The answer replaces the old list and is not added to it, so 000001 is gone.
    QCOMPARE(stCliente, QStringLiteral("'000002','000005'"));
    QCOMPARE(m_harness->person().pickListTitles, QStringList{QStringLiteral("Cliente")});
    QVERIFY(m_harness->calls.isEmpty()); // the client picker reads the local database only
}

void FilterApplyTest::cancelledPickKeepsTheList()
{
    m_harness->person().onPickList = [](TDataSet*, const QString&, const QString&, const QStringList&) {
        // An optional without a value means cancelled. An optional holding an empty list would be
        // an answer that chooses nobody.
        return std::optional<QStringList>();
    };
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        stCliente = QStringLiteral("'000007'");
        dialog->rbtClieLista->setChecked(true);
        dialog->btpCliente->Click();
        dialog->Close();
    });
    QCOMPARE(stCliente, QStringLiteral("'000007'"));
}

void FilterApplyTest::clientPickerWithoutItsTableReportsAndKeepsTheList()
{
    {
        // A second connection under its own name drops the table behind the application's back.
        // The block ends the life of the handle before removeDatabase() below, since Qt warns and
        // may leave queries broken if a connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop-clients"));
        db.setDatabaseName(m_harness->localDatabase());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE CLIENTE")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("drop-clients"));
    bool pickerOpened = false;
    m_harness->person().onPickList = [&](TDataSet*, const QString&, const QString&, const QStringList&) {
        pickerOpened = true;
        return std::optional<QStringList>();
    };
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        stCliente = QStringLiteral("'000003'");
        dialog->rbtClieLista->setChecked(true);
        dialog->btpCliente->Click();
        dialog->Close();
    });
    QVERIFY(!pickerOpened);
    QCOMPARE(m_harness->person().errors.size(), 1);
    // The message has to name the missing table; the second argument prints the actual text when
    // it does not.
    QVERIFY2(m_harness->person().errors.first().contains(QStringLiteral("CLIENTE")), qPrintable(m_harness->person().errors.first()));
    QCOMPARE(stCliente, QStringLiteral("'000003'"));
}

void FilterApplyTest::filterWithoutOrdersShowsTheOrderPage()
{
    // Starts from the items page with its data loaded, so that the move back to the order page and
    // the closing of the items can be seen. The getItens call this causes is dropped below.
    screen()->mnuItensdoPedido->Click();
    QVERIFY(screen()->cdsItens->Active());
    m_harness->takeCalls();
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        stCliente = QStringLiteral("'999999'"); // a client without orders
        dialog->rbtClieLista->setChecked(true);
        dialog->sbtConfirma->click();
        QVERIFY(!dialog->isVisible());
    });
    // Counted before first() is used, which needs a list that is not empty.
    QCOMPARE(m_harness->calls.size(), 1); // no getItens follows
    QCOMPARE(m_harness->calls.first().method, QStringLiteral("getDelivery"));
    QVERIFY(screen()->cdsDelivery->Active());
    QVERIFY(screen()->cdsDelivery->IsEmpty());
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshPadrao);
    // A filter leaves the order page's tab as it was; only a new branch's list decides it.
    QVERIFY(screen()->tshPadrao->TabEnabled());
    QVERIFY(screen()->mnuPedidodeVenda->isEnabled());
    // With no current order there is nothing to show details of, so both detail data sets are
    // closed and their tabs and menu entries disabled.
    QVERIFY(!screen()->cdsItens->Active());
    QVERIFY(!screen()->cdsReceb->Active());
    QVERIFY(!screen()->tshItens->TabEnabled());
    QVERIFY(!screen()->tshReceb->TabEnabled());
    QVERIFY(screen()->mnuPedidodeVenda->isChecked());
    QVERIFY(!screen()->mnuItensdoPedido->isEnabled());
    QVERIFY(!screen()->mnuRecebimentos->isEnabled());
    QVERIFY(Situacao.boClieLista);
    // Looks at the depth rather than at visibility: a show left without its hide would keep it
    // above zero.
    QCOMPARE(ShowAviDepth(), 0);
}

void FilterApplyTest::filterWithOrdersKeepsTheItemsPage()
{
    screen()->mnuItensdoPedido->Click();
    m_harness->takeCalls();
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->chbCancelado->setChecked(false);
        dialog->sbtConfirma->click();
    });
    QVERIFY(!screen()->cdsDelivery->IsEmpty());
    // Read after the confirm, because the items must be those of the order the filtered list now
    // stands on, which may differ from the one before.
    const QString current = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    // The order counts: the list is fetched first, and its current record supplies the argument
    // for getItens.
    QCOMPARE(m_harness->calls,
             (QList<RecordedCall>{{"getDelivery", {"0001", "PF", "", "T", "", "T", "", "", "S"}}, {"getItens", {"0001", current}}}));
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshItens);
    QVERIFY(screen()->tshItens->TabEnabled());
    QVERIFY(screen()->tshReceb->TabEnabled());
    QVERIFY(screen()->mnuItensdoPedido->isChecked());
    QCOMPARE(ShowAviDepth(), 0);
}

void FilterApplyTest::failedFilterChangesNothing()
{
    const int rows = screen()->cdsDelivery->RecordCount();
    // A copy, so that a change the failed confirm made to the global would show in the comparison
    // at the end.
    const TSituacao before = Situacao;
    m_harness->stopServer();
    bool stillOpen = false;
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->chbPendente->setChecked(false);
        dialog->sbtConfirma->click();
        // Noted inside the script, since the dialog is closed on the next line and hidden once the
        // script returns.
        stillOpen = dialog->isVisible();
        dialog->Close();
    });
    QVERIFY(stillOpen);
    QCOMPARE(m_harness->person().errors.size(), 1);
    QCOMPARE(ShowAviDepth(), 0);
    QCOMPARE(screen()->cdsDelivery->RecordCount(), rows);
    QVERIFY(screen()->tshItens->TabEnabled());
    // The dialog's choice reaches Situacao only when the fetch succeeds; otherwise it would
    // describe a list the screen does not show.
    QCOMPARE(Situacao.boPendente, before.boPendente);
}

void FilterApplyTest::failedConsumerFetchOpensNoPicker()
{
    bool pickerOpened = false;
    m_harness->person().onPickList = [&](TDataSet*, const QString&, const QString&, const QStringList&) {
        pickerOpened = true;
        return std::optional<QStringList>();
    };
    int consumersBefore = 0;
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->rbtConsLista->setChecked(true);
        dialog->btpConsumidor->Click(); // a first fetch fills the consumers
        consumersBefore = dialog->cdsConsumidor->RecordCount();
        // The first fetch opened the picker and set the flag. Cleared here, it speaks for the
        // second click alone.
        pickerOpened = false;
        stConsumidor = QStringLiteral("'000001-001'");
        m_harness->stopServer();
        dialog->btpConsumidor->Click();
        QCOMPARE(dialog->cdsConsumidor->RecordCount(), consumersBefore);
        dialog->Close();
    });
    // Keeps the comparison in the dialog from passing as zero against zero if the first fetch
    // brought nothing.
    QVERIFY(consumersBefore > 0);
    QVERIFY(!pickerOpened);
    QCOMPARE(m_harness->person().errors.size(), 1);
    QCOMPARE(stConsumidor, QStringLiteral("'000001-001'"));
    QCOMPARE(ShowAviDepth(), 0);
}

void FilterApplyTest::refreshAfterAFilterBringsBackEveryOrder()
{
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->chbPendente->setChecked(false);
        dialog->sbtConfirma->click();
    });
    m_harness->takeCalls();
    // The refresh asks for "PFC" with no lists although Situacao still has pending off: it does
    // not read the confirmed filter.
    screen()->sbtVerificar->click();
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "S"}}}));
    // The dialog opens again on its last confirmed state: a refresh is no branch reload.
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QVERIFY(!dialog->chbPendente->isChecked());
        dialog->Close();
    });
}

void FilterApplyTest::dialogLoadsIntoTheScreenThatOpensIt()
{
    // The dialog outlives the screen that first opened it: opened again from a new screen, its
    // confirm loads that screen's list through that screen's connection.
    inFilterDialog(*m_harness, [](TfrmFiltConsDelivery* dialog) { dialog->Close(); });
    // A QPointer turns null if the dialog is destroyed with its screen, where a raw pointer would
    // dangle and could even match a new dialog at the same address.
    const QPointer<TfrmFiltConsDelivery> dialog = frmFiltConsDelivery;
    QVERIFY(dialog);
    QVERIFY(closeOpenScreen());
    IniProc();
    QVERIFY(frmConsDelivery->netDelivery->Connected());
    // The new screen starts without the branch the confirm needs. The calls made by this load are
    // dropped next.
    loadBranchInActiveWindow(QStringLiteral("0001"));
    m_harness->takeCalls();
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* opened) {
        QCOMPARE(opened, dialog.data());
        opened->chbCancelado->setChecked(false);
        opened->sbtConfirma->click();
        QVERIFY(!opened->isVisible());
    });
    QVERIFY(!m_harness->calls.isEmpty());
    // Only the first call is compared, as the reload may be followed by others.
    QCOMPARE(m_harness->calls.first(), (RecordedCall{"getDelivery", {"0001", "PF", "", "T", "", "T", "", "", "S"}}));
    TClientDataSet* orders = screen()->cdsDelivery;
    QVERIFY(!orders->IsEmpty());
    // Moves the real cursor, unlike the row views used above, and leaves the data set at its end.
    for (orders->First(); !orders->Eof(); orders->Next())
        QVERIFY(screen()->cdsDeliveryIDSITUVENDPV->AsString() != QLatin1String("C"));
}

void FilterApplyTest::savedOptionsTravelWithTheBaseOptions()
{
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        stCliente = QStringLiteral("'000001'");
        stConsumidor.clear();
        dialog->chbCancelado->setChecked(false);
        // Saving takes the dialog's state as it stands and needs no confirm: the dialog is closed
        // right after.
        dialog->btfSaveOpc->click();
        dialog->Close();
    });
    {
        // Reads the file itself, not the dialog's own loading, to pin the stored form: a string
        // list of name=value entries, with S or N for a box. An empty list leaves no entry.
        QSettings stored(TSettings::filePath(), QSettings::IniFormat);
        const QStringList lines = stored.value(QStringLiteral("filters/frmFiltConsDelivery")).toStringList();
        QVERIFY(lines.contains(QStringLiteral("stCliente='000001'")));
        QVERIFY(lines.contains(QStringLiteral("chbCancelado=N")));
        for (const QString& line : lines)
            QVERIFY(!line.startsWith(QLatin1String("stConsumidor=")));
    }
    // Both lists and the box below are set to something other than what was saved, so the load has
    // to replace them and cannot pass by leaving things alone.
    stCliente = QStringLiteral("'000009'");
    stConsumidor = QStringLiteral("'x'");
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->chbCancelado->setChecked(true);
        dialog->btfLoadOpc->click();
        QVERIFY(!dialog->chbCancelado->isChecked());
        dialog->Close();
    });
    QCOMPARE(stCliente, QStringLiteral("'000001'"));
    QVERIFY(stConsumidor.isEmpty()); // no entry reads as empty
}

// Parts are joined by "; ", and a group that narrows nothing adds no part. With all three
// situations ticked and two clients listed the line is just "Filtro: 2 clientes"; with one
// situation off, the remaining ones are named.
void FilterApplyTest::filterLineSaysWhatNarrowsTheList_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("clientList");
    QTest::addColumn<bool>("consumerList");
    QTest::addColumn<QString>("line");
    QTest::newRow("situations") << false << false << false << "Filtro: Concluído, Cancelado";
    QTest::newRow("clients") << true << true << false << "Filtro: 2 clientes";
    QTest::newRow("all three") << false << true << true << "Filtro: Concluído, Cancelado; 2 clientes; 1 consumidor";
    QTest::newRow("nothing narrowed") << true << false << false << "";
}

void FilterApplyTest::filterLineSaysWhatNarrowsTheList()
{
    QFETCH(bool, pending);
    QFETCH(bool, clientList);
    QFETCH(bool, consumerList);
    QFETCH(QString, line);
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        stCliente = QStringLiteral("'000001','000002'");
        stConsumidor = QStringLiteral("'000001-001'");
        // Only this box varies. The other two keep the ticks the dialog opens with, which is why
        // the expected lines name Concluído and Cancelado.
        dialog->chbPendente->setChecked(pending);
        (clientList ? dialog->rbtClieLista : dialog->rbtClieTodos)->setChecked(true);
        (consumerList ? dialog->rbtConsLista : dialog->rbtConsTodos)->setChecked(true);
        dialog->sbtConfirma->click();
    });
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(screen()->ActiveFilter(), line);
    QCOMPARE(screen()->lblFiltroAtivo->isVisible(), !line.isEmpty());
    // The count beside it is that of the filtered list, by situation too.
    int pendingShown = 0;
    // The comparison yields a bool, added as 0 or 1, so this counts the pending orders straight
    // from the records, independently of the label's text.
    screen()->cdsDelivery->ForEachRecord([&] { pendingShown += screen()->cdsDeliveryIDSITUVENDPV->AsString() == QLatin1String("P"); });
    if (screen()->cdsDelivery->IsEmpty())
        QCOMPARE(screen()->dbsPadrao->text(), QStringLiteral("Pedidos: 0")); // no situations to count
    else
        QVERIFY(screen()->dbsPadrao->text().startsWith(
            QStringLiteral("Pedidos: %1 — Pendentes %2 ·").arg(screen()->cdsDelivery->RecordCount()).arg(pendingShown)));
    // And the value of the orders shown, not of the branch's.
    if (!screen()->cdsDelivery->IsEmpty())
        QVERIFY2(screen()->dbsPadrao->text().endsWith(countLineValue(screen())), qPrintable(screen()->dbsPadrao->text()));
    // The checks above only prove that the label agrees with the list; this one proves that the
    // list itself was filtered.
    if (!pending)
        QCOMPARE(pendingShown, 0);
}

void FilterApplyTest::unfilteredReloadsClearTheFilterLine_data()
{
    QTest::addColumn<bool>("byRefresh");
    QTest::newRow("refresh") << true;
    QTest::newRow("branch reload") << false;
}

void FilterApplyTest::unfilteredReloadsClearTheFilterLine()
{
    QFETCH(bool, byRefresh);
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->chbCancelado->setChecked(false);
        dialog->sbtConfirma->click();
    });
    QVERIFY(screen()->lblFiltroAtivo->isVisible());
    const int filtered = screen()->cdsDelivery->RecordCount();
    // Taken before the reload, since countLineValue() works from the screen as it is when called.
    // It is needed at the end to show that the old value is gone.
    const QString filteredValue = countLineValue(screen());
    QVERIFY2(screen()->dbsPadrao->text().endsWith(filteredValue), qPrintable(screen()->dbsPadrao->text()));
    if (byRefresh)
        screen()->sbtVerificar->click();
    else
        loadBranchInActiveWindow(QStringLiteral("0001"));
    QVERIFY(!screen()->lblFiltroAtivo->isVisible());
    QCOMPARE(screen()->ActiveFilter(), QString());
    // Relies on the branch having at least one cancelled order, the kind the filter left out.
    QVERIFY(screen()->cdsDelivery->RecordCount() > filtered);
    QVERIFY2(screen()->dbsPadrao->text().endsWith(countLineValue(screen())), qPrintable(screen()->dbsPadrao->text()));
    // Holds only while the filtered and the full list have different values, so test data changed
    // here must keep them apart.
    QVERIFY(!screen()->dbsPadrao->text().endsWith(filteredValue));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(FilterApplyTest)
#include "tst_filter_apply.moc"
