// Pages, detail loading and commands: which page shows what, the detail fetches for the visible
// page only, and the state of menus and commands after every change of page, row or state.

#include "Cli_Pdx47200.h"

#include "controls/ButtonFlat.h"
#include "grid/Canvas.h"
#include "Cli_Pdx47201.h"
#include "ClientDataSet.h"
#include "DataSource.h"
#include "controls/DBControls.h"
#include "grid/DBGrid.h"
#include "DeliveryService.h"
#include "Errors.h"
#include "grid/DBSummary.h"
#include "services/Mrv_msg.h"
#include "Field.h"
#include "runtime/HandlerBoundary.h"
#include "controls/MaskEdit.h"
#include "controls/Newmenus.h"
#include "OrderListLoader.h"
#include "controls/Pagecontrol98.h"
#include "forms/Panel.h"
#include "services/Procurar.h"

#include <QDate>
#include <QMenu>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace {

/// A detail page: a panel with a lowered inner bevel and a 2-pixel border, holding a
/// borderless scroll box that holds the grid.
TDBGrid* detailPage(TTabSheet* sheet, TPanel*& panel, QScrollArea*& scroll, const QString& suffix)
{
    auto* pageLayout = new QVBoxLayout(sheet);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    panel = new TPanel(sheet);
    panel->setObjectName(QStringLiteral("pan") + suffix);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    pageLayout->addWidget(panel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("scb") + suffix);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from the tabs straight into the grid
    scroll->setWidgetResizable(true);
    auto* grid = new TDBGrid;
    grid->setObjectName(QStringLiteral("dbg") + suffix);
    scroll->setWidget(grid);
    panelLayout->addWidget(scroll);
    return grid;
}

} // namespace

void TfrmConsDelivery::createPages()
{
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    pgcPadrao->setTabText(pgcPadrao->indexOf(tshPadrao), QStringLiteral("Pedido de Venda"));
    tshPadrao->TabVisible = true;
    tshItens = new TTabSheet(pgcPadrao, QStringLiteral("Itens do Pedido"));
    tshItens->setObjectName(QStringLiteral("tshItens"));
    tshItens->ImageIndex = 1;
    dbgItens = detailPage(tshItens, panItens, scbItens, QStringLiteral("Itens"));
    tshItens->SetTabEnabled(false);
    tshReceb = new TTabSheet(pgcPadrao, QStringLiteral("Recebimentos"));
    tshReceb->setObjectName(QStringLiteral("tshReceb"));
    tshReceb->ImageIndex = 2;
    dbgReceb = detailPage(tshReceb, panReceb, scbReceb, QStringLiteral("Receb"));
    tshReceb->SetTabEnabled(false);
    pgcPadrao->OnChange = [this](QObject* sender) { pgcPadraoChange(sender); };

    // The branch panel comes before the page control in the tab order.
    setTabOrder(medCdFilial, pgcPadrao);

    dbtNome->SetDataField(dtsPadrao, QStringLiteral("NMRAZSOCCLIE"));
    dbnPadrao->Hints.clear();
}

void TfrmConsDelivery::createMenus()
{
    const auto pageItem = [this](const char* name, const QString& caption) {
        auto* item = new TMenuItem(QLatin1String(name), caption, this);
        item->setCheckable(true);
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(item);
        return item;
    };
    mnuPedidodeVenda = pageItem("mnuPedidodeVenda", QStringLiteral("&Pedido de Venda"));
    mnuPedidodeVenda->setChecked(true);
    mnuItensdoPedido = pageItem("mnuItensdoPedido", QStringLiteral("I&tens do Pedido"));
    mnuRecebimentos = pageItem("mnuRecebimentos", QStringLiteral("&Recebimentos"));
    N1 = new TMenuItem(QStringLiteral("N1"), QStringLiteral("-"), this);
    QAction* firstBaseItem = mnuOperacao->actions().value(0);
    mnuOperacao->insertActions(firstBaseItem, {mnuPedidodeVenda, mnuItensdoPedido, mnuRecebimentos, N1});
    mnuPedidodeVenda->OnClick = [this](QObject* sender) { mnuPedidodeVendaClick(sender); };
    mnuItensdoPedido->OnClick = [this](QObject* sender) { mnuItensdoPedidoClick(sender); };
    mnuRecebimentos->OnClick = [this](QObject* sender) { mnuRecebimentosClick(sender); };

    N2 = new TMenuItem(QStringLiteral("N2"), QStringLiteral("-"), this);
    mnuFiltro = new TMenuItem(QStringLiteral("mnuFiltro"), QStringLiteral("&Filtrar"), this);
    mnuFiltro->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L)); // 16460 on the platform
    mnuFiltro->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    mnuFiltro->OnClick = [this](QObject* sender) { mnuFiltroClick(sender); };
    addAction(mnuFiltro);
    mnuManutencao->addAction(N2);
    mnuManutencao->addAction(mnuFiltro);
    for (TMenuItem* item : {mnuIncluir, mnuAlterar, mnuExcluir, mnuCancelar, mnuConfirmar})
        item->setEnabled(false);

    sbtFiltro = new TButtonFlat(panMenu, QStringLiteral("Filtrar"));
    sbtFiltro->setObjectName(QStringLiteral("sbtFiltro"));
    sbtFiltro->setText(QStringLiteral("Filtrar"));
    sbtFiltro->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    sbtFiltro->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sbtFiltro->setGeometry(181, 4, 25, 25);
    sbtFiltro->setEnabled(false);
    sbtFiltro->OnClick = [this](QObject* sender) { sbtFiltroClick(sender); };
    sbtImprimir->move(215, sbtImprimir->y());
    sbtImprimir->setEnabled(false);
    mnuImprimir->setEnabled(false);
    sbtAjuda->move(251, sbtAjuda->y());
    sbtFechar->move(287, sbtFechar->y());
    mnuFiltro->setEnabled(false);
    // The visible page's grid can be saved for a spreadsheet.
    SwitchOnExport(112);
    // Each user finds the screen and its columns as they left them.
    SwitchOnLayoutMemory();
}

TDataSet* TfrmConsDelivery::visibleDataSet() const
{
    TTabSheet* page = pgcPadrao->ActivePage();
    if (page == tshItens)
        return cdsItens;
    if (page == tshReceb)
        return cdsReceb;
    return cdsDelivery;
}

QString TfrmConsDelivery::ExportFileName() const
{
    TTabSheet* page = pgcPadrao->ActivePage();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString branch = SelectedBranchCode();
    if (page == tshItens || page == tshReceb) {
        const QString what = page == tshItens ? QStringLiteral("Itens") : QStringLiteral("Recebimentos");
        return QStringList{what, branch, cdsDeliveryNRSEQVENDAPV->AsString(), today}.join(QLatin1Char(' '));
    }
    return QStringList{QStringLiteral("Pedidos"), branch, today}.join(QLatin1Char(' '));
}

TDBGrid* TfrmConsDelivery::visibleGrid() const
{
    TTabSheet* page = pgcPadrao->ActivePage();
    if (page == tshItens)
        return dbgItens;
    if (page == tshReceb)
        return dbgReceb;
    return dbgPadrao;
}

void TfrmConsDelivery::dtsPadraoStateChange(QObject*)
{
    sbtFiltro->setEnabled(cdsDelivery->State() == TDataSetState::dsBrowse);
    mnuFiltro->setEnabled(sbtFiltro->isEnabled());
    TDataSet* dataSet = visibleDataSet();
    const bool hasRecords = dataSet->State() == TDataSetState::dsBrowse && !dataSet->IsEmpty();
    const QList<TButtonFlat*> buttons = RecordCommandButtons();
    const QList<TMenuItem*> twins = RecordCommandMenuItems();
    for (TButtonFlat* button : buttons)
        button->setEnabled(hasRecords);
    for (int i = 0; i < twins.size(); ++i)
        twins[i]->setEnabled(buttons[i]->isEnabled());
}

bool TfrmConsDelivery::currentOrderKnown() const
{
    return cdsDelivery->Active() && !cdsDelivery->IsEmpty() && !SelectedBranchCode().isEmpty()
        && !cdsDeliveryNRSEQVENDAPV->AsString().isEmpty();
}

// Without an order there is nothing to ask the server for: the page stays empty and no call
// goes out with a blank branch or order number.
void TfrmConsDelivery::fetchDetail(const char* method, TClientDataSet* details)
{
    if (!currentOrderKnown()) {
        details->Close();
    } else {
        try {
            DeliveryService::Call(
                netDelivery, QLatin1String(method),
                [this] { return QStringList{SelectedBranchCode(), cdsDeliveryNRSEQVENDAPV->AsString()}; }, details);
        } catch (const ECancelled&) {
            // Given up by the user: as a failure, but said on the page's own line, not in a box.
            details->Close();
            dtsPadraoStateChange(dtsPadrao);
            (details == cdsItens ? dbsItens : dbsReceb)->ShowNote(msgResumo->Msg(QStringLiteral("CONSULTA_CANCELADA")));
            throw;
        } catch (...) {
            // What the page holds belongs to the order before: a failed fetch leaves it empty,
            // as without an order, so that neither the grid nor the export shows those rows
            // under this one.
            details->Close();
            dtsPadraoStateChange(dtsPadrao);
            throw;
        }
    }
    // Procurar and Copiar registro follow the rows now shown, not those before the fetch.
    dtsPadraoStateChange(dtsPadrao);
}

void TfrmConsDelivery::fetchVisibleDetail()
{
    const auto editing = [](TDataSet* dataSet) {
        return dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert;
    };
    TTabSheet* page = pgcPadrao->ActivePage();
    if (page == tshItens && !editing(cdsItens))
        fetchDetail(DeliveryService::getItens, cdsItens);
    else if (page == tshReceb && !editing(cdsReceb))
        fetchDetail(DeliveryService::getReceb, cdsReceb);
}

void TfrmConsDelivery::followCurrentOrder()
{
    // What moved the row or the page (a load, the filter's confirm, a search, the timer) goes
    // on to its end whatever the details do: a failed fetch is reported here, on its own, and
    // does not leave that action half done.
    std::exception_ptr failure;
    try {
        fetchVisibleDetail();
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_reloadingByTimer) {
        // The timer's reload shows no box over the user's work; it says beside its time when
        // the last order it stood on has no details to show.
        m_detailFailureOnTimer = failure ? Fw::failureMessage(failure) : QString();
        return;
    }
    if (!failure)
        return;
    Fw::runHandler([&] { std::rethrow_exception(failure); });
}

void TfrmConsDelivery::syncPageCommands()
{
    mnuPedidodeVenda->setEnabled(tshPadrao->TabEnabled());
    mnuItensdoPedido->setEnabled(tshItens->TabEnabled());
    mnuRecebimentos->setEnabled(tshReceb->TabEnabled());
    TTabSheet* page = pgcPadrao->ActivePage();
    mnuPedidodeVenda->setChecked(page == tshPadrao);
    mnuItensdoPedido->setChecked(page == tshItens);
    mnuRecebimentos->setChecked(page == tshReceb);
    dtsPadraoStateChange(dtsPadrao);
}

void TfrmConsDelivery::LoadOrders(const DeliveryService::TOrderFilter& filter, TPages pages)
{
    const QString branch = SelectedBranchCode();
    if (branch.isEmpty())
        return; // no branch validated: there is no list to ask for
    try {
        DeliveryService::Call(
            netDelivery, QLatin1String(DeliveryService::getDelivery), [&] { return filter.arguments(branch); },
            cdsDelivery, [this, pages, &filter, &branch] {
                m_listBranch = branch;
                ShowFilterLine(filter);
                if (pages == TPages::Untouched)
                    return;
                const bool hasOrders = !cdsDelivery->IsEmpty();
                if (!hasOrders) {
                    pgcPadrao->SetActivePage(tshPadrao);
                    cdsItens->Close();
                    cdsReceb->Close();
                }
                if (pages == TPages::FollowTheList || hasOrders)
                    tshPadrao->SetTabEnabled(hasOrders);
                tshItens->SetTabEnabled(hasOrders);
                tshReceb->SetTabEnabled(hasOrders);
                syncPageCommands();
            },
            // A reload that keeps the user's place and sort leaves the list as shown until the new one is in.
            m_keepingPlace ? DeliveryService::TWhileArriving::KeepShownRows : DeliveryService::TWhileArriving::ShowFirstRows);
    } catch (const ECancelled&) {
        // The user gave the list up: it stays as it was (the call changed nothing), and the
        // line under it says why, where no box stands over the user's work.
        dbsPadrao->ShowNote(msgResumo->Msg(QStringLiteral("CONSULTA_CANCELADA")));
        throw;
    }
    m_lastFilter = std::make_unique<DeliveryService::TOrderFilter>(filter);
    noteLoadedOrders(m_reloadingByTimer);
}

void TfrmConsDelivery::pgcPadraoChange(QObject*)
{
    syncPageCommands();
    followCurrentOrder();
}

void TfrmConsDelivery::cdsDeliveryAfterScroll(TDataSet*)
{
    followCurrentOrder();
    syncPageCommands();
}

void TfrmConsDelivery::mnuPedidodeVendaClick(QObject*)
{
    if (pgcPadrao->ActivePage() == tshPadrao || !tshPadrao->TabEnabled())
        return;
    pgcPadrao->SetActivePage(tshPadrao);
    pgcPadraoChange(this);
}

void TfrmConsDelivery::mnuItensdoPedidoClick(QObject*)
{
    if (pgcPadrao->ActivePage() == tshItens || !tshItens->TabEnabled())
        return;
    pgcPadrao->SetActivePage(tshItens);
    pgcPadraoChange(this);
}

void TfrmConsDelivery::mnuRecebimentosClick(QObject*)
{
    if (pgcPadrao->ActivePage() == tshReceb || !tshReceb->TabEnabled())
        return;
    pgcPadrao->SetActivePage(tshReceb);
    pgcPadraoChange(this);
}

void TfrmConsDelivery::sbtProcurarClick(QObject* sender)
{
    TTabSheet* page = pgcPadrao->ActivePage();
    if (page == tshItens)
        Procura(cdsItens);
    else if (page == tshReceb)
        Procura(cdsReceb);
    else
        TfrmPadraoGrid::sbtProcurarClick(sender);
}

void TfrmConsDelivery::sbtVerificarClick(QObject*)
{
    TTabSheet* page = pgcPadrao->ActivePage();
    if (page == tshItens) {
        fetchDetail(DeliveryService::getItens, cdsItens);
        return;
    }
    if (page == tshReceb) {
        fetchDetail(DeliveryService::getReceb, cdsReceb);
        return;
    }
    // The list shown always belongs to the code shown: the code is checked first, as leaving
    // the panel checks it, and a code that is empty or not on file ends here with its message.
    vd_Filial(true);
    // A list of another branch (or none) gives way to the branch shown as on leaving the panel,
    // so the filter dialog starts again from its defaults.
    if (!cdsDelivery->Active() || SelectedBranchCode() != m_listBranch) {
        boFiltro = true;
        LoadOrders(DeliveryService::TOrderFilter(), TPages::FollowTheList);
        focusOrdersAfterLoad();
        return;
    }
    // The same branch's list is only brought up to date, as the timer's reload does: the user
    // stays on the order, in the sort and in the control they were in, and a confirmed filter
    // is kept for the dialog's next opening.
    reloadKeepingPlace(DeliveryService::TOrderFilter(), TPages::FollowTheList);
    focusOrdersAfterLoad();
}

namespace {

/// The screen as its filter dialog sees it: its connection, and a confirmed filter loaded as
/// the list the user works on.
class TScreenOrderList final : public TOrderListLoader {
public:
    explicit TScreenOrderList(TfrmConsDelivery& screen)
        : m_screen(screen)
    {
    }
    TNetConnection* DeliveryConnection() const override { return m_screen.netDelivery; }
    void LoadFilteredOrders(const DeliveryService::TOrderFilter& filter) override
    {
        m_screen.LoadOrders(filter);
        m_screen.focusOrdersAfterLoad();
    }

private:
    TfrmConsDelivery& m_screen;
};

} // namespace

void TfrmConsDelivery::sbtFiltroClick(QObject*)
{
    vd_Filial(true);
    TScreenOrderList list(*this);
    CriaFiltConsPedVenda(list);
}

void TfrmConsDelivery::mnuFiltroClick(QObject*)
{
    sbtFiltroClick(sbtFiltro);
}
