// The screen's order, item and receipt data sets, their texts and the message catalogue.

#include "Cli_Pdx47200.h"

#include "ClientDataSet.h"
#include "contract/DeliveryContract.h"
#include "DataSource.h"
#include "Field.h"
#include "services/Mrv_msg.h"

namespace {

/// What the screen says of a field; its type and size are the contract's.
struct FieldDecl {
    // Serves three times in declare: as the key into the contract, as the field's name and as the
    // tail of its object name.
    const char* name;
    const char* label; // nullptr: the field name serves
    const char* origin;
    bool visible;
};

// The contract column is looked up by name, so a declaration works only for a column that the
// given method's contract has. Changing a type or size is done in the contract, not here.
TField* declare(TClientDataSet* dataSet, const Contract::Method& method, const FieldDecl& decl, TProviderFlags flags)
{
    const Contract::Column& column = Contract::column(method, decl.name);
    auto* field = new TField(dataSet, QLatin1String(decl.name), column.type, column.size);
    // The data set's own object name must be set before its first field is declared, because it
    // becomes the prefix here: "cdsItens" and "CDPRODUTO" give "cdsItensCDPRODUTO".
    field->setObjectName(dataSet->objectName() + QLatin1String(decl.name));
    // Labels carry accents ("Observações"), hence UTF-8; field names and origins are plain ASCII.
    if (decl.label)
        field->DisplayLabel = QString::fromUtf8(decl.label);
    if (decl.origin)
        field->Origin = QLatin1String(decl.origin);
    field->Visible = decl.visible;
    field->ProviderFlags = flags;
    return field;
}

// Given to the item and receipt fields; the order fields are declared with no flags at all.
const TProviderFlags defaultFlags = TProviderFlags(pfInUpdate) | pfInWhere;

} // namespace

// Expects msgPadrao and dtsPadrao to exist already. It has to run before createGrids, which hands
// dtsItens and dtsReceb to the detail grids and measures the receipt type column with the messages
// set here.
void TfrmConsDelivery::createDataSets()
{
    // Each entry is a key, a bar and the text shown. Code asks by the key, so a text can be
    // reworded freely, but a renamed key must also change in every Msg call that uses it.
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
    // The field keeps the raw letter. All three grids pick their text colour from it, the detail
    // grids too, so items and receipts take the colour of the current order.
    cdsDeliveryIDSITUVENDPV = declare(cdsDelivery, DeliveryContract::getDelivery, {"IDSITUVENDPV", "Sit.", "VOZUZEDED.PREVENDA.IDSITUVENDPV", false}, none);
    cdsDeliveryNRSEQVENDAPV = declare(cdsDelivery, DeliveryContract::getDelivery, {"NRSEQVENDAPV", "Nr. Pedido", "VOZUZEDED.PREVENDA.NRSEQVENDAPV", true}, none);
    cdsDeliveryDTVENDAPV = declare(cdsDelivery, DeliveryContract::getDelivery, {"DTVENDAPV", "Data/Hora", "VOZUZEDED.PREVENDA.DTVENDAPV", false}, none);
    cdsDeliveryCDLOJA = declare(cdsDelivery, DeliveryContract::getDelivery, {"CDLOJA", "Loja", "VOZUZEDED.PREVENDA.CDLOJA", true}, none);
    cdsDeliveryNMRAZSOCCLIE = declare(cdsDelivery, DeliveryContract::getDelivery, {"NMRAZSOCCLIE", "Cliente", "VOZUZEDED.CLIENTE.NMRAZSOCCLIE", true}, none);
    cdsDeliveryNMCONSUMIDOR = declare(cdsDelivery, DeliveryContract::getDelivery, {"NMCONSUMIDOR", "Consumidor", "VOZUZEDED.CONSUMIDOR.NMCONSUMIDOR", true}, none);
    cdsDeliveryNMOPERADOR = declare(cdsDelivery, DeliveryContract::getDelivery, {"NMOPERADOR", "Operador", "VOZUZEDED.OPERADOR.NMOPERADOR", true}, none);
    cdsDeliveryDSOBSVENDAPV = declare(cdsDelivery, DeliveryContract::getDelivery, {"DSOBSVENDAPV", "Observações", "VOZUZEDED.PREVENDA.DSOBSVENDAPV", true}, none);
    // The order's value as its items page totals it, summed by the server from the items.
    cdsDeliveryVRTOTVENDPV = declare(cdsDelivery, DeliveryContract::getDelivery, {"VRTOTVENDPV", "Valor", "VOZUZEDED.ITPREVENDA", true}, none);
    // The order grid paints this field's Text() with no formatting of its own, unlike the detail
    // grids, whose handlers format their numbers themselves.
    cdsDeliveryVRTOTVENDPV->DisplayFormat = QString::fromLatin1(moneyFormat);
    cdsDeliveryIDSITUVENDPV->OnGetText = [this](TField* sender, QString& text, bool displayText) {
        cdsDeliveryIDSITUVENDPVGetText(sender, text, displayText);
    };
    cdsDelivery->AfterScroll = [this](TDataSet* dataSet) { cdsDeliveryAfterScroll(dataSet); };

    cdsItens = new TClientDataSet(this);
    cdsItens->setObjectName(QStringLiteral("cdsItens"));
    cdsItensNRSEQITPREV = declare(cdsItens, DeliveryContract::getItens, {"NRSEQITPREV", "Sequencial", "VOZUZEDED.ITPREVENDA.NRSEQITPREV", false}, defaultFlags);
    cdsItensCDARVPROD = declare(cdsItens, DeliveryContract::getItens, {"CDARVPROD", "Produto", "VOZUZEDED.PRODUTO.CDARVPROD", true}, defaultFlags);
    cdsItensCDPRODUTO = declare(cdsItens, DeliveryContract::getItens, {"CDPRODUTO", "Produto", "VOZUZEDED.ITPREVENDA.CDPRODUTO", false}, defaultFlags);
    cdsItensNMPRODUTO = declare(cdsItens, DeliveryContract::getItens, {"NMPRODUTO", "Nome", "VOZUZEDED.PRODUTO.NMPRODUTO", true}, defaultFlags);
    cdsItensQTPRODVENDPV = declare(cdsItens, DeliveryContract::getItens, {"QTPRODVENDPV", "Quantidade", "VOZUZEDED.ITPREVENDA.QTPRODVENDPV", true}, defaultFlags);
    // Cells of the item grid don't follow this format: its draw handler formats quantities with
    // its own "##0.000", so a change of decimals has to be made in both places.
    cdsItensQTPRODVENDPV->DisplayFormat = QStringLiteral("0.000");
    cdsItensQTPRODVENDPV->EditFormat = QStringLiteral("0.000");
    // This price and the next are hidden because the grid shows only their sum, VRUNIT; both must
    // stay declared for the calculation.
    cdsItensVRUNITVENDPV = declare(cdsItens, DeliveryContract::getItens, {"VRUNITVENDPV", "Valor Unitário", "VOZUZEDED.ITPREVENDA.VRUNITVENDPV", false}, defaultFlags);
    cdsItensVRUNITCLIEPV = declare(cdsItens, DeliveryContract::getItens, {"VRUNITCLIEPV", nullptr, "VOZUZEDED.ITPREVENDA.VRUNITCLIEPV", false}, defaultFlags);
    // Worked out on the client from two other fields, so it is built directly and not through
    // declare, which takes type and size from a contract column.
    cdsItensVRUNIT = new TField(cdsItens, QStringLiteral("VRUNIT"), TFieldType::Float, 0, TFieldKind::Calculated);
    cdsItensVRUNIT->setObjectName(QStringLiteral("cdsItensVRUNIT"));
    cdsItensVRUNIT->DisplayLabel = QStringLiteral("Vr. Unit");
    cdsItensVRUNIT->DisplayFormat = QStringLiteral("0,00");
    cdsItensVRUNIT->EditFormat = QStringLiteral("0,00");
    cdsItensVRUNIT->ProviderFlags = defaultFlags;
    cdsItens->OnCalcFields = [this](TDataSet* dataSet) { cdsItensCalcFields(dataSet); };

    cdsReceb = new TClientDataSet(this);
    cdsReceb->setObjectName(QStringLiteral("cdsReceb"));
    cdsRecebNRSEQUMOVI2 = declare(cdsReceb, DeliveryContract::getReceb, {"NRSEQUMOVI2", "Sequencial", "VOZUZEDED.MOVCAIXATMP.NRSEQUMOVI2", false}, defaultFlags);
    // Holds a one-letter code. It has no OnGetText as the order's situation has; the receipt
    // grid's draw handler turns the letter into text through receiptTypeText.
    cdsRecebIDTIPOMOVIVE2 = declare(cdsReceb, DeliveryContract::getReceb, {"IDTIPOMOVIVE2", "Tipo", "VOZUZEDED.MOVCAIXATMP.IDTIPOMOVIVE2", false}, defaultFlags);
    cdsRecebDTHRINCMOV2 = declare(cdsReceb, DeliveryContract::getReceb, {"DTHRINCMOV2", "Data", "VOZUZEDED.MOVCAIXATMP.DTHRINCMOV2", false}, defaultFlags);
    cdsRecebNMTIPORECE = declare(cdsReceb, DeliveryContract::getReceb, {"NMTIPORECE", "Recebimento", "VOZUZEDED.TIPORECE.NMTIPORECE", true}, defaultFlags);
    cdsRecebVRMOVIVEND2 = declare(cdsReceb, DeliveryContract::getReceb, {"VRMOVIVEND2", "Valor", "VOZUZEDED.MOVCAIXATMP.VRMOVIVEND2", true}, defaultFlags);

    // The order source is only connected here, while the two detail sources are also created.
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

// A null price counts as zero, so one filled price is enough: null and 12.50 give 12.50, 2.00 and
// 10.50 give 12.50 as well, and two nulls give 0 rather than an empty value.
void TfrmConsDelivery::cdsItensCalcFields(TDataSet*)
{
    const double clientValue = cdsItensVRUNITCLIEPV->IsNull() ? 0.0 : cdsItensVRUNITCLIEPV->AsFloat();
    const double saleValue = cdsItensVRUNITVENDPV->IsNull() ? 0.0 : cdsItensVRUNITVENDPV->AsFloat();
    cdsItensVRUNIT->SetAsFloat(clientValue + saleValue);
}

// Changes only the text shown: P becomes "Pe.", F "Co." and C "Ca.". Any other code leaves the
// text as it was passed in, and situationColour paints such an order red, like a cancelled one.
void TfrmConsDelivery::cdsDeliveryIDSITUVENDPVGetText(TField*, QString& text, bool)
{
    // Compares the stored letter, not the text being built, so rewording the messages does not
    // affect the choice.
    const QString situation = cdsDeliveryIDSITUVENDPV->AsString();
    if (situation == QLatin1String("P"))
        text = msgPadrao->Msg(QStringLiteral("PENDENTE"));
    else if (situation == QLatin1String("F"))
        text = msgPadrao->Msg(QStringLiteral("CONCLUIDO"));
    else if (situation == QLatin1String("C"))
        text = msgPadrao->Msg(QStringLiteral("CANCELADO"));
}
