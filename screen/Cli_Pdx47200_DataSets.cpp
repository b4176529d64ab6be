// The screen's order, item and receipt data sets, their texts and the message catalogue.

#include "Cli_Pdx47200.h"

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Field.h"
#include "services/Mrv_msg.h"

namespace {

struct FieldDecl {
    const char* name;
    TFieldType type;
    int size;
    const char* label; // nullptr: the field name serves
    const char* origin;
    bool visible;
};

TField* declare(TClientDataSet* dataSet, const FieldDecl& decl, TProviderFlags flags)
{
    auto* field = new TField(dataSet, QLatin1String(decl.name), decl.type, decl.size);
    field->setObjectName(dataSet->objectName() + QLatin1String(decl.name));
    if (decl.label)
        field->DisplayLabel = QString::fromUtf8(decl.label);
    if (decl.origin)
        field->Origin = QLatin1String(decl.origin);
    field->Visible = decl.visible;
    field->ProviderFlags = flags;
    return field;
}

const TProviderFlags defaultFlags = TProviderFlags(pfInUpdate) | pfInWhere;

} // namespace

void TfrmConsDelivery::createDataSets()
{
    msgPadrao->Messages = {
        QStringLiteral("Excl|Confirma exclusão?"),
        QStringLiteral("CdFilial_NI|Filial deve ser informada."),
        QStringLiteral("CdFilial_NC|Filial não cadastrada."),
        QStringLiteral("PENDENTE|Pe."),
        QStringLiteral("CONCLUIDO|Co."),
        QStringLiteral("CANCELADO|Ca."),
        QStringLiteral("ENTRADA|Entrada"),
        QStringLiteral("SAIDA|Saída"),
        QStringLiteral("CANCELADA|Cancelada"),
        QStringLiteral("CONTACLIENTE|Ct. Cliente"),
    };

    cdsDelivery = new TClientDataSet(this);
    cdsDelivery->setObjectName(QStringLiteral("cdsDelivery"));
    const TProviderFlags none;
    cdsDeliveryIDSITUVENDPV = declare(cdsDelivery, {"IDSITUVENDPV", TFieldType::String, 1, "Sit.", "VOZUZEDED.PREVENDA.IDSITUVENDPV", false}, none);
    cdsDeliveryNRSEQVENDAPV = declare(cdsDelivery, {"NRSEQVENDAPV", TFieldType::String, 10, "Nr. Pedido", "VOZUZEDED.PREVENDA.NRSEQVENDAPV", true}, none);
    cdsDeliveryDTVENDAPV = declare(cdsDelivery, {"DTVENDAPV", TFieldType::DateTime, 0, "Data/Hora", "VOZUZEDED.PREVENDA.DTVENDAPV", false}, none);
    cdsDeliveryCDLOJA = declare(cdsDelivery, {"CDLOJA", TFieldType::String, 10, "Loja", "VOZUZEDED.PREVENDA.CDLOJA", true}, none);
    cdsDeliveryNMRAZSOCCLIE = declare(cdsDelivery, {"NMRAZSOCCLIE", TFieldType::String, 50, "Cliente", "VOZUZEDED.CLIENTE.NMRAZSOCCLIE", true}, none);
    cdsDeliveryNMCONSUMIDOR = declare(cdsDelivery, {"NMCONSUMIDOR", TFieldType::String, 50, "Consumidor", "VOZUZEDED.CONSUMIDOR.NMCONSUMIDOR", true}, none);
    cdsDeliveryNMOPERADOR = declare(cdsDelivery, {"NMOPERADOR", TFieldType::String, 40, "Operador", "VOZUZEDED.OPERADOR.NMOPERADOR", true}, none);
    cdsDeliveryDSOBSVENDAPV = declare(cdsDelivery, {"DSOBSVENDAPV", TFieldType::String, 2000, "Observações", "VOZUZEDED.PREVENDA.DSOBSVENDAPV", true}, none);
    cdsDeliveryIDSITUVENDPV->OnGetText = [this](TField* sender, QString& text, bool displayText) {
        cdsDeliveryIDSITUVENDPVGetText(sender, text, displayText);
    };
    cdsDelivery->AfterScroll = [this](TDataSet* dataSet) { cdsDeliveryAfterScroll(dataSet); };

    cdsItens = new TClientDataSet(this);
    cdsItens->setObjectName(QStringLiteral("cdsItens"));
    cdsItensNRSEQITPREV = declare(cdsItens, {"NRSEQITPREV", TFieldType::String, 3, "Sequencial", "VOZUZEDED.ITPREVENDA.NRSEQITPREV", false}, defaultFlags);
    cdsItensCDARVPROD = declare(cdsItens, {"CDARVPROD", TFieldType::String, 20, "Produto", "VOZUZEDED.PRODUTO.CDARVPROD", true}, defaultFlags);
    cdsItensCDPRODUTO = declare(cdsItens, {"CDPRODUTO", TFieldType::String, 10, "Produto", "VOZUZEDED.ITPREVENDA.CDPRODUTO", false}, defaultFlags);
    cdsItensNMPRODUTO = declare(cdsItens, {"NMPRODUTO", TFieldType::String, 50, "Nome", "VOZUZEDED.PRODUTO.NMPRODUTO", true}, defaultFlags);
    cdsItensQTPRODVENDPV = declare(cdsItens, {"QTPRODVENDPV", TFieldType::Float, 0, "Quantidade", "VOZUZEDED.ITPREVENDA.QTPRODVENDPV", true}, defaultFlags);
    cdsItensQTPRODVENDPV->DisplayFormat = QStringLiteral("0.000");
    cdsItensQTPRODVENDPV->EditFormat = QStringLiteral("0.000");
    cdsItensVRUNITVENDPV = declare(cdsItens, {"VRUNITVENDPV", TFieldType::Float, 0, "Valor Unitário", "VOZUZEDED.ITPREVENDA.VRUNITVENDPV", false}, defaultFlags);
    cdsItensVRUNITCLIEPV = declare(cdsItens, {"VRUNITCLIEPV", TFieldType::Float, 0, nullptr, "VOZUZEDED.ITPREVENDA.VRUNITCLIEPV", false}, defaultFlags);
    cdsItensVRUNIT = new TField(cdsItens, QStringLiteral("VRUNIT"), TFieldType::Float, 0, TFieldKind::Calculated);
    cdsItensVRUNIT->setObjectName(QStringLiteral("cdsItensVRUNIT"));
    cdsItensVRUNIT->DisplayLabel = QStringLiteral("Vr. Unit");
    cdsItensVRUNIT->DisplayFormat = QStringLiteral("0,00");
    cdsItensVRUNIT->EditFormat = QStringLiteral("0,00");
    cdsItensVRUNIT->ProviderFlags = defaultFlags;
    cdsItens->OnCalcFields = [this](TDataSet* dataSet) { cdsItensCalcFields(dataSet); };

    cdsReceb = new TClientDataSet(this);
    cdsReceb->setObjectName(QStringLiteral("cdsReceb"));
    cdsRecebNRSEQUMOVI2 = declare(cdsReceb, {"NRSEQUMOVI2", TFieldType::String, 10, "Sequencial", "VOZUZEDED.MOVCAIXATMP.NRSEQUMOVI2", false}, defaultFlags);
    cdsRecebIDTIPOMOVIVE2 = declare(cdsReceb, {"IDTIPOMOVIVE2", TFieldType::String, 1, "Tipo", "VOZUZEDED.MOVCAIXATMP.IDTIPOMOVIVE2", false}, defaultFlags);
    cdsRecebDTHRINCMOV2 = declare(cdsReceb, {"DTHRINCMOV2", TFieldType::DateTime, 0, "Data", "VOZUZEDED.MOVCAIXATMP.DTHRINCMOV2", false}, defaultFlags);
    cdsRecebNMTIPORECE = declare(cdsReceb, {"NMTIPORECE", TFieldType::String, 40, "Recebimento", "VOZUZEDED.TIPORECE.NMTIPORECE", true}, defaultFlags);
    cdsRecebVRMOVIVEND2 = declare(cdsReceb, {"VRMOVIVEND2", TFieldType::Float, 0, "Valor", "VOZUZEDED.MOVCAIXATMP.VRMOVIVEND2", true}, defaultFlags);

    dtsPadrao->SetDataSet(cdsDelivery);
    dtsPadrao->AutoEdit = false;
    dtsItens = new TDataSource(this);
    dtsItens->setObjectName(QStringLiteral("dtsItens"));
    dtsItens->AutoEdit = false;
    dtsItens->SetDataSet(cdsItens);
    dtsReceb = new TDataSource(this);
    dtsReceb->setObjectName(QStringLiteral("dtsReceb"));
    dtsReceb->AutoEdit = false;
    dtsReceb->SetDataSet(cdsReceb);
}

void TfrmConsDelivery::cdsItensCalcFields(TDataSet*)
{
    const double clientValue = cdsItensVRUNITCLIEPV->IsNull() ? 0.0 : cdsItensVRUNITCLIEPV->AsFloat();
    const double saleValue = cdsItensVRUNITVENDPV->IsNull() ? 0.0 : cdsItensVRUNITVENDPV->AsFloat();
    cdsItensVRUNIT->SetAsFloat(clientValue + saleValue);
}

void TfrmConsDelivery::cdsDeliveryIDSITUVENDPVGetText(TField*, QString& text, bool)
{
    const QString situation = cdsDeliveryIDSITUVENDPV->AsString();
    if (situation == QLatin1String("P"))
        text = msgPadrao->Msg(QStringLiteral("PENDENTE"));
    else if (situation == QLatin1String("F"))
        text = msgPadrao->Msg(QStringLiteral("CONCLUIDO"));
    else if (situation == QLatin1String("C"))
        text = msgPadrao->Msg(QStringLiteral("CANCELADO"));
}
