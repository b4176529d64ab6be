#pragma once

#include "PackageExport.h"

#include "forms/Frmfiltropadr.h"

#include <QDate>
#include <QPair>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TADOIBQuery;
class TBtnPesquisa;
class TClientDataSet;
class TDataSource;
class TDateEdit;
class TField;
class TOrderListLoader;

/// The filter of the delivery query screen: situations, a list of clients, a list of consumers.
class PKG_API TfrmFiltConsDelivery : public TfrmFiltroPadrao {
    Q_OBJECT
public:
    explicit TfrmFiltConsDelivery(QWidget* parent = nullptr);
    ~TfrmFiltConsDelivery() override;

    QGroupBox* gbcCliente;
    QRadioButton* rbtClieTodos;
    QRadioButton* rbtClieLista;
    TBtnPesquisa* btpCliente;
    QGroupBox* gbcConsumidor;
    QRadioButton* rbtConsTodos;
    QRadioButton* rbtConsLista;
    TBtnPesquisa* btpConsumidor;
    // How many clients and consumers the lists hold, under "Lista".
    QLabel* lblQtCliente;
    QLabel* lblQtConsumidor;
    QGroupBox* grbSituacao;
    QCheckBox* chbConcluido;
    QCheckBox* chbPendente;
    QCheckBox* chbCancelado;
    // The period: from and to days, both inclusive, either one empty for an open end.
    QGroupBox* grbPeriodo;
    QLabel* lblDtInicial;
    TDateEdit* dtpInicial;
    QLabel* lblDtFinal;
    TDateEdit* dtpFinal;
    QPushButton* btnHoje;
    QPushButton* btnUltimos7;
    QPushButton* btnEsteMes;
    QPushButton* btnSemPeriodo;

    TADOIBQuery* qryCliente;
    TField* qryClienteCDCLIENTE;
    TField* qryClienteNMRAZSOCCLIE;
    TDataSource* dtsCliente;
    TClientDataSet* cdsConsumidor;
    TField* cdsConsumidorIDMARCADO;
    TField* cdsConsumidorCHAVE;
    TField* cdsConsumidorNMRAZSOCCLIE;
    TField* cdsConsumidorCDCONSUMIDOR;
    TField* cdsConsumidorNMCONSUMIDOR;
    TDataSource* dtsConsumidor;

    void vd_Cliente();
    void vd_Consumidor();
    void vd_Situacao();
    /// Each day typed is a whole day on the calendar, and the first is not after the last.
    void vd_Periodo();
    /// With true saves the controls into Situacao; with false sets the controls from it.
    void SituacaoFiltro(bool save);
    /// All situations, all clients, all consumers, both lists emptied; clears boFiltro.
    void ResetToDefaults();
    /// Says under each "Lista" how many clients and consumers its list holds, and how many
    /// consumers the last client pick left out.
    void ShowChosenCounts();
    /// The lists of the saved options read as lists the pickers make; a damaged one (a file
    /// edited by hand, cut short) ends the load before anything of it is applied.
    void vd_OpcoesSalvas();

    void FormCreate(QObject* sender) override;
    void FormActivate(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;
    void rbtClieTodosClick(QObject* sender);
    void rbtClieListaClick(QObject* sender);
    void rbtConsTodosClick(QObject* sender);
    void rbtConsListaClick(QObject* sender);
    void sbtConfirmaClick(QObject* sender);
    void btpClienteClick(QObject* sender);
    void btpConsumidorClick(QObject* sender);
    void btfSaveOpcClick(QObject* sender) override;
    void btfLoadOpcClick(QObject* sender) override;

    /// The situation set of the ticked boxes, in the order P, F, C.
    QString SituationSet() const;

    /// The quick choices of the period, counted from today.
    enum class TPeriodChoice { Today, LastSevenDays, ThisMonth, None };
    void ChoosePeriod(TPeriodChoice choice);
    static QPair<QDate, QDate> PeriodOf(TPeriodChoice choice, const QDate& today);

    /// Shows the dialog modally for the screen that opens it; the confirmed filter loads into
    /// that screen's list. The same dialog serves every screen, one opening at a time.
    void ShowModalFor(TOrderListLoader& screen);

private:
    TOrderListLoader* m_screen = nullptr; // the screen of the opening in course
    /// Leaves out the consumers whose client is no longer in the client list.
    void keepConsumersOfListedClients();

    int m_consumersDropped = 0; // by the last client pick, until the consumer list changes again

    void createControls();
    void createPeriod();
    void fitGroupsToFont();
    void createQueries();
    /// Names for a screen reader where the caption is a glyph or sits on a container.
    void nameForScreenReaders();
};

/// The last confirmed state of the dialog's controls.
struct TSituacao {
    bool boClieLista = false;
    bool boConsLista = false;
    bool boPendente = false;
    bool boCancelado = false;
    bool boConcluido = false;
    QDate dtInicial;
    QDate dtFinal;
};

// Module-level state of the filter unit: it outlives every screen.
PKG_API extern TfrmFiltConsDelivery* frmFiltConsDelivery;
PKG_API extern QString stCliente;
PKG_API extern QString stConsumidor;
PKG_API extern TSituacao Situacao;
/// Set by the screen when it loads a branch's own list: the dialog's next opening starts from
/// its defaults, and clears it. Kept with the dialog, which reads it, so that the dialog needs
/// nothing of the screen.
PKG_API extern bool boFiltro;

/// Opens the dialog modally for the screen (creating it at the first opening) and returns once
/// it is closed.
PKG_API void CriaFiltConsPedVenda(TOrderListLoader& screen);
