#pragma once

#include "forms/Form.h"
#include "FrameworkExport.h"

#include <QList>
#include <QPair>
#include <QPointer>

#include <memory>

class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QVBoxLayout;
class TButtonFlat;
class TDataSource;
class TDBGrid;
class TDBNavigator;
class TDBSummary;
class TDBText;
class TLayoutMemory;
class TMenuItem;
class TMessages;
class TPageControl;
class TPanel;
class TTabSheet;

/// Base of the suite's query screens: a toolbar, an operation and a maintenance menu, a page
/// control whose first page holds the main grid, and a navigator. Search and copy form the
/// record-dependent command pair: they need a record of the visible page.
class FW_API TfrmPadraoGrid : public TForm {
    Q_OBJECT
public:
    explicit TfrmPadraoGrid(QWidget* parent = nullptr);
    ~TfrmPadraoGrid() override;

    QMenuBar* mnuMenu;
    QMenu* mnuOperacao;
    QMenu* mnuManutencao;
    TMenuItem* mnuProcurar;
    TMenuItem* mnuCopiar;
    TMenuItem* mnuExportar;
    TMenuItem* mnuLayoutPadrao;
    TMenuItem* mnuVerificar;
    TMenuItem* mnuImprimir;
    TMenuItem* mnuFechar;
    TMenuItem* mnuIncluir;
    TMenuItem* mnuAlterar;
    TMenuItem* mnuExcluir;
    TMenuItem* mnuCancelar;
    TMenuItem* mnuConfirmar;

    TPanel* panMenu;
    QLabel* lblCodTela;
    TButtonFlat* sbtVerificar;
    TButtonFlat* sbtProcurar;
    TButtonFlat* sbtCopiar;
    TButtonFlat* sbtExportar;
    TButtonFlat* sbtImprimir;
    TButtonFlat* sbtAjuda;
    TButtonFlat* sbtFechar;

    TPageControl* pgcPadrao;
    TTabSheet* tshPadrao;
    TPanel* panDbgPadrao;
    QScrollArea* scbFolhaDados;
    QVBoxLayout* scbFolhaDadosLayout;
    TDBGrid* dbgPadrao;
    /// Under the main grid: which filter narrows the list (hidden while none does), and the
    /// summary of the main data set (empty until a screen gives it a text).
    QLabel* lblFiltroAtivo;
    TDBSummary* dbsPadrao;
    TPanel* panNavigator;
    TDBText* dbtNome;
    TDBNavigator* dbnPadrao;

    TDataSource* dtsPadrao;
    TMessages* msgPadrao;
    TMessages* msgMensagensPadroes;
    QObject* psdConfigurar;
    QObject* prdImprimir;
    QMenu* pmnNavegar;

    /// Says under the main grid which filter narrows its list; an empty text hides the line.
    void ShowActiveFilter(const QString& description);
    QString ActiveFilter() const;

    /// The record-dependent command pair: its two buttons and their menu twins.
    QList<TButtonFlat*> RecordCommandButtons() const;
    QList<TMenuItem*> RecordCommandMenuItems() const;

    void FormCreate(QObject* sender) override;
    void FormClose(QObject* sender, TCloseAction& action) override;
    /// Base: the pair follows the main data set.
    virtual void dtsPadraoStateChange(QObject* sender);
    /// Base: the find dialog over the main grid's data.
    virtual void sbtProcurarClick(QObject* sender);
    /// Base: nothing to refresh.
    virtual void sbtVerificarClick(QObject* sender);
    /// Copies the current row of the visible grid to the clipboard as the grid shows it, its
    /// cells joined by tabs (as Ctrl+C in the grid does).
    virtual void sbtCopiarClick(QObject* sender);
    /// Saves the visible grid as a CSV file, suggesting ExportFileName() as its name.
    virtual void sbtExportarClick(QObject* sender);
    /// The name the export suggests, without ".csv": the base gives the visible page's caption.
    virtual QString ExportFileName() const;

    /// Offers the export command in the operation menu and, at that left edge, on the toolbar,
    /// enabled while the visible page's grid has rows. A screen switches it on; it is off
    /// otherwise.
    void SwitchOnExport(int toolbarLeft);
    /// Keeps the screen's size and position and its grids' column widths in the user's
    /// settings when it closes, brings them back when it opens, and offers the operation
    /// menu's command that puts the designed layout back. Switched on by a screen.
    void SwitchOnLayoutMemory();
    /// Puts the designed size, position and column widths back and forgets the kept ones.
    virtual void mnuLayoutPadraoClick(QObject* sender);

protected:
    /// Room between the toolbar and the page control for a screen's own panels.
    void insertTopPanel(QWidget* panel);
    /// The grid of the visible page (the copy command takes its record).
    virtual TDBGrid* visibleGrid() const;

    void showEvent(QShowEvent* event) override;

private:
    /// Enables the export command exactly when the visible grid's data set is open with rows.
    void syncExportCommand();
    /// Follows every grid's data and the page control, once the screen has set them up.
    void followGridsForExport();

    QVBoxLayout* m_layout;
    std::unique_ptr<TLayoutMemory> m_layoutMemory;
    bool m_exportOn = false;
    QList<QPair<QPointer<TDataSource>, int>> m_exportListeners;
};
