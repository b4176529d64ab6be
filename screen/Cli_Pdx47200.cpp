// The delivery query screen: its life from IniProc to its close, and the components it adds.

#include "Cli_Pdx47200.h"

#include "runtime/Application.h"
#include "services/Morvane.h"
#include "services/Mrv_msg.h"
#include "remote/Netconnection.h"
#include "runtime/Showavi.h"
#include "DeliveryService.h"

#include "DataSource.h"
#include "controls/DBControls.h"
#include "grid/DBGrid.h"
#include "controls/MaskEdit.h"
#include "controls/Pagecontrol98.h"

#include <QLabel>

TfrmConsDelivery* frmConsDelivery = nullptr;
bool boDeliveryCriado = false;

void CriaConsPedidodeVenda()
{
    SetScreenCursor(crHourGlass);
    try {
        if (!boDeliveryCriado) {
            QWidget* owner = TApplication::instance() ? TApplication::instance()->MainForm() : nullptr;
            frmConsDelivery = new TfrmConsDelivery(owner);
            frmConsDelivery->Create();
            boDeliveryCriado = true;
        }
        frmConsDelivery->SetWindowState(TWindowState::wsNormal);
        frmConsDelivery->Show();
    } catch (...) {
        SetScreenCursor(crDefault);
        throw;
    }
    SetScreenCursor(crDefault);
}

TfrmConsDelivery::TfrmConsDelivery(QWidget* parent)
    : TfrmPadraoGrid(parent)
{
    setObjectName(QStringLiteral("frmConsDelivery"));
    SetCaption(QStringLiteral("Consulta Delivery"));
    SetDesignBounds(255, 149, 565, 372);
    HelpContext = 13047200;
    lblCodTela->setText(QStringLiteral("Pdx47200"));
    lblCodTela->setGeometry(362, 8, std::max(49, lblCodTela->sizeHint().width()), 16);

    netDelivery = new TNetConnection(this);
    netDelivery->setObjectName(QStringLiteral("netDelivery"));
    netDelivery->ServerName = QLatin1String(DeliveryService::ServerName);
    netDelivery->ThrowException = false;
    netDelivery->BeforeConnect = [this](QObject* sender) { netDeliveryBeforeConnect(sender); };
    // A call that waits long can be given up from the busy indicator (Cancelar, Esc).
    netDelivery->WhileWaiting = ShowAviKeepWaiting;
    netDelivery->WaitOver = ShowAviWaitOver;

    createDataSets();
    createBranchPanel();
    createPages();
    createMenus();
    createGrids();
    createSummaries();
    createWatch();
    nameForScreenReaders();

    // Tab order: the branch code, then the pages with the order grid and the notes under it.
    // The notes memo goes after the last page's grid: Tab skips the hidden pages, so from the
    // order grid it reaches the notes. Placed after the order grid itself, Qt put it ahead of
    // the branch code, where it took the first focus of a new screen.
    setTabOrder(medCdFilial, pgcPadrao);
    setTabOrder(dbgReceb, dbmDelivery);

    // The commands follow what a new screen shows from the start: no list, so neither the
    // detail pages' menu items nor the commands that need an order are offered.
    syncPageCommands();
}

TfrmConsDelivery::~TfrmConsDelivery() = default;

void TfrmConsDelivery::FormCreate(QObject* sender)
{
    TfrmPadraoGrid::FormCreate(sender);
    QWidget* mainForm = TApplication::instance() ? TApplication::instance()->MainForm() : nullptr;
    const TShowAviScope busy(mainForm, saConnecting);
    netDelivery->Open();
}

void TfrmConsDelivery::FormClose(QObject* sender, TCloseAction& action)
{
    TfrmPadraoGrid::FormClose(sender, action);
    boDeliveryCriado = false;
    netDelivery->Close();
}

void TfrmConsDelivery::netDeliveryBeforeConnect(QObject*)
{
    netDelivery->SetHost(WebURL());
    netDelivery->SetPort(WebPort());
}

void TfrmConsDelivery::FormActivate(QObject*)
{
    repaint();
}
