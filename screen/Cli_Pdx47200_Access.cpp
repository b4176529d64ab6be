// What a screen reader needs beyond what the screen shows: a name for every control that has
// no visible caption of its own, the lines under the grids as their status, what a cell says
// only in colour or bold, and the focus at the orders once a list is loaded.

#include "Cli_Pdx47200.h"

#include "controls/BtnPesquisa.h"
#include "controls/DBControls.h"
#include "controls/MaskEdit.h"
#include "controls/Pagecontrol98.h"
#include "forms/Panel.h"
#include "Field.h"
#include "grid/DataSetModel.h"
#include "grid/DBGrid.h"
#include "grid/DBSummary.h"
#include "runtime/StatusLine.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

void TfrmConsDelivery::nameForScreenReaders()
{
    lblFilial->setBuddy(medCdFilial); // the code field is read as "Filial"
    btpFilial->setAccessibleName(QStringLiteral("Pesquisar filial"));
    edtNmFilial->setAccessibleName(QStringLiteral("Nome da filial"));
    dbtNome->AccessibleCaption = QStringLiteral("Cliente");
    dbmDelivery->setAccessibleName(QStringLiteral("Observações do pedido"));
    dbgPadrao->setAccessibleName(QStringLiteral("Pedidos"));
    dbgItens->setAccessibleName(QStringLiteral("Itens do pedido"));
    dbgReceb->setAccessibleName(QStringLiteral("Recebimentos"));

    Fw::MakeStatusLine(lblAtualizado, dbgPadrao);
    Fw::MakeStatusLine(dbsItens, dbgItens);
    Fw::MakeStatusLine(dbsReceb, dbgReceb);

    // The situation cell shows a letter in a colour: its description says the situation in
    // full; the bold of an order that came with the timer's reload is said on its every cell.
    dbgPadrao->dataSetModel()->OnDescription = [this](TField* field, const QString& hint) {
        if (!IsNewOrder(cdsDeliveryNRSEQVENDAPV->AsString()))
            return hint;
        const QString mark = QStringLiteral("pedido novo");
        return field == cdsDeliveryIDSITUVENDPV && !hint.isEmpty() ? QStringLiteral("%1, %2").arg(hint, mark) : mark;
    };
}

void TfrmConsDelivery::focusOrdersAfterLoad()
{
    if (pgcPadrao->ActivePage() != tshPadrao || !dbgPadrao->isEnabled() || !dbgPadrao->isVisible())
        return;
    QWidget* focused = focusWidget();
    if (focused == dbgPadrao)
        dbgPadrao->AnnounceCurrentCell();
    else if (!focused || focused == pgcPadrao || focused == pgcPadrao->tabBar())
        TPanel::SetFocusTo(dbgPadrao);
}
