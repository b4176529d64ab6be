// The filter dialog's state between openings, its defaults, its mode rules and validations.

#include "runtime/Application.h"
#include "controls/BtnPesquisa.h"
#include "controls/ButtonFlat.h"
#include "runtime/HandlerBoundary.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "services/Mrv_msg.h"
#include "HostWindow.h"
#include "OrderListLoader.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A snapshot of the controls the cases look at most. It does not follow the dialog, so it has to
// be taken again after a change.
struct Shown {
    bool clientList, consumerList, pending, concluded, cancelled, clientButton, consumerButton;
};

// The values are matched to the fields by position, and as all are bool, a swapped pair would
// still compile. Keep both lists in the same order.
Shown shown(TfrmFiltConsDelivery* dialog)
{
    return {dialog->rbtClieLista->isChecked(), dialog->rbtConsLista->isChecked(), dialog->chbPendente->isChecked(),
            dialog->chbConcluido->isChecked(), dialog->chbCancelado->isChecked(), dialog->btpCliente->isEnabled(),
            dialog->btpConsumidor->isEnabled()};
}

/// The dialog opened without a screen: these cases leave it by its close, by saving the state
/// themselves or by a confirm its checks refuse, never by one that would load a list.
class NoScreen final : public TOrderListLoader {
public:
    // There is no server behind these cases. They write a picked list straight into stCliente or
    // stConsumidor instead of going through the look-up buttons.
    TNetConnection* DeliveryConnection() const override { return nullptr; }
    // Reached only if a confirm got past its checks, which then fails the case instead of passing
    // unnoticed.
    void LoadFilteredOrders(const DeliveryService::TOrderFilter&) override { QFAIL("no screen to load a list into"); }
};

} // namespace

// The cases share one dialog and the globals behind it, and Qt Test runs them in declaration
// order. The first needs a process in which the dialog was never created, and the second one in
// which nothing was confirmed, so new cases belong after those two. Later cases that depend on the
// state set boFiltro first, to start from the defaults.
class FilterStateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void dialogIsCreatedOnceAndHiddenOnClose();
    void closedUnconfirmedBeforeAnyConfirmReopensOnTheDefaults();
    void firstOpeningShowsTheDefaults();
    void reopeningAfterAConfirmRestoresIt();
    void reopeningAfterABranchReloadResetsEverything();
    void unconfirmedChangesDoNotSurviveAClose();
    void aResetClosedWithoutConfirmComesBackAsTheDefaults();
    void lookUpButtonFollowsItsMode_data();
    void lookUpButtonFollowsItsMode();
    void listIsKeptAcrossTodosAndBack();
    void validationFailures_data();
    void validationFailures();
    void dialogCarriesItsDesignedControls();

private:
    /// Opens the dialog as the screen's filter command does and runs `whileOpen` in it.
    void open(const std::function<void(TfrmFiltConsDelivery*)>& whileOpen = {});
    /// What a successful confirm saves, without the server call that comes with it.
    void confirmState(TfrmFiltConsDelivery* dialog);

    // Holds the settings file, so the cases neither read nor change the one of a real
    // installation; it is removed along with the object.
    QTemporaryDir m_dir;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<ScriptedInteraction> m_person;
};

void FilterStateTest::initTestCase()
{
    // Set before the first dialog exists, so that whatever it reads or saves goes to the temporary
    // directory.
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    m_host = std::make_unique<HostWindow>();
    m_person = std::make_unique<ScriptedInteraction>();
}

void FilterStateTest::cleanupTestCase()
{
    m_person.reset();
    m_host.reset();
}

// The one ScriptedInteraction serves all cases, so messages and a callback left by the previous
// case are dropped here. Its count of modals is not reset.
void FilterStateTest::init()
{
    m_person->errors.clear();
    m_person->onModal = nullptr;
}

// Puts whileOpen where ScriptedInteraction calls it once the dialog is up, then opens the dialog
// and returns when it is done. whileOpen may be empty, and it need not close the dialog itself.
void FilterStateTest::open(const std::function<void(TfrmFiltConsDelivery*)>& whileOpen)
{
    m_person->onModal = [&](QWidget* dialog) {
        // The cast is unchecked, so it holds only while the filter dialog is the one modal window
        // shown with this callback in place.
        if (whileOpen)
            whileOpen(static_cast<TfrmFiltConsDelivery*>(dialog));
    };
    // Lives for this one opening, whereas the dialog is kept for the next; each opening therefore
    // passes a new one.
    NoScreen screen;
    CriaFiltConsPedVenda(screen);
    // The callback refers to this function's whileOpen, which is gone after the return, so it must
    // not stay installed.
    m_person->onModal = nullptr;
}

// Runs the three checks in turn, client, consumer and situation, then saves the state and closes.
// Callers set a valid state first, for example a non-empty stCliente when the client list is
// chosen.
void FilterStateTest::confirmState(TfrmFiltConsDelivery* dialog)
{
    dialog->vd_Cliente();
    dialog->vd_Consumidor();
    dialog->vd_Situacao();
    // Saving has to come before the close, because the next opening goes back to the state last
    // saved.
    dialog->SituacaoFiltro(true);
    dialog->Close();
}

void FilterStateTest::dialogIsCreatedOnceAndHiddenOnClose()
{
    // True only while no other case has opened the dialog, which is why this one is declared
    // first.
    QVERIFY(!frmFiltConsDelivery);
    open([](TfrmFiltConsDelivery* dialog) {
        QVERIFY(dialog->isVisible());
        dialog->Close();
        QVERIFY(!dialog->isVisible());
    });
    TfrmFiltConsDelivery* first = frmFiltConsDelivery;
    QVERIFY(first);
    QCOMPARE(first->parent(), m_host->window());
    open();
    // Closing hides the dialog without destroying it, so the second opening must give the same
    // object.
    QCOMPARE(frmFiltConsDelivery, first);
    // Both openings were shown. The exact number relies on no earlier case having opened a modal
    // window.
    QCOMPARE(m_person->modals, 2);
}

void FilterStateTest::closedUnconfirmedBeforeAnyConfirmReopensOnTheDefaults()
{
    // Nothing has been confirmed yet in this process: a dialog opened and left without
    // confirming comes back as it first showed, not with every situation unticked.
    boFiltro = true;
    open([](TfrmFiltConsDelivery* dialog) { dialog->Close(); });
    // One opening uses the flag up, so the next one restores the stored state instead of
    // resetting.
    QVERIFY(!boFiltro);
    // Takes the restoring path with nothing ever confirmed, so what it shows comes from the state
    // the first opening left behind.
    open([](TfrmFiltConsDelivery* dialog) {
        const Shown s = shown(dialog);
        QVERIFY(!s.clientList && !s.consumerList && !s.clientButton && !s.consumerButton);
        QVERIFY(s.pending && s.concluded && s.cancelled);
    });
}

void FilterStateTest::firstOpeningShowsTheDefaults()
{
    // The module starts with boFiltro set, so the dialog opens on its defaults.
    stCliente = QStringLiteral("'000001'");
    boFiltro = true;
    open([](TfrmFiltConsDelivery* dialog) {
        const Shown s = shown(dialog);
        QVERIFY(!s.clientList && !s.consumerList);
        QVERIFY(dialog->rbtClieTodos->isChecked() && dialog->rbtConsTodos->isChecked());
        QVERIFY(s.pending && s.concluded && s.cancelled);
        QVERIFY(!s.clientButton && !s.consumerButton);
    });
    // The client left over from before is gone: opening on the defaults empties both picked lists
    // as well as setting the controls.
    QVERIFY(stCliente.isEmpty());
    QVERIFY(stConsumidor.isEmpty());
    QVERIFY(!boFiltro);
}

// Confirms a state that differs from the defaults in both the mode and the situations, so that a
// plain reset could not pass for a restore.
void FilterStateTest::reopeningAfterAConfirmRestoresIt()
{
    boFiltro = true;
    open([this](TfrmFiltConsDelivery* dialog) {
        dialog->rbtClieLista->setChecked(true);
        // Stands in for a pick: quoted codes, separated by commas when there are several. List
        // mode with this empty would be refused by vd_Cliente.
        stCliente = QStringLiteral("'000003'");
        dialog->chbConcluido->setChecked(false);
        dialog->chbCancelado->setChecked(false);
        confirmState(dialog);
    });
    QVERIFY(m_person->errors.isEmpty());
    // boFiltro is down since the first opening, so this one restores. The look-up button must come
    // back enabled along with its mode.
    open([](TfrmFiltConsDelivery* dialog) {
        const Shown s = shown(dialog);
        QVERIFY(s.clientList && s.clientButton);
        QVERIFY(!s.consumerList && !s.consumerButton);
        QVERIFY(s.pending && !s.concluded && !s.cancelled);
    });
    QCOMPARE(stCliente, QStringLiteral("'000003'"));
}

void FilterStateTest::reopeningAfterABranchReloadResetsEverything()
{
    boFiltro = true;
    open([](TfrmFiltConsDelivery* dialog) {
        dialog->rbtConsLista->setChecked(true);
        stConsumidor = QStringLiteral("'000001-01'");
        dialog->chbPendente->setChecked(false);
        // Saves directly, without the checks or the close, so there is a stored state for the
        // reload to override.
        dialog->SituacaoFiltro(true);
    });
    boFiltro = true; // the screen reloaded its branch list
    open([](TfrmFiltConsDelivery* dialog) {
        const Shown s = shown(dialog);
        QVERIFY(!s.clientList && !s.consumerList && !s.clientButton && !s.consumerButton);
        QVERIFY(s.pending && s.concluded && s.cancelled);
    });
    // The consumer list goes too, not just the radio button; otherwise a later switch to the list
    // mode would bring back the old branch's pick.
    QVERIFY(stConsumidor.isEmpty());
    QVERIFY(!boFiltro);
}

void FilterStateTest::unconfirmedChangesDoNotSurviveAClose()
{
    boFiltro = true;
    open([this](TfrmFiltConsDelivery* dialog) { confirmState(dialog); }); // defaults confirmed
    open([](TfrmFiltConsDelivery* dialog) {
        dialog->rbtClieLista->setChecked(true);
        stCliente = QStringLiteral("'000002'"); // a pick changes the list at once
        dialog->chbPendente->setChecked(false);
        dialog->Close();
    });
    open([](TfrmFiltConsDelivery* dialog) {
        const Shown s = shown(dialog);
        QVERIFY(!s.clientList && !s.clientButton);
        QVERIFY(s.pending);
    });
    // The picked list is not part of what a close undoes. The mode is back on all clients while
    // '000002' stays, ready for a return to the list.
    QCOMPARE(stCliente, QStringLiteral("'000002'"));
}

// Covers a confirm, then a reset, then a close. The reset has to replace the stored state too, or
// the third opening would restore a client list whose codes are already gone.
void FilterStateTest::aResetClosedWithoutConfirmComesBackAsTheDefaults()
{
    boFiltro = true;
    open([this](TfrmFiltConsDelivery* dialog) {
        dialog->rbtClieLista->setChecked(true);
        stCliente = QStringLiteral("'000004'");
        dialog->chbCancelado->setChecked(false);
        confirmState(dialog);
    });
    boFiltro = true;
    open([](TfrmFiltConsDelivery* dialog) { dialog->Close(); }); // reset, not confirmed
    // Read after the close: the stored state already holds the defaults, not the confirm with its
    // client list and Cancelado unticked.
    QVERIFY(!Situacao.boClieLista && Situacao.boCancelado);
    open([this](TfrmFiltConsDelivery* dialog) {
        // The defaults come back, not the confirm before the reset without its list.
        const Shown s = shown(dialog);
        QVERIFY(!s.clientList && !s.clientButton && s.cancelled);
        QVERIFY(stCliente.isEmpty());
        m_person->errors.clear();
        // With all clients chosen, an empty list is no error. Had the list mode come back, this
        // check would have reported "Cliente deve ser informado."
        QVERIFY(Fw::runHandler([&] { dialog->vd_Cliente(); }));
        QVERIFY(m_person->errors.isEmpty());
    });
}

void FilterStateTest::lookUpButtonFollowsItsMode_data()
{
    QTest::addColumn<bool>("clients");
    QTest::newRow("clients") << true;
    QTest::newRow("consumers") << false;
}

// Starts from the defaults with the button disabled, then clicks both radio buttons. Real mouse
// clicks are used instead of setChecked, so that the path a user takes is the one tested.
void FilterStateTest::lookUpButtonFollowsItsMode()
{
    QFETCH(bool, clients);
    boFiltro = true;
    open([clients](TfrmFiltConsDelivery* dialog) {
        // Picks the matching pair and button, so clients and consumers go through the same steps.
        QRadioButton* list = clients ? dialog->rbtClieLista : dialog->rbtConsLista;
        QRadioButton* all = clients ? dialog->rbtClieTodos : dialog->rbtConsTodos;
        TBtnPesquisa* button = clients ? dialog->btpCliente : dialog->btpConsumidor;
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(list, Qt::LeftButton);
        QVERIFY(list->isChecked() && !all->isChecked());
        QVERIFY(button->isEnabled());
        QTest::mouseClick(all, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
    });
}

void FilterStateTest::listIsKeptAcrossTodosAndBack()
{
    boFiltro = true;
    open([this](TfrmFiltConsDelivery* dialog) {
        dialog->rbtClieLista->setChecked(true);
        stCliente = QStringLiteral("'000001','000002'");
        // Choosing all clients sets the list aside without emptying it. The check passes here
        // because the mode needs no list, and again below because the two codes are still there.
        dialog->rbtClieTodos->setChecked(true);
        m_person->errors.clear();
        QVERIFY(Fw::runHandler([&] { dialog->vd_Cliente(); }));
        dialog->rbtClieLista->setChecked(true);
        QVERIFY(Fw::runHandler([&] { dialog->vd_Cliente(); }));
        QVERIFY(m_person->errors.isEmpty());
    });
    QCOMPARE(stCliente, QStringLiteral("'000001','000002'"));
}

// Names the controls to set, the one message expected and the object name of the control that must
// get the focus. The last row has all three faults at once, and the client's comes first.
void FilterStateTest::validationFailures_data()
{
    QTest::addColumn<bool>("clientList");
    QTest::addColumn<bool>("consumerList");
    QTest::addColumn<bool>("anySituation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no client picked") << true << false << true << "Cliente deve ser informado." << "rbtClieLista";
    QTest::newRow("no consumer picked") << false << true << true << "Consumidor deve ser informado." << "rbtConsLista";
    QTest::newRow("no situation") << false << false << false << "Situação deve ser informada." << "chbCancelado";
    QTest::newRow("only the first is told") << true << true << false << "Cliente deve ser informado." << "rbtClieLista";
}

void FilterStateTest::validationFailures()
{
    QFETCH(bool, clientList);
    QFETCH(bool, consumerList);
    QFETCH(bool, anySituation);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // The reset also empties both picked lists, which is what makes a list mode chosen below count
    // as one with nothing picked.
    boFiltro = true;
    TSituacao before;
    open([&](TfrmFiltConsDelivery* dialog) {
        // Taken with the dialog open, so a reset made by the opening is already in it and only the
        // refused confirm can make a difference.
        before = Situacao;
        dialog->activateWindow();
        if (clientList)
            dialog->rbtClieLista->setChecked(true);
        if (consumerList)
            dialog->rbtConsLista->setChecked(true);
        for (QCheckBox* box : {dialog->chbPendente, dialog->chbConcluido, dialog->chbCancelado})
            box->setChecked(anySituation);
        // Drops anything reported while the controls were being set, leaving just what the confirm
        // says.
        m_person->errors.clear();
        dialog->sbtConfirma->click();
        QCOMPARE(m_person->errors, QStringList{message});
        QVERIFY(dialog->focusWidget());
        // Asks the dialog for its own focus child instead of the application, so the answer does
        // not depend on which window is active.
        QCOMPARE(dialog->focusWidget()->objectName(), focus);
        QVERIFY(dialog->isVisible());
    });
    // A refused confirm stores nothing, although the controls still show the rejected choice.
    QCOMPARE(Situacao.boPendente, before.boPendente);
    QCOMPARE(Situacao.boClieLista, before.boClieLista);
}

// Pins the fixed layout and texts, which do not depend on the filter's state, so boFiltro is left
// as it is.
void FilterStateTest::dialogCarriesItsDesignedControls()
{
    open([](TfrmFiltConsDelivery* dialog) {
        QCOMPARE(dialog->Caption(), QStringLiteral("Filtro da Consulta Delivery"));
        QCOMPARE(dialog->HelpContext, 13047201);
        QCOMPARE(dialog->lblCodTela->text(), QStringLiteral("Pdx47201"));
        // The period under the three groups; a few pixels more where the desktop's font needs them.
        QVERIFY(dialog->width() >= 362 && dialog->width() <= 362 + 24);
        // Allows a height from 176 to 188 pixels; anything above that counts as a change of
        // layout, not of font.
        QVERIFY(dialog->height() >= 176 && dialog->height() <= 176 + 12);
        QCOMPARE(dialog->gbcCliente->title(), QStringLiteral(" Cliente "));
        QCOMPARE(dialog->gbcConsumidor->title(), QStringLiteral(" Consumidor "));
        QCOMPARE(dialog->grbSituacao->title(), QStringLiteral(" Situação "));
        QCOMPARE(dialog->chbConcluido->pos(), QPoint(6, 14));
        QVERIFY(dialog->chbConcluido->width() >= 84);
        QCOMPARE(dialog->chbConcluido->height(), 17);
        // Ties each look-up button to the list radio button of its own group; crossed over, a
        // button would go with the other group's mode.
        QCOMPARE(dialog->btpCliente->Associate.data(), dialog->rbtClieLista);
        QCOMPARE(dialog->btpConsumidor->Associate.data(), dialog->rbtConsLista);
        QCOMPARE(dialog->msgPadrao->Messages.size(), 13);
        QCOMPARE(dialog->msgPadrao->Msg(QStringLiteral("Consumidor_NC")), QStringLiteral("Não há consumidor cadastrado."));
        QVERIFY(dialog->rbtClieTodos->font().bold());
    });
}

QTEST_MAIN(FilterStateTest)
#include "tst_filter_state.moc"
