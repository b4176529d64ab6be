// Grid rendering: the columns of the three grids and their cell handlers. Text takes the
// colour of the order's situation; numbers are right-aligned; codes become their texts.

#include "Cli_Pdx47200.h"

#include "grid/Canvas.h"
#include "ClientDataSet.h"
#include "DataSource.h"
#include "controls/DBControls.h"
#include "grid/DBGrid.h"
#include "Field.h"
#include "Formats.h"
#include "services/Morvane.h"
#include "services/Mrv_msg.h"
#include "platform/FormFont.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFont detailFont()
{
    return Platform::formFont(11);
}

void setUpDetailGrid(TDBGrid* grid, TDataSource* source)
{
    grid->SetDataSource(source);
    grid->Color = clInfoBk;
    grid->setFont(detailFont());
    grid->horizontalHeader()->setFont(detailFont());
    grid->setFrameShape(QFrame::NoFrame);
    grid->setShowGrid(true);                               // lines between columns and rows
    grid->horizontalHeader()->setSectionsMovable(false);   // columns widen and narrow only
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Tab leaves for the next control, as from the order grid; the arrows walk the cells. Tab
    // from cell to cell took a keyboard user through every cell of every item to get out.
    grid->setTabKeyNavigation(false);
    grid->RowSelect = false;                               // only the current cell is selected
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, ColorToRGB(clInfoBk, palette));
    palette.setColor(QPalette::Text, ColorToRGB(clWindowText, palette));
    grid->setPalette(palette);
}

/// Text colour for the situation of the order in view: pending blue, concluded green, else red.
TColor situationColour(const TField* situation)
{
    // Compares the raw letter, not the display text; "C", an empty code and an unknown one all end
    // in red.
    const QString code = situation->AsString();
    if (code == QLatin1String("P"))
        return clBlue;
    if (code == QLatin1String("F"))
        return clGreen;
    return clRed;
}

/// The drawing every cell handler ends with: the cell filled with the prepared brush, the text
/// in the situation's colour, the selection colours over it, the text at (left + x, top + 2),
/// and the focus frame last.
void drawCell(TCanvas* canvas, const QRect& rect, TColor colour, int x, const QString& text, TGridDrawState state)
{
    // Uses the brush as the grid left it, so this must come before the selection branch changes
    // the brush colour.
    canvas->FillRect(rect);
    canvas->Font.Color = colour;
    // A selected cell gives up the situation's colour. The second fill has to precede TextOut, or
    // it would paint over the text.
    if (state.gdSelected) {
        canvas->Brush.Color = clHighlight;
        canvas->FillRect(rect);
        canvas->Font.Color = clCaptionText;
    }
    canvas->TextOut(rect.left() + x, rect.top() + 2, text);
    if (state.gdFocused)
        canvas->DrawFocusRect(rect);
}

} // namespace

void TfrmConsDelivery::createGrids()
{
    dbgPadrao->SetColumns({QStringLiteral("IDSITUVENDPV"), QStringLiteral("NRSEQVENDAPV"), QStringLiteral("DTVENDAPV"),
                           QStringLiteral("CDLOJA"), QStringLiteral("NMRAZSOCCLIE"), QStringLiteral("NMCONSUMIDOR"),
                           QStringLiteral("NMOPERADOR"), QStringLiteral("VRTOTVENDPV")},
                          {35, -1, -1, -1, 166, 216, 108, -1});
    // A wider window shows more of the names.
    dbgPadrao->SetStretchColumns({QStringLiteral("NMRAZSOCCLIE"), QStringLiteral("NMCONSUMIDOR"), QStringLiteral("NMOPERADOR")});
    dbgPadrao->OnDrawColumnCell = [this](TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column,
                                         TGridDrawState state) {
        dbgPadraoDrawColumnCell(sender, rect, dataCol, column, state);
    };

    dbmDelivery = new TDBMemo(dbgPadrao->parentWidget());
    dbmDelivery->setObjectName(QStringLiteral("dbmDelivery"));
    dbmDelivery->setFixedHeight(52);
    dbmDelivery->setFont(detailFont());
    dbmDelivery->SetDataField(dtsPadrao, QStringLiteral("DSOBSVENDAPV"));
    scbFolhaDadosLayout->addWidget(dbmDelivery);

    setUpDetailGrid(dbgItens, dtsItens);
    dbgItens->SetColumns({QStringLiteral("CDARVPROD"), QStringLiteral("NMPRODUTO"), QStringLiteral("QTPRODVENDPV"),
                          QStringLiteral("VRUNIT")},
                         {106, 202, -1, -1});
    dbgItens->SetStretchColumns({QStringLiteral("NMPRODUTO")});
    dbgItens->OnDrawColumnCell = [this](TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column,
                                        TGridDrawState state) {
        dbgItensDrawColumnCell(sender, rect, dataCol, column, state);
    };

    setUpDetailGrid(dbgReceb, dtsReceb);
    dbgReceb->SetColumns({QStringLiteral("IDTIPOMOVIVE2"), QStringLiteral("DTHRINCMOV2"), QStringLiteral("NMTIPORECE"),
                          QStringLiteral("VRMOVIVEND2")},
                         {47, 122, 196, 84});
    dbgReceb->SetStretchColumns({QStringLiteral("NMTIPORECE")});
    // The type's column holds its longest text ("Ct. Cliente") in the font the desktop has,
    // wider than the one it was drawn for.
    if (TColumn* type = dbgReceb->ColumnByField(QStringLiteral("IDTIPOMOVIVE2"))) {
        int widest = type->Width();
        for (const char* key : {"ENTRADA", "SAIDA", "CANCELADA", "CONTACLIENTE"})
            widest = std::max(widest, dbgReceb->fontMetrics().horizontalAdvance(msgPadrao->Msg(QLatin1String(key))) + 2 + 3);
        dbgReceb->setColumnWidth(type->Index(), widest + dbgReceb->gridLineWidth());
    }
    dbgReceb->OnDrawColumnCell = [this](TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column,
                                        TGridDrawState state) {
        dbgRecebDrawColumnCell(sender, rect, dataCol, column, state);
    };
}

void TfrmConsDelivery::dbgPadraoDrawColumnCell(TDBGrid* sender, const QRect& rect, int, TColumn* column,
                                               TGridDrawState state)
{
    // An order that arrived with the last reload by the timer stands out until the next load.
    TCanvas* canvas = sender->Canvas();
    if (IsNewOrder(cdsDeliveryNRSEQVENDAPV->AsString()))
        canvas->Font.font.setBold(true);
    const QString text = column->Field()->Text();
    // Money is right-aligned, as the detail grids' numbers are.
    const int x = column->Field() == cdsDeliveryVRTOTVENDPV ? column->Width() - (canvas->TextWidth(text) + 2) : 2;
    drawCell(canvas, rect, situationColour(cdsDeliveryIDSITUVENDPV), x, text, state);
}

// Starts from the plain field value at a left margin of 2 and changes text or position only for
// the columns that need it. Null values and the product name keep that default.
void TfrmConsDelivery::dbgItensDrawColumnCell(TDBGrid* sender, const QRect& rect, int, TColumn* column,
                                              TGridDrawState state)
{
    TCanvas* canvas = sender->Canvas();
    TField* field = column->Field();
    QString text = field->AsString();
    int x = 2;
    TDataSet* items = sender->DataSource()->DataSet();
    // Columns are recognised by their field object rather than by position, so reordering them
    // does not break the formatting.
    if (field == items->FieldByName(QStringLiteral("CDARVPROD")) && !field->IsNull()) {
        text = FormatMaskText(DBPict(ptProduto), field->AsString());
    } else if (field == items->FieldByName(QStringLiteral("QTPRODVENDPV")) && !field->IsNull()) {
        text = FormatFloat(QStringLiteral("##0.000"), field->AsFloat());
        // Right-aligns with a 2-pixel margin: a column 80 wide and a text 34 wide give x = 44, and
        // the text ends at 78. The width is measured after formatting, because the added decimals
        // change it.
        x = column->Width() - (canvas->TextWidth(text) + 2);
    } else if (field == items->FieldByName(QStringLiteral("VRUNIT")) && !field->IsNull()) {
        text = FormatFloat(QStringLiteral("###0.00"), field->AsFloat());
        x = column->Width() - (canvas->TextWidth(text) + 2);
    }
    // The colour comes from the order, not from the item, so all rows of this grid share it.
    drawCell(canvas, rect, situationColour(cdsDeliveryIDSITUVENDPV), x, text, state);
}

// Translates a receipt type letter through the catalogue filled in createDataSets, for example "S"
// to "Saída".
QString TfrmConsDelivery::receiptTypeText(const QString& type) const
{
    if (type == QLatin1String("E"))
        return msgPadrao->Msg(QStringLiteral("ENTRADA"));
    if (type == QLatin1String("S"))
        return msgPadrao->Msg(QStringLiteral("SAIDA"));
    if (type == QLatin1String("C"))
        return msgPadrao->Msg(QStringLiteral("CANCELADA"));
    if (type == QLatin1String("T"))
        return msgPadrao->Msg(QStringLiteral("CONTACLIENTE"));
    // An unlisted letter is returned unchanged, so the cell shows the code itself instead of going
    // blank.
    return type;
}

// Follows the same scheme as the item grid: the amount is right-aligned with two decimals, the
// type letter becomes its text, and the date and receipt name are drawn as they come.
void TfrmConsDelivery::dbgRecebDrawColumnCell(TDBGrid* sender, const QRect& rect, int, TColumn* column,
                                              TGridDrawState state)
{
    TCanvas* canvas = sender->Canvas();
    TField* field = column->Field();
    QString text = field->AsString();
    int x = 2;
    TDataSet* receipts = sender->DataSource()->DataSet();
    if (field == receipts->FieldByName(QStringLiteral("VRMOVIVEND2")) && !field->IsNull()) {
        text = FormatFloat(QStringLiteral("###0.00"), field->AsFloat());
        // Same arithmetic as in the item grid: an amount 40 wide in the 84-wide column starts at
        // 42 and ends at 82.
        x = column->Width() - (canvas->TextWidth(text) + 2);
    } else if (field == receipts->FieldByName(QStringLiteral("IDTIPOMOVIVE2")) && !field->IsNull()) {
        text = receiptTypeText(cdsRecebIDTIPOMOVIVE2->AsString());
    }
    // As with the items, the situation of the current order colours each receipt, whatever the
    // receipt's own type; a "CANCELADA" receipt of a concluded order is still green.
    drawCell(canvas, rect, situationColour(cdsDeliveryIDSITUVENDPV), x, text, state);
}
