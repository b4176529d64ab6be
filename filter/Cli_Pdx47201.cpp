// The filter dialog: its controls, the state kept between openings, and the validations.

#include "Cli_Pdx47201.h"

#include "runtime/Application.h"
#include "controls/BtnPesquisa.h"
#include "controls/ButtonFlat.h"
#include "services/Consiste.h"
#include "controls/DateEdit.h"
#include "runtime/HandlerBoundary.h"
#include "services/Mrv_msg.h"
#include "wire/ListText.h"
#include "platform/FormFont.h"
#include "OrderListLoader.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>

TfrmFiltConsDelivery* frmFiltConsDelivery = nullptr;
QString stCliente;
QString stConsumidor;
// Until a filter is confirmed, the state an opening comes back to is the defaults: all clients,
// all consumers, every situation. Starting with nothing ticked, a dialog closed unconfirmed at its
// first opening would reopen on a state that cannot even be confirmed.
TSituacao Situacao{.boPendente = true, .boCancelado = true, .boConcluido = true, .dtInicial = {}, .dtFinal = {}};
// The module starts as after a branch's load: the first opening shows the defaults.
bool boFiltro = true;

void CriaFiltConsPedVenda(TOrderListLoader& screen)
{
    if (!frmFiltConsDelivery) {
        QWidget* owner = TApplication::instance() ? TApplication::instance()->MainForm() : nullptr;
        frmFiltConsDelivery = new TfrmFiltConsDelivery(owner);
        // The dialog goes with its owner; the reference must not outlive it.
        QObject::connect(frmFiltConsDelivery, &QObject::destroyed, [] { frmFiltConsDelivery = nullptr; });
        frmFiltConsDelivery->Create();
    }
    frmFiltConsDelivery->ShowModalFor(screen);
}

void TfrmFiltConsDelivery::ShowModalFor(TOrderListLoader& screen)
{
    // The screen may close and another open before the next opening: it is only held for this one.
    m_screen = &screen;
    const QPointer<TfrmFiltConsDelivery> self(this);
    const auto forget = qScopeGuard([&] {
        if (self)
            m_screen = nullptr;
    });
    ShowModal();
}

namespace {

QFont groupFont()
{
    return Platform::formFont(11, true);
}

// Returns the pointer it was given, with its own type, so that a control is created, named, placed
// and stored in its member in one expression. Positions are relative to the parent widget.
template <typename W>
W* placed(W* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TfrmFiltConsDelivery::TfrmFiltConsDelivery(QWidget* parent)
    : TfrmFiltroPadrao(parent)
{
    setObjectName(QStringLiteral("frmFiltConsDelivery"));
    SetCaption(QStringLiteral("Filtro da Consulta Delivery"));
    // Taller than the three groups alone: the period lies under them.
    SetDesignBounds(337, 244, 362, 176);
    SetClientLayout(362, 176, 307);
    HelpContext = 13047201;
    lblCodTela->setText(QStringLiteral("Pdx47201"));

    msgPadrao->Messages = {
        QStringLiteral("Situacao_NI|Situação deve ser informada."),
        QStringLiteral("Cliente|Cliente"),
        QStringLiteral("Cliente_NI|Cliente deve ser informado."),
        QStringLiteral("Cliente_NC|Não há cliente cadastrado."),
        QStringLiteral("Consumidor|Consumidor"),
        QStringLiteral("Consumidor_NI|Consumidor deve ser informado."),
        QStringLiteral("Consumidor_NC|Não há consumidor cadastrado."),
        QStringLiteral("Consumidor_SC|Escolha primeiro os clientes: os consumidores listados são os dos clientes escolhidos."),
        QStringLiteral("Opcoes_CL|As opções salvas não foram carregadas: a lista de clientes guardada nelas está danificada. "
                       "Escolha os clientes e salve as opções de novo."),
        QStringLiteral("Opcoes_CO|As opções salvas não foram carregadas: a lista de consumidores guardada nelas está danificada. "
                       "Escolha os consumidores e salve as opções de novo."),
        QStringLiteral("Periodo_DI|Data inicial inválida: informe o dia como dd/mm/aaaa."),
        QStringLiteral("Periodo_DF|Data final inválida: informe o dia como dd/mm/aaaa."),
        QStringLiteral("Periodo_IF|A data inicial é posterior à data final."),
    };
    createControls();
    createPeriod();
    fitGroupsToFont();
    createQueries();
    nameForScreenReaders();
    sbtConfirma->OnClick = [this](QObject* sender) { sbtConfirmaClick(sender); };
}

TfrmFiltConsDelivery::~TfrmFiltConsDelivery() = default;

void TfrmFiltConsDelivery::fitGroupsToFont()
{
    // The groups were drawn for a narrower font: the desktop's may need a few pixels more, so
    // that "Concluído" and the count under a list keep clear of their frames.
    int situations = grbSituacao->width();
    for (QCheckBox* box : {chbConcluido, chbPendente, chbCancelado}) {
        box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
        situations = std::max(situations, box->x() + box->width() + 8);
    }
    const int wider = situations - grbSituacao->width();
    int taller = 0;
    for (QLabel* count : {lblQtCliente, lblQtConsumidor}) {
        count->resize(count->width(), std::max(count->height(), count->sizeHint().height()));
        taller = std::max(taller, count->y() + count->height() + 6 - count->parentWidget()->height());
    }
    if (wider <= 0 && taller <= 0)
        return;
    for (QGroupBox* group : {gbcCliente, gbcConsumidor, grbSituacao})
        group->resize(group->width(), group->height() + taller);
    grbSituacao->resize(situations, grbSituacao->height());
    grbPeriodo->setGeometry(grbPeriodo->x(), grbPeriodo->y() + taller, grbPeriodo->width() + wider, grbPeriodo->height());
    const QSize designed = size();
    SetDesignBounds(337, 244, designed.width() + wider, designed.height() + taller);
    SetClientLayout(designed.width() + wider, designed.height() + taller, grbFiltroPadrao->width() + wider);
}

// The starting choices are made before the radio buttons are connected at the end, so no handler
// runs while the controls are still being built.
void TfrmFiltConsDelivery::createControls()
{
    gbcCliente = placed(new QGroupBox(QStringLiteral(" Cliente "), grbFiltroPadrao), "gbcCliente", 7, 9, 96, 81);
    rbtClieTodos = placed(new QRadioButton(QStringLiteral("Todos"), gbcCliente), "rbtClieTodos", 8, 17, 86, 17);
    rbtClieLista = placed(new QRadioButton(QStringLiteral("Lista"), gbcCliente), "rbtClieLista", 8, 49, 86, 17);
    btpCliente = placed(new TBtnPesquisa(gbcCliente), "btpCliente", 67, 48, 21, 21);
    gbcConsumidor = placed(new QGroupBox(QStringLiteral(" Consumidor "), grbFiltroPadrao), "gbcConsumidor", 107, 9, 96, 81);
    rbtConsTodos = placed(new QRadioButton(QStringLiteral("Todos"), gbcConsumidor), "rbtConsTodos", 8, 17, 86, 17);
    rbtConsLista = placed(new QRadioButton(QStringLiteral("Lista"), gbcConsumidor), "rbtConsLista", 8, 49, 86, 17);
    btpConsumidor = placed(new TBtnPesquisa(gbcConsumidor), "btpConsumidor", 67, 48, 21, 21);
    // The count fits exactly under "Lista": that button ends at 49 + 17 = 66, where the label
    // starts, and the label ends at 66 + 13 = 79, inside the group's height of 81.
    lblQtCliente = placed(new QLabel(gbcCliente), "lblQtCliente", 8, 66, 84, 13);
    lblQtConsumidor = placed(new QLabel(gbcConsumidor), "lblQtConsumidor", 8, 66, 84, 13);
    grbSituacao = placed(new QGroupBox(QStringLiteral(" Situação "), grbFiltroPadrao), "grbSituacao", 206, 9, 94, 81);
    chbConcluido = placed(new QCheckBox(QStringLiteral("Concluído"), grbSituacao), "chbConcluido", 6, 14, 84, 17);
    chbPendente = placed(new QCheckBox(QStringLiteral("Pendente"), grbSituacao), "chbPendente", 6, 36, 84, 17);
    chbCancelado = placed(new QCheckBox(QStringLiteral("Cancelado"), grbSituacao), "chbCancelado", 6, 58, 84, 17);

    // The list needs its type spelled out, because group boxes and radio buttons have different
    // pointer types and none could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{gbcCliente, rbtClieTodos, rbtClieLista, gbcConsumidor,
                                                      rbtConsTodos, rbtConsLista, grbSituacao})
        w->setFont(groupFont());
    for (QLabel* count : {lblQtCliente, lblQtConsumidor}) {
        QFont plain = groupFont();
        plain.setBold(false);
        count->setFont(plain);
    }
    for (QCheckBox* box : {chbConcluido, chbPendente, chbCancelado}) {
        box->setFont(groupFont());
        box->setChecked(true);
    }
    rbtClieTodos->setChecked(true);
    rbtConsTodos->setChecked(true);

    // In the dialog the look-up buttons are reached with Tab too; Enter or Space opens them.
    btpCliente->setFocusPolicy(Qt::TabFocus);
    btpConsumidor->setFocusPolicy(Qt::TabFocus);
    // Access keys, one letter each; the command column takes S and R (Enter confirms, Esc
    // closes, F1 helps, F2 opens the picker of the group in focus).
    rbtClieTodos->setText(QStringLiteral("&Todos"));
    rbtClieLista->setText(QStringLiteral("&Lista"));
    rbtConsTodos->setText(QStringLiteral("T&odos"));
    rbtConsLista->setText(QStringLiteral("L&ista"));
    chbConcluido->setText(QStringLiteral("&Concluído"));
    chbPendente->setText(QStringLiteral("&Pendente"));
    // C already belongs to "Concluído", hence the A. A new control must avoid T, L, O, I, C, P and
    // A besides the two letters of the command column.
    chbCancelado->setText(QStringLiteral("C&ancelado"));
    btpCliente->setToolTip(QStringLiteral("Pesquisar"));
    btpCliente->Associate = rbtClieLista;
    btpCliente->setEnabled(false);
    btpCliente->OnClick = [this](QObject* sender) { btpClienteClick(sender); };
    btpConsumidor->setToolTip(QStringLiteral("Pesquisar"));
    btpConsumidor->Associate = rbtConsLista;
    btpConsumidor->setEnabled(false);
    btpConsumidor->OnClick = [this](QObject* sender) { btpConsumidorClick(sender); };

    setTabOrder(gbcCliente, gbcConsumidor);
    setTabOrder(gbcConsumidor, grbSituacao);
    setTabOrder(rbtClieTodos, rbtClieLista);
    setTabOrder(rbtConsTodos, rbtConsLista);
    setTabOrder(chbConcluido, chbPendente);
    setTabOrder(chbPendente, chbCancelado);

    // A radio button that becomes chosen, by the user or by code, runs its handler.
    const auto whenChosen = [this](QRadioButton* button, void (TfrmFiltConsDelivery::*handler)(QObject*)) {
        // A change of choice toggles two buttons, one off and one on; the test of chosen lets the
        // newly chosen one alone run its handler. Button and handler are captured by value because
        // the connection outlives this function.
        connect(button, &QRadioButton::toggled, this, [this, button, handler](bool chosen) {
            if (chosen)
                Fw::runHandler([&] { (this->*handler)(button); });
        });
    };
    whenChosen(rbtClieTodos, &TfrmFiltConsDelivery::rbtClieTodosClick);
    whenChosen(rbtClieLista, &TfrmFiltConsDelivery::rbtClieListaClick);
    whenChosen(rbtConsTodos, &TfrmFiltConsDelivery::rbtConsTodosClick);
    whenChosen(rbtConsLista, &TfrmFiltConsDelivery::rbtConsListaClick);
}

void TfrmFiltConsDelivery::FormCreate(QObject* sender)
{
    TfrmFiltroPadrao::FormCreate(sender);
}

// Hiding keeps the object and its controls for the next opening.
void TfrmFiltConsDelivery::FormClose(QObject*, TCloseAction& action)
{
    action = TCloseAction::caHide;
}

// The saved state goes back first, which drops ticks and dates left by an opening that was not
// confirmed. A reset asked for through boFiltro must come after it, or the restored state would
// overwrite the defaults. The counts come last because SituacaoFiltro does not refresh them.
void TfrmFiltConsDelivery::FormActivate(QObject*)
{
    repaint();
    SituacaoFiltro(false);
    if (boFiltro)
        ResetToDefaults();
    ShowChosenCounts();
}

void TfrmFiltConsDelivery::ShowChosenCounts()
{
    const auto chosen = [](const QString& list) {
        const qsizetype count = list.isEmpty() ? 0 : Wire::parseListText(list).value_or(QStringList{list}).size();
        return count == 0 ? QString() : count == 1 ? QStringLiteral("1 escolhido") : QStringLiteral("%1 escolhidos").arg(count);
    };
    lblQtCliente->setText(chosen(stCliente));
    QString consumers = chosen(stConsumidor);
    QString why;
    // Consumers left out with their clients are told where the user reads the consumer count;
    // the line has room for that news alone, the whole sentence and what stayed are in its tooltip.
    if (m_consumersDropped > 0) {
        why = (m_consumersDropped == 1
                   ? QStringLiteral("1 consumidor retirado da lista: o cliente dele saiu da lista de clientes.")
                   : QStringLiteral("%1 consumidores retirados da lista: os clientes deles saíram da lista de clientes.")
                         .arg(m_consumersDropped))
            + QLatin1Char(' ')
            + (consumers.isEmpty() ? QStringLiteral("Nenhum consumidor ficou escolhido.") : QStringLiteral("Ficaram: %1.").arg(consumers));
        consumers = m_consumersDropped == 1 ? QStringLiteral("1 retirado") : QStringLiteral("%1 retirados").arg(m_consumersDropped);
    }
    lblQtConsumidor->setText(consumers);
    lblQtConsumidor->setToolTip(why);
}

// The two directions must cover the same fields: one that is saved but not restored would keep its
// unconfirmed value at the next opening.
void TfrmFiltConsDelivery::SituacaoFiltro(bool save)
{
    if (save) {
        Situacao.boClieLista = btpCliente->isEnabled();
        Situacao.boConsLista = btpConsumidor->isEnabled();
        Situacao.boPendente = chbPendente->isChecked();
        Situacao.boCancelado = chbCancelado->isChecked();
        Situacao.boConcluido = chbConcluido->isChecked();
        Situacao.dtInicial = dtpInicial->Date();
        Situacao.dtFinal = dtpFinal->Date();
        return;
    }
    btpCliente->setEnabled(Situacao.boClieLista);
    rbtClieLista->setChecked(Situacao.boClieLista);
    rbtClieTodos->setChecked(!Situacao.boClieLista);
    btpConsumidor->setEnabled(Situacao.boConsLista);
    rbtConsLista->setChecked(Situacao.boConsLista);
    rbtConsTodos->setChecked(!Situacao.boConsLista);
    chbPendente->setChecked(Situacao.boPendente);
    chbCancelado->setChecked(Situacao.boCancelado);
    chbConcluido->setChecked(Situacao.boConcluido);
    dtpInicial->SetDate(Situacao.dtInicial);
    dtpFinal->SetDate(Situacao.dtFinal);
}

void TfrmFiltConsDelivery::ResetToDefaults()
{
    stCliente.clear();
    stConsumidor.clear();
    m_consumersDropped = 0;
    btpCliente->setEnabled(false);
    rbtClieLista->setChecked(false);
    rbtClieTodos->setChecked(true);
    btpConsumidor->setEnabled(false);
    rbtConsLista->setChecked(false);
    rbtConsTodos->setChecked(true);
    chbConcluido->setChecked(true);
    chbPendente->setChecked(true);
    chbCancelado->setChecked(true);
    ChoosePeriod(TPeriodChoice::None);
    boFiltro = false;
    // The screen shows the branch's whole list now: that is what a later opening comes back
    // to, even if this one is closed unconfirmed. Kept as it was, the last confirm's "Lista"
    // would come back without its list, refused at confirm until the user picked again.
    SituacaoFiltro(true);
    ShowChosenCounts();
}

// Reads the radio button instead of assuming it is chosen, so a direct call gives the right result
// too. The enabled state set here is what SituacaoFiltro later saves as boClieLista.
void TfrmFiltConsDelivery::rbtClieListaClick(QObject*)
{
    btpCliente->setEnabled(rbtClieLista->isChecked());
}

void TfrmFiltConsDelivery::rbtClieTodosClick(QObject*)
{
    btpCliente->setEnabled(!rbtClieTodos->isChecked());
}

void TfrmFiltConsDelivery::rbtConsListaClick(QObject*)
{
    btpConsumidor->setEnabled(rbtConsLista->isChecked());
}

void TfrmFiltConsDelivery::rbtConsTodosClick(QObject*)
{
    btpConsumidor->setEnabled(!rbtConsTodos->isChecked());
}

void TfrmFiltConsDelivery::vd_Cliente()
{
    if (rbtClieLista->isChecked() && EmptyString(stCliente)) {
        rbtClieLista->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Cliente_NI")), true);
    }
}

void TfrmFiltConsDelivery::vd_Consumidor()
{
    if (rbtConsLista->isChecked() && EmptyString(stConsumidor)) {
        rbtConsLista->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Consumidor_NI")), true);
    }
}

// One ticked box is enough. With none, SituationSet would return an empty set.
void TfrmFiltConsDelivery::vd_Situacao()
{
    if (!chbPendente->isChecked() && !chbConcluido->isChecked() && !chbCancelado->isChecked()) {
        chbCancelado->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Situacao_NI")), true);
    }
}

void TfrmFiltConsDelivery::vd_OpcoesSalvas()
{
    // The pickers always make lists that read back; one that does not would show a count of
    // one and reach the server as a refused query.
    if (!Wire::parseListText(Opcoes.Values(QStringLiteral("stCliente"))))
        MensErro(msgPadrao->Msg(QStringLiteral("Opcoes_CL")), true);
    if (!Wire::parseListText(Opcoes.Values(QStringLiteral("stConsumidor"))))
        MensErro(msgPadrao->Msg(QStringLiteral("Opcoes_CO")), true);
}

// Both days are checked on their own before they are compared, so the comparison is meant for
// readable dates.
void TfrmFiltConsDelivery::vd_Periodo()
{
    if (!dtpInicial->IsValid()) {
        dtpInicial->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Periodo_DI")), true);
    }
    if (!dtpFinal->IsValid()) {
        dtpFinal->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Periodo_DF")), true);
    }
    // An open end has nothing to compare with and skips this test. Equal days pass, since both
    // ends are inclusive: the same day in both fields is a period of one day.
    if (!dtpInicial->IsEmpty() && !dtpFinal->IsEmpty() && dtpInicial->Date() > dtpFinal->Date()) {
        dtpInicial->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Periodo_IF")), true);
    }
}

// All three boxes give "PFC", "Pendente" with "Cancelado" gives "PC", and none gives an empty
// text. "Concluído" is written as F, not C, which belongs to "Cancelado". The order does not
// depend on the order of ticking.
QString TfrmFiltConsDelivery::SituationSet() const
{
    QString set;
    if (chbPendente->isChecked())
        set += QLatin1Char('P');
    if (chbConcluido->isChecked())
        set += QLatin1Char('F');
    if (chbCancelado->isChecked())
        set += QLatin1Char('C');
    return set;
}
