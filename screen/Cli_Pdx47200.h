#pragma once

#include "PackageExport.h"

#include "forms/Frmpadrgrid.h"

#include <QSet>

#include <memory>

class QDate;
class QLabel;
class QMenu;
class QTimer;
class QLineEdit;
class QScrollArea;
class TADOIBQuery;
class TColumn;
class TBtnPesquisa;
class TClientDataSet;
class TDataSet;
class TDataSource;
class TDBMemo;
class TDBSummary;
class TMessages;
class TField;
class TMaskEdit;
class TNetConnection;
namespace DeliveryService {
struct TOrderFilter;
}
struct TGridDrawState;

/// The delivery query screen: a branch's delivery orders, with the current order's items and
/// receipts on two further pages.
class PKG_API TfrmConsDelivery : public TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmConsDelivery(QWidget* parent = nullptr);
    ~TfrmConsDelivery() override;

    // Connection to the application server.
    TNetConnection* netDelivery;

    // Branch panel.
    TPanel* panFiltro;
    QLabel* lblFilial;
    TMaskEdit* medCdFilial;
    TBtnPesquisa* btpFilial;
    QLineEdit* edtNmFilial;
    TADOIBQuery* qryPesqFilial;
    TField* qryPesqFilialCDFILIAL;
    TField* qryPesqFilialNMFILIAL;
    TDataSource* dtsPesqFilial;

    // Order, item and receipt data sets.
    TClientDataSet* cdsDelivery;
    TField* cdsDeliveryIDSITUVENDPV;
    TField* cdsDeliveryNRSEQVENDAPV;
    TField* cdsDeliveryDTVENDAPV;
    TField* cdsDeliveryCDLOJA;
    TField* cdsDeliveryNMRAZSOCCLIE;
    TField* cdsDeliveryNMCONSUMIDOR;
    TField* cdsDeliveryNMOPERADOR;
    TField* cdsDeliveryDSOBSVENDAPV;
    TField* cdsDeliveryVRTOTVENDPV;
    TClientDataSet* cdsItens;
    TField* cdsItensNRSEQITPREV;
    TField* cdsItensCDARVPROD;
    TField* cdsItensCDPRODUTO;
    TField* cdsItensNMPRODUTO;
    TField* cdsItensQTPRODVENDPV;
    TField* cdsItensVRUNITVENDPV;
    TField* cdsItensVRUNITCLIEPV;
    TField* cdsItensVRUNIT;
    TClientDataSet* cdsReceb;
    TField* cdsRecebNRSEQUMOVI2;
    TField* cdsRecebIDTIPOMOVIVE2;
    TField* cdsRecebDTHRINCMOV2;
    TField* cdsRecebNMTIPORECE;
    TField* cdsRecebVRMOVIVEND2;
    TDataSource* dtsItens;
    TDataSource* dtsReceb;

    // Pages, grids and menus.
    TTabSheet* tshItens;
    TTabSheet* tshReceb;
    TPanel* panItens;
    QScrollArea* scbItens;
    TDBGrid* dbgItens;
    TPanel* panReceb;
    QScrollArea* scbReceb;
    TDBGrid* dbgReceb;
    TDBMemo* dbmDelivery;
    TMenuItem* mnuPedidodeVenda;
    TMenuItem* mnuItensdoPedido;
    TMenuItem* mnuRecebimentos;
    TMenuItem* N1;
    TMenuItem* N2;
    TMenuItem* mnuFiltro;
    TButtonFlat* sbtFiltro;

    // Watching the list: the reload every N minutes the user chose (off by default), when it
    // last ran, and the orders that arrived with it.
    QMenu* mnuAtualizaCada;
    QTimer* tmrAtualiza;
    QLabel* lblAtualizado;
    /// Minutes between the reloads; 0 switches them off. Kept for the user.
    void SetRefreshMinutes(int minutes);
    int RefreshMinutes() const { return m_refreshMinutes; }
    /// The reload the timer makes: the list as last loaded (same branch and filter), with the
    /// current order and the sort kept. Skipped while a dialog or menu is open or the user is
    /// typing; false then.
    bool RefreshOnTimer();
    /// The orders of the last reload by the timer that the load before it did not have.
    bool IsNewOrder(const QString& number) const { return m_newOrders.contains(number); }

    // Beside the grids: the totals of the detail pages and the texts of these lines.
    TDBSummary* dbsItens;
    TDBSummary* dbsReceb;
    TMessages* msgResumo;

    /// Validates the typed branch and shows its name; with `required` false an empty code passes.
    void vd_Filial(bool required);
    /// The code of the validated branch, as its FILIAL row holds it.
    QString SelectedBranchCode() const;
    /// Page menu items, their check marks and the command state, in line with tabs and page.
    void syncPageCommands();
    /// Says under the order grid which confirmed filter narrows the list: the situation set
    /// ("PFC" all), the client and the consumer lists (empty for all), the period. One that
    /// narrows nothing clears the line.
    void ShowFilterLine(const DeliveryService::TOrderFilter& filter);
    /// The period as the filter line says it: "01/12/2026 a 18/12/2026", "desde 01/12/2026",
    /// "até 18/12/2026", one day alone; empty without a period.
    QString periodText(const QDate& from, const QDate& to) const;
    /// The count line: the orders shown, how many of them are in each situation, and their value.
    QString orderCountText(TDataSet* orders) const;
    /// How the screen writes money, in a cell and on the count line: "12.345,67".
    static constexpr const char* moneyFormat = "#,##0.00";
    /// The text of a receipt type as the receipts grid shows it ("Entrada"); another code as itself.
    QString receiptTypeText(const QString& type) const;
    /// The situation in full ("Pendente"); empty for an unknown code.
    QString situationName(const QString& code) const;

    /// What loading an order list does to the pages. A branch's own list (the panel, the
    /// refresh) decides every tab; a filter applied to an open list leaves the order page's tab
    /// as it was when it lets no order through, so the user can filter again; a list with orders
    /// always enables it. Untouched leaves the pages and their tabs as they are.
    enum class TPages { FollowTheList, KeepTheOrderTab, Untouched };
    /// Loads the selected branch's orders that the filter lets through into cdsDelivery, says
    /// under the grid which filter narrows them, and (unless the pages stay untouched) brings the
    /// pages into line: without orders the order page is shown and the details are closed; the
    /// detail pages' tabs are enabled only with orders; then menus and commands follow.
    /// Loading has already fetched the visible detail for the new current order, so nothing
    /// else is fetched.
    void LoadOrders(const DeliveryService::TOrderFilter& filter, TPages pages = TPages::KeepTheOrderTab);

    // Handlers.
    void btpFilialBeforePesq(QObject* sender, bool& flag);
    void btpFilialAfterPesq(QObject* sender);
    void btpFilialCancelPesq(QObject* sender);
    void cdsItensCalcFields(TDataSet* dataSet);
    void cdsDeliveryAfterScroll(TDataSet* dataSet);
    void panFiltroExit(QObject* sender);
    void panFiltroEnter(QObject* sender);
    void medCdFilialChange(QObject* sender);
    void FormClose(QObject* sender, TCloseAction& action) override;
    void dtsPadraoStateChange(QObject* sender) override;
    void sbtProcurarClick(QObject* sender) override;
    void sbtVerificarClick(QObject* sender) override;
    void dbgPadraoDrawColumnCell(TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    void cdsDeliveryIDSITUVENDPVGetText(TField* sender, QString& text, bool displayText);
    void dbgItensDrawColumnCell(TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    void dbgRecebDrawColumnCell(TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    void FormActivate(QObject* sender) override;
    void pgcPadraoChange(QObject* sender);
    void mnuPedidodeVendaClick(QObject* sender);
    void mnuItensdoPedidoClick(QObject* sender);
    void mnuRecebimentosClick(QObject* sender);
    void sbtFiltroClick(QObject* sender);
    void mnuFiltroClick(QObject* sender);
    void netDeliveryBeforeConnect(QObject* sender);
    void FormCreate(QObject* sender) override;

    /// After a list loaded at the user's asking (leaving the branch panel, F5, the filter): the
    /// focus goes to the order grid's current cell when it stood on the page tabs or nowhere, so
    /// that the keyboard and a screen reader are at the orders; in the grid, its cell is told
    /// again. Focus elsewhere (the panel, the notes) stays.
    void focusOrdersAfterLoad();

    /// "Pedidos 0001 2026-12-18", "Itens 0001 0000000150 2026-12-18": the page, the branch, the
    /// order of a detail page and today, so that the files of a day tell each other apart.
    QString ExportFileName() const override;

protected:
    TDBGrid* visibleGrid() const override;

private:
    void createBranchPanel();
    void createDataSets();
    void createPages();
    void createMenus();
    void createGrids();
    void createSummaries();
    void fetchVisibleDetail();
    /// Fetches one detail page for the current order; a failure closes it.
    void fetchDetail(const char* method, TClientDataSet* details);
    /// The visible detail page follows the current order; a failure is reported on its own.
    void followCurrentOrder();
    /// Whether the list shows an order whose details can be asked for: a branch and a number.
    bool currentOrderKnown() const;
    TDataSet* visibleDataSet() const;
    /// Puts the focus on the branch code with its text selected, so that typing replaces it.
    void focusBranchCode();

    void createWatch();
    /// Names, buddies, status lines and cell descriptions for a screen reader.
    void nameForScreenReaders();
    bool userIsBusy() const;
    void noteLoadedOrders(bool byTimer);
    QSet<QString> loadedOrderNumbers() const;

    /// The branch the look-up query stood on before a look-up cleared it (empty: it was closed),
    /// so that a look-up without a pick puts it back.
    QString m_branchBeforeLookUp;
    /// What the order list was last loaded with, for the timer's reload.
    std::unique_ptr<DeliveryService::TOrderFilter> m_lastFilter;
    int m_refreshMinutes = 0;
    QSet<QString> m_loadedOrders;
    QSet<QString> m_newOrders;
    QObject* m_typingWatch = nullptr;
    bool m_reloadingByTimer = false;
    /// Why the timer's reload could not bring the current order's details (empty: it could).
    QString m_detailFailureOnTimer;
    /// A reload that keeps the user's place: the rows shown stay until the new list is in.
    bool m_keepingPlace = false;
    /// Reloads the list with the filter and puts the current order and the sort back when the
    /// order is still in it.
    void reloadKeepingPlace(const DeliveryService::TOrderFilter& filter, TPages pages);
    QString m_loadedAt; // "HH:mm" of the order list's last load
    void showLoadedAt();
    /// The branch whose orders cdsDelivery holds (meaningful while it is open): the list is
    /// closed as soon as the code shown names another branch.
    QString m_listBranch;
};

// Module-level state of the screen unit: the screen the entry opens, and whether it exists.
// The filter dialog reaches the screen only through the TOrderListLoader each opening hands it.
PKG_API extern TfrmConsDelivery* frmConsDelivery;
PKG_API extern bool boDeliveryCriado;

/// Creates the screen when none exists and shows it at its normal size, in front.
PKG_API void CriaConsPedidodeVenda();
