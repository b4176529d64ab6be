// The branch panel: typing or picking a branch, checking it against the local branch table,
// and loading that branch's orders when the focus leaves the panel.

#include "Cli_Pdx47200.h"

#include "localdb/Adoibquery.h"
#include "controls/BtnPesquisa.h"
#include "grid/Canvas.h"
#include "Cli_Pdx47201.h"
#include "ClientDataSet.h"
#include "services/Consiste.h"
#include "DataSource.h"
#include "DeliveryService.h"
#include "controls/MaskEdit.h"
#include "services/Mrv_msg.h"
#include "controls/Pagecontrol98.h"
#include "forms/Panel.h"

#include <QLabel>
#include <QLineEdit>

void TfrmConsDelivery::createBranchPanel()
{
    panFiltro = new TPanel(this);
    panFiltro->setObjectName(QStringLiteral("panFiltro"));
    panFiltro->setFixedHeight(36);
    panFiltro->setFrameShape(QFrame::StyledPanel);
    panFiltro->OnEnter = [this](QObject* sender) { panFiltroEnter(sender); };
    panFiltro->OnExit = [this](QObject* sender) { panFiltroExit(sender); };

    lblFilial = new QLabel(QStringLiteral("Filial"), panFiltro);
    lblFilial->setObjectName(QStringLiteral("lblFilial"));
    QFont bold = lblFilial->font();
    bold.setBold(true);
    lblFilial->setFont(bold);
    lblFilial->move(8, 11);
    // The code stands a little way after the label, in whatever font the desktop gives it.
    const int shift = std::max(0, lblFilial->x() + lblFilial->sizeHint().width() + 6 - 40);

    medCdFilial = new TMaskEdit(panFiltro);
    medCdFilial->setObjectName(QStringLiteral("medCdFilial"));
    medCdFilial->SetEditMask(QStringLiteral("9999;0; "));
    medCdFilial->setMaxLength(4);
    medCdFilial->setGeometry(40 + shift, 8, 40, 21);
    QPalette tip = medCdFilial->palette();
    tip.setColor(QPalette::Base, ColorToRGB(clInfoBk, tip));
    medCdFilial->setPalette(tip);
    medCdFilial->OnChange = [this](QObject* sender) { medCdFilialChange(sender); };

    qryPesqFilial = new TADOIBQuery(this);
    qryPesqFilial->setObjectName(QStringLiteral("qryPesqFilial"));
    qryPesqFilial->Query()->setObjectName(QStringLiteral("qryPesqFilial"));
    qryPesqFilial->SQL = {
        QStringLiteral("SELECT "),
        QStringLiteral("   CDFILIAL, NMFILIAL"),
        QStringLiteral("FROM"),
        QStringLiteral("   FILIAL"),
        QStringLiteral("WHERE"),
        QStringLiteral("   CDFILIAL = NVL(:P_CDFILIAL,CDFILIAL)"),
    };
    qryPesqFilial->SQL_ORACLE = qryPesqFilial->SQL;
    qryPesqFilial->SQL_MSSQL = {
        QStringLiteral("SELECT "),
        QStringLiteral("   CDFILIAL, NMFILIAL"),
        QStringLiteral("FROM"),
        QStringLiteral("   FILIAL"),
        QStringLiteral("WHERE"),
        QStringLiteral("   CDFILIAL = ISNULL(:P_CDFILIAL,CDFILIAL)"),
    };
    qryPesqFilial->SQL_IB = {
        QStringLiteral("SELECT "),
        QStringLiteral("   CDFILIAL, NMFILIAL"),
        QStringLiteral("FROM"),
        QStringLiteral("   FILIAL, PARAM(:P_CDFILIAL) P_CDFILIAL"),
        QStringLiteral("WHERE"),
        QStringLiteral("   CDFILIAL = NVLSTR(P_CDFILIAL.PARAM,CDFILIAL)"),
        QStringLiteral(" "),
    };
    qryPesqFilial->AddParam(QStringLiteral("P_CDFILIAL"));
    qryPesqFilialCDFILIAL = new TADOIBStringField(qryPesqFilial->Query(), QStringLiteral("CDFILIAL"), 4, QStringLiteral("Código"));
    qryPesqFilialCDFILIAL->setObjectName(QStringLiteral("qryPesqFilialCDFILIAL"));
    qryPesqFilialNMFILIAL = new TADOIBStringField(qryPesqFilial->Query(), QStringLiteral("NMFILIAL"), 30, QStringLiteral("Nome"));
    qryPesqFilialNMFILIAL->setObjectName(QStringLiteral("qryPesqFilialNMFILIAL"));
    dtsPesqFilial = new TDataSource(this);
    dtsPesqFilial->setObjectName(QStringLiteral("dtsPesqFilial"));
    dtsPesqFilial->AutoEdit = false;
    dtsPesqFilial->SetDataSet(qryPesqFilial->Query());
    qryPesqFilial->DataSource = dtsPesqFilial;

    btpFilial = new TBtnPesquisa(panFiltro);
    btpFilial->setObjectName(QStringLiteral("btpFilial"));
    btpFilial->setToolTip(QStringLiteral("Pesquisar"));
    btpFilial->Associate = medCdFilial;
    btpFilial->KeyField = QStringLiteral("CDFILIAL"); // opens on the branch shown
    btpFilial->Title = QStringLiteral("Filial");
    btpFilial->DataSource = dtsPesqFilial;
    btpFilial->EmptyError = QStringLiteral("Não há filial cadastrada.");
    btpFilial->OnBeforePesq = [this](QObject* sender, bool& flag) { btpFilialBeforePesq(sender, flag); };
    btpFilial->OnAfterPesq = [this](QObject* sender) { btpFilialAfterPesq(sender); };
    btpFilial->OnCancelPesq = [this](QObject* sender) { btpFilialCancelPesq(sender); };
    btpFilial->setGeometry(84 + shift, 8, 21, 21);

    edtNmFilial = new QLineEdit(panFiltro);
    edtNmFilial->setObjectName(QStringLiteral("edtNmFilial"));
    edtNmFilial->setEnabled(false);
    edtNmFilial->setGeometry(110 + shift, 8, 437 - shift, 21);
    QPalette face = edtNmFilial->palette();
    face.setColor(QPalette::Disabled, QPalette::Base, ColorToRGB(clBtnFace, face));
    edtNmFilial->setPalette(face);

    insertTopPanel(panFiltro);
}

QString TfrmConsDelivery::SelectedBranchCode() const
{
    return qryPesqFilialCDFILIAL->AsString();
}

void TfrmConsDelivery::focusBranchCode()
{
    medCdFilial->setFocus();
    medCdFilial->selectAll();
}

void TfrmConsDelivery::vd_Filial(bool required)
{
    if (EmptyString(medCdFilial->Text())) {
        if (!required)
            return;
        focusBranchCode();
        MensErro(msgPadrao->Msg(QStringLiteral("CdFilial_NI")), true);
    }
    medCdFilial->SetText(Ajusta(medCdFilial->Text(), 4));
    qryPesqFilial->Close();
    qryPesqFilial->ParamByName(QStringLiteral("P_CDFILIAL")).SetAsString(medCdFilial->Text());
    qryPesqFilial->Open();
    if (qryPesqFilial->IsEmpty()) {
        // In a full mask the code stays selected: the next keystrokes replace it.
        focusBranchCode();
        MensErro(msgPadrao->Msg(QStringLiteral("CdFilial_NC")), true);
    }
    edtNmFilial->setText(qryPesqFilialNMFILIAL->AsString());
}

void TfrmConsDelivery::btpFilialBeforePesq(QObject*, bool&)
{
    // The query's row is the selected branch that every server call of the list on screen
    // passes; remember it, so that a look-up without a pick leaves that branch selected.
    m_branchBeforeLookUp = qryPesqFilial->Active() && !qryPesqFilial->IsEmpty() ? SelectedBranchCode() : QString();
    qryPesqFilial->Close();
    qryPesqFilial->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
}

void TfrmConsDelivery::btpFilialAfterPesq(QObject*)
{
    // The look-up button takes no focus from a grid: picked while a list is shown, the branch
    // is taken as if the user had typed it in the panel, so the old list never stands under
    // the new branch: the list closes as on entering the panel and the picked branch loads as
    // on leaving it. With the focus in the panel the list is closed already.
    const bool listShown = cdsDelivery->Active() && !panFiltro->focusInside();
    medCdFilial->SetText(qryPesqFilialCDFILIAL->AsString());
    edtNmFilial->setText(qryPesqFilialNMFILIAL->AsString());
    if (listShown) {
        panFiltroEnter(this);
        panFiltroExit(this);
    }
}

void TfrmConsDelivery::btpFilialCancelPesq(QObject*)
{
    // Nothing picked: the query goes back to the branch it stood on, so that code, name, list
    // and the branch its calls pass stay as they were.
    qryPesqFilial->Close();
    if (m_branchBeforeLookUp.isEmpty())
        return;
    qryPesqFilial->ParamByName(QStringLiteral("P_CDFILIAL")).SetAsString(m_branchBeforeLookUp);
    qryPesqFilial->Open();
}

void TfrmConsDelivery::medCdFilialChange(QObject*)
{
    edtNmFilial->clear();
    // A list stands only under the code of its own branch: once the code shown names another
    // one, the list and its details close as on entering the panel, so that nothing (export,
    // search, a detail page) goes on working on the other branch's orders.
    if (cdsDelivery->Active() && Ajusta(medCdFilial->Text(), 4) != m_listBranch)
        panFiltroEnter(this);
}

void TfrmConsDelivery::panFiltroEnter(QObject*)
{
    pgcPadrao->SetActivePage(tshPadrao);
    tshPadrao->SetTabEnabled(true);
    cdsDelivery->Close();
    ShowActiveFilter(QString()); // the list that comes next from the panel is unfiltered
    cdsItens->Close();
    tshItens->SetTabEnabled(false);
    cdsReceb->Close();
    tshReceb->SetTabEnabled(false);
    pgcPadraoChange(this);
}

void TfrmConsDelivery::panFiltroExit(QObject*)
{
    vd_Filial(true);
    boFiltro = true;
    LoadOrders(DeliveryService::TOrderFilter(), TPages::FollowTheList);
    focusOrdersAfterLoad();
}
