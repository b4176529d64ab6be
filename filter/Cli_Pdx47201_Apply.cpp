// The filter dialog's commands: the client and consumer pickers, the confirm that applies the
// filter to the screen, and the saved options.

#include "Cli_Pdx47201.h"

#include "localdb/Adoibquery.h"
#include "controls/BtnPesquisa.h"
#include "ChosenLists.h"
#include "ClientDataSet.h"
#include "services/Consiste.h"
#include "DataSource.h"
#include "controls/DateEdit.h"
#include "DeliveryService.h"
#include "contract/DeliveryContract.h"
#include "services/Mrv_msg.h"
#include "services/Pesqlista.h"
#include "OrderListLoader.h"

#include <QRadioButton>

namespace {

/// How the quick choices of the period are named in the saved options.
const QList<QPair<QString, TfrmFiltConsDelivery::TPeriodChoice>>& periodChoiceNames()
{
    using Choice = TfrmFiltConsDelivery::TPeriodChoice;
    // None has no entry, so a period without days is saved under an empty name. btfSaveOpcClick
    // writes these texts and btfLoadOpcClick compares against them, so an option saved under a
    // text that is later changed would match no entry.
    static const QList<QPair<QString, Choice>> names = {
        {QStringLiteral("Hoje"), Choice::Today},
        {QStringLiteral("Ultimos7"), Choice::LastSevenDays},
        {QStringLiteral("EsteMes"), Choice::ThisMonth},
    };
    return names;
}

} // namespace

// Builds the data behind the two pickers. qryCliente carries its statement in several SQL
// dialects, which must all return the two columns that the fields below bind to by name;
// cdsConsumidor has no SQL and gets its rows through the server call in btpConsumidorClick.
void TfrmFiltConsDelivery::createQueries()
{
    qryCliente = new TADOIBQuery(this);
    qryCliente->setObjectName(QStringLiteral("qryCliente"));
    qryCliente->Query()->setObjectName(QStringLiteral("qryCliente"));
    // With a null parameter NVL gives back the row's own CDCLIENTE, so the first test holds for
    // every row that has a code. Otherwise a row passes when its code equals the parameter or
    // occurs in its text: 'A','B' lets A and B through.
    qryCliente->SQL = {
        QStringLiteral("SELECT"),
        QStringLiteral("   CDCLIENTE,"),
        QStringLiteral("   NMRAZSOCCLIE"),
        QStringLiteral("FROM"),
        QStringLiteral("   CLIENTE"),
        QStringLiteral("WHERE"),
        QStringLiteral("   (CDCLIENTE = NVL(:P_CDCLIENTE, CDCLIENTE) OR"),
        QStringLiteral("     INSTR(:P_CDCLIENTE, CDCLIENTE) <> 0)"),
    };
    qryCliente->SQL_ORACLE = {
        QStringLiteral("SELECT"),
        QStringLiteral("   CDCLIENTE,"),
        QStringLiteral("   NMRAZSOCCLIE"),
        QStringLiteral("FROM"),
        QStringLiteral("   CLIENTE"),
        QStringLiteral("WHERE"),
        QStringLiteral("   ("),
        QStringLiteral("     CDCLIENTE = NVL(:P_CDCLIENTE, CDCLIENTE) OR"),
        QStringLiteral("     INSTR(:P_CDCLIENTE, CDCLIENTE) <> 0 "),
        QStringLiteral("   )"),
    };
    // CHARINDEX takes the sought text first and the searched text second, the reverse of INSTR
    // above.
    qryCliente->SQL_MSSQL = {
        QStringLiteral("SELECT"),
        QStringLiteral("   CDCLIENTE,"),
        QStringLiteral("   NMRAZSOCCLIE"),
        QStringLiteral("FROM"),
        QStringLiteral("   CLIENTE"),
        QStringLiteral("WHERE"),
        QStringLiteral("   ("),
        QStringLiteral("     CDCLIENTE = ISNULL(:P_CDCLIENTE, CDCLIENTE) OR"),
        QStringLiteral("     CHARINDEX(CDCLIENTE, :P_CDCLIENTE) <> 0 "),
        QStringLiteral("   )"),
    };
    // The parameter is bound once, as the argument of PARAM, and both tests read it back through
    // that source's PARAM column.
    qryCliente->SQL_IB = {
        QStringLiteral("SELECT"),
        QStringLiteral("   CDCLIENTE,"),
        QStringLiteral("   NMRAZSOCCLIE"),
        QStringLiteral("FROM"),
        QStringLiteral("   CLIENTE, PARAM(:P_CDCLIENTE) P_CDCLIENTE"),
        QStringLiteral("WHERE"),
        QStringLiteral("   ("),
        QStringLiteral("     CDCLIENTE = NVLSTR(P_CDCLIENTE.PARAM, CDCLIENTE) OR"),
        QStringLiteral("     INSTR(P_CDCLIENTE.PARAM, CDCLIENTE) <> 0"),
        QStringLiteral("   )"),
        QStringLiteral(" "),
        QStringLiteral(" "),
    };
    qryCliente->AddParam(QStringLiteral("P_CDCLIENTE"));
    qryClienteCDCLIENTE = new TADOIBStringField(qryCliente->Query(), QStringLiteral("CDCLIENTE"), 21, QStringLiteral("Código"));
    qryClienteCDCLIENTE->setObjectName(QStringLiteral("qryClienteCDCLIENTE"));
    qryClienteNMRAZSOCCLIE = new TADOIBStringField(qryCliente->Query(), QStringLiteral("NMRAZSOCCLIE"), 50, QStringLiteral("Nome"));
    qryClienteNMRAZSOCCLIE->setObjectName(QStringLiteral("qryClienteNMRAZSOCCLIE"));
    dtsCliente = new TDataSource(this);
    dtsCliente->setObjectName(QStringLiteral("dtsCliente"));
    dtsCliente->SetDataSet(qryCliente->Query());
    qryCliente->DataSource = dtsCliente;

    cdsConsumidor = new TClientDataSet(this);
    cdsConsumidor->setObjectName(QStringLiteral("cdsConsumidor"));
    // The columns' types and sizes are the contract's.
    const Contract::Method& consumers = DeliveryContract::getConsumidor;
    const Contract::Column& marked = Contract::column(consumers, "IDMARCADO");
    cdsConsumidorIDMARCADO = new TField(cdsConsumidor, QStringLiteral("IDMARCADO"), marked.type, marked.size);
    cdsConsumidorIDMARCADO->setObjectName(QStringLiteral("cdsConsumidorIDMARCADO"));
    cdsConsumidorCHAVE = new TADOIBStringField(cdsConsumidor, QStringLiteral("CHAVE"), Contract::column(consumers, "CHAVE").size);
    cdsConsumidorCHAVE->setObjectName(QStringLiteral("cdsConsumidorCHAVE"));
    // The picker builds its list from this key, so the field has to exist although its column is
    // hidden.
    cdsConsumidorCHAVE->Visible = false;
    cdsConsumidorNMRAZSOCCLIE = new TADOIBStringField(cdsConsumidor, QStringLiteral("NMRAZSOCCLIE"), Contract::column(consumers, "NMRAZSOCCLIE").size, QStringLiteral("Cliente"));
    cdsConsumidorNMRAZSOCCLIE->setObjectName(QStringLiteral("cdsConsumidorNMRAZSOCCLIE"));
    cdsConsumidorCDCONSUMIDOR = new TADOIBStringField(cdsConsumidor, QStringLiteral("CDCONSUMIDOR"), Contract::column(consumers, "CDCONSUMIDOR").size, QStringLiteral("Código"));
    cdsConsumidorCDCONSUMIDOR->setObjectName(QStringLiteral("cdsConsumidorCDCONSUMIDOR"));
    cdsConsumidorNMCONSUMIDOR = new TADOIBStringField(cdsConsumidor, QStringLiteral("NMCONSUMIDOR"), Contract::column(consumers, "NMCONSUMIDOR").size, QStringLiteral("Nome"));
    cdsConsumidorNMCONSUMIDOR->setObjectName(QStringLiteral("cdsConsumidorNMCONSUMIDOR"));
    dtsConsumidor = new TDataSource(this);
    dtsConsumidor->setObjectName(QStringLiteral("dtsConsumidor"));
    dtsConsumidor->SetDataSet(cdsConsumidor);
}

// The results of the four checks are not looked at here, so a check can stop the confirm only by
// throwing. They run first, before any part of the filter is put together.
void TfrmFiltConsDelivery::sbtConfirmaClick(QObject*)
{
    vd_Cliente();
    vd_Consumidor();
    vd_Situacao();
    vd_Periodo();

    const bool clientList = rbtClieLista->isChecked();
    const bool consumerList = rbtConsLista->isChecked();
    DeliveryService::TOrderFilter filter;
    filter.situations = SituationSet();
    // Of each list and its flag only one is filled. With the list button checked the list goes out
    // and the flag is empty; otherwise the flag is "T" and the list is blanked, so that a choice
    // still held in stCliente or stConsumidor does not narrow the load.
    filter.clients = clientList ? stCliente : QString();
    filter.allClients = clientList ? QString() : QStringLiteral("T");
    filter.consumers = consumerList ? stConsumidor : QString();
    filter.allConsumers = consumerList ? QString() : QStringLiteral("T");
    filter.from = dtpInicial->Date();
    filter.to = dtpFinal->Date();
    // If the load throws, the two calls after it do not run, so the dialog is not closed here and
    // the user can change the filter and try again.
    m_screen->LoadFilteredOrders(filter);
    SituacaoFiltro(true);
    Close();
}

void TfrmFiltConsDelivery::btpClienteClick(QObject*)
{
    // Reopened at each click to read the clients anew, with the parameter cleared so that clients
    // outside the present list are offered too.
    qryCliente->Close();
    qryCliente->ParamByName(QStringLiteral("P_CDCLIENTE")).Clear();
    qryCliente->Open();
    const QString title = msgPadrao->Msg(QStringLiteral("Cliente")) + QLatin1Char('|') + msgPadrao->Msg(QStringLiteral("Cliente_NC"));
    // The picker writes the new choice back into stCliente, so the consumers can be matched
    // against it only after this call.
    PesquisaLista(dtsCliente, QStringLiteral("CDCLIENTE"), title, false, stCliente);
    keepConsumersOfListedClients();
    ShowChosenCounts();
}

void TfrmFiltConsDelivery::keepConsumersOfListedClients()
{
    // A consumer whose client left the list can never match an order of the listed clients: kept,
    // it would narrow the list to nothing without a word.
    const TKeptConsumers kept = ConsumersOfListedClients(stConsumidor, stCliente);
    // With nothing dropped, the count left by an earlier pick stays. Otherwise it is replaced, not
    // added to: two consumers dropped now and one at the next pick leave 1.
    if (kept.dropped == 0)
        return;
    stConsumidor = kept.list;
    m_consumersDropped = kept.dropped;
}

void TfrmFiltConsDelivery::btpConsumidorClick(QObject*)
{
    const bool clientList = rbtClieLista->isChecked();
    // The consumers offered are those of the clients listed: with none listed yet there is
    // nothing to offer, and the user is sent to the clients first.
    if (clientList && EmptyString(stCliente)) {
        btpCliente->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Consumidor_SC")), true);
    }
    // Without the client list button the list is blanked and "T" is sent, so clients still held
    // from before do not limit the consumers offered.
    const QString clients = clientList ? stCliente : QString();
    const QString allClients = clientList ? QStringLiteral("N") : QStringLiteral("T");
    // The lambda captures the two local strings by reference, so it must not be kept beyond this
    // method.
    DeliveryService::Call(
        m_screen->DeliveryConnection(), QLatin1String(DeliveryService::getConsumidor),
        [&] { return QStringList{clients, allClients}; }, cdsConsumidor);
    const QString title = msgPadrao->Msg(QStringLiteral("Consumidor")) + QLatin1Char('|')
        + msgPadrao->Msg(QStringLiteral("Consumidor_NC"));
    // Kept to tell a new choice from a cancelled or unchanged one, which leaves the count of
    // dropped consumers standing.
    const QString before = stConsumidor;
    PesquisaLista(dtsConsumidor, QStringLiteral("CHAVE"), title, false, stConsumidor);
    if (stConsumidor != before)
        m_consumersDropped = 0; // a new choice: nothing left out of it
    ShowChosenCounts();
}

// Adds five values to what the base saves. btfLoadOpcClick reads them back by the same names, so
// the two methods must change together.
void TfrmFiltConsDelivery::btfSaveOpcClick(QObject* sender)
{
    TfrmFiltroPadrao::btfSaveOpcClick(sender);
    Opcoes.SetValues(QStringLiteral("stCliente"), stCliente);
    Opcoes.SetValues(QStringLiteral("stConsumidor"), stConsumidor);
    // A quick choice is kept as such, so that "Hoje" saved today still means today tomorrow;
    // other days are kept as they are.
    const QDate from = dtpInicial->Date(), to = dtpFinal->Date();
    QString choice;
    for (const auto& [name, kind] : periodChoiceNames()) {
        if (from.isValid() && PeriodOf(kind, QDate::currentDate()) == qMakePair(from, to))
            choice = name;
    }
    Opcoes.SetValues(QStringLiteral("Periodo"), choice);
    // Either the name or the days are saved and the other is blanked, so nothing from an earlier
    // save lingers beside it. An invalid date gives an empty text, so a dialog without a period
    // saves three empty values.
    Opcoes.SetValues(QStringLiteral("dtInicial"), choice.isEmpty() ? from.toString(Qt::ISODate) : QString());
    Opcoes.SetValues(QStringLiteral("dtFinal"), choice.isEmpty() ? to.toString(Qt::ISODate) : QString());
}

void TfrmFiltConsDelivery::btfLoadOpcClick(QObject* sender)
{
    // Checked before the base applies anything, so that a refused load leaves the dialog whole.
    vd_OpcoesSalvas();
    TfrmFiltroPadrao::btfLoadOpcClick(sender);
    stCliente = Opcoes.Values(QStringLiteral("stCliente"));
    stConsumidor = Opcoes.Values(QStringLiteral("stConsumidor"));
    m_consumersDropped = 0;
    ShowChosenCounts();
    const QString choice = Opcoes.Values(QStringLiteral("Periodo"));
    // A known name is worked out afresh from today's date and ends the load. An empty or unknown
    // one falls through to the saved days, where an empty text parses to an invalid date and so
    // clears its edit.
    for (const auto& [name, kind] : periodChoiceNames()) {
        if (choice == name) {
            ChoosePeriod(kind);
            return;
        }
    }
    dtpInicial->SetDate(QDate::fromString(Opcoes.Values(QStringLiteral("dtInicial")), Qt::ISODate));
    dtpFinal->SetDate(QDate::fromString(Opcoes.Values(QStringLiteral("dtFinal")), Qt::ISODate));
}
