/*
 * Builds the common frame of a grid query screen in one constructor: menu bar, toolbar, paged grid
 * with its status lines, and navigator, stacked in one vertical layout. One data source feeds
 * grid, summary and navigator, and its state changes switch the search and copy commands. Clicks
 * and menu items end in the same virtual handlers, which a derived screen overrides. Export and
 * layout memory are optional: a screen switches them on before the first showing, because the show
 * event is where grids are subscribed to and a kept layout is restored. Closing saves the layout,
 * and destruction removes the remaining listeners.
 */
#include "forms/Frmpadrgrid.h"

#include "runtime/Application.h"
#include "controls/ButtonFlat.h"
#include "DataSet.h"
#include "DataSource.h"
#include "controls/DBControls.h"
#include "grid/DBGrid.h"
#include "grid/DBSummary.h"
#include "Field.h"
#include "grid/GridExport.h"
#include "forms/LayoutMemory.h"
#include "services/Mrv_msg.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "controls/SuiteIcons.h"
#include "forms/Panel.h"
#include "services/Procurar.h"
#include "runtime/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Places a button by fixed coordinates, since the toolbar panel has no layout of its own. With top
// 4 and height 25, it leaves 4 pixels below it in the 33-pixel panel. The text is set although
// only the icon is drawn, so the button still carries its caption.
TButtonFlat* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap glyph, const QString& hint, int left)
{
    auto* button = new TButtonFlat(parent, hint);
    button->setObjectName(QLatin1String(name));
    button->setText(hint);
    button->setIcon(parent->style()->standardIcon(glyph));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setGeometry(left, 4, 25, 25);
    return button;
}

/// The scroll box of the order page: it never scrolls, since the grid scrolls its own rows (two
/// vertical bars side by side in a small window); the window cannot be made smaller than the
/// grid and the notes under it need.
class SheetScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // Asks for the content's minimum plus the frame on both sides; a frame of 1 pixel would add 2
    // to width and height, and the order page's frameless box adds 0. Without this override,
    // QScrollArea would report a small minimum of its own, and with both scroll bars off the cut
    // part could not be reached. The base's answer serves until a widget is set.
    QSize minimumSizeHint() const override
    {
        if (!widget())
            return QScrollArea::minimumSizeHint();
        const int frame = 2 * frameWidth();
        return widget()->minimumSizeHint() + QSize(frame, frame);
    }
};

} // namespace

// The order matters: the widgets are created first, then tied to the data source, and the handlers
// come last because they use the finished members. No data set is attached here, so handlers must
// cope with a source that has none.
TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent)
    : TForm(TFormStyle::fsMDIChild, parent)
{
    setObjectName(QStringLiteral("frmPadraoGrid"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    mnuMenu = new QMenuBar(this);
    mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    // Keeps the menu inside the form on platforms that would otherwise move it to a global menu
    // bar.
    mnuMenu->setNativeMenuBar(false);
    mnuOperacao = mnuMenu->addMenu(tr("&Operação"));
    mnuOperacao->setObjectName(QStringLiteral("mnuOperacao"));
    mnuManutencao = mnuMenu->addMenu(tr("&Manutenção"));
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    // Creates an action that belongs both to its menu and to the form. The second addAction is
    // what makes the shortcut work: with this context a key fires only while the focus is in a
    // widget holding the action, or in one of its children. Several open MDI children can
    // therefore each have F5 without the keys becoming ambiguous.
    const auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        auto* action = new TMenuItem(QLatin1String(name), caption, this);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        menu->addAction(action);
        addAction(action);
        return action;
    };
    mnuVerificar = item(mnuOperacao, "mnuVerificar", tr("&Atualizar"));
    mnuVerificar->setShortcut(QKeySequence(Qt::Key_F5));
    mnuProcurar = item(mnuOperacao, "mnuProcurar", tr("Pr&ocurar..."));
    mnuProcurar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    mnuCopiar = item(mnuOperacao, "mnuCopiar", tr("&Copiar registro"));
    mnuExportar = item(mnuOperacao, "mnuExportar", tr("&Exportar..."));
    // Hidden until SwitchOnExport; the layout command below likewise waits for
    // SwitchOnLayoutMemory.
    mnuExportar->setVisible(false);
    mnuLayoutPadrao = item(mnuOperacao, "mnuLayoutPadrao", tr("Restaurar &layout padrão"));
    mnuLayoutPadrao->setVisible(false);
    mnuImprimir = item(mnuOperacao, "mnuImprimir", tr("&Imprimir"));
    mnuFechar = item(mnuOperacao, "mnuFechar", tr("&Fechar"));
    // As the window menu of an MDI child closes it, on every desktop.
    mnuFechar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    // The base binds no handler to the maintenance items, so a screen that offers them sets their
    // OnClick itself.
    mnuIncluir = item(mnuManutencao, "mnuIncluir", tr("&Incluir"));
    mnuAlterar = item(mnuManutencao, "mnuAlterar", tr("&Alterar"));
    mnuExcluir = item(mnuManutencao, "mnuExcluir", tr("&Excluir"));
    mnuCancelar = item(mnuManutencao, "mnuCancelar", tr("&Cancelar"));
    mnuConfirmar = item(mnuManutencao, "mnuConfirmar", tr("C&onfirmar"));
    m_layout->setMenuBar(mnuMenu);

    panMenu = new TPanel(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFixedHeight(33);
    panMenu->setFrameShape(QFrame::StyledPanel);
    sbtVerificar = toolButton(panMenu, "sbtVerificar", QStyle::SP_BrowserReload, tr("Atualizar"), 4);
    sbtProcurar = toolButton(panMenu, "sbtProcurar", QStyle::SP_FileDialogContentsView, tr("Procurar"), 40);
    sbtCopiar = toolButton(panMenu, "sbtCopiar", QStyle::SP_FileDialogDetailedView, tr("Copiar registro"), 76);
    // Shares the left edge 112 with the print button. It stays hidden until SwitchOnExport moves
    // it to the place the screen chooses.
    sbtExportar = toolButton(panMenu, "sbtExportar", QStyle::SP_DialogSaveButton, tr("Exportar"), 112);
    sbtExportar->setVisible(false);
    sbtImprimir = toolButton(panMenu, "sbtImprimir", QStyle::SP_DriveHDIcon, tr("Imprimir"), 112);
    sbtAjuda = toolButton(panMenu, "sbtAjuda", QStyle::SP_DialogHelpButton, tr("Ajuda"), 148);
    sbtAjuda->setIcon(SuiteIcons::help()); // the styles' own is a stand-in (two red arrows)
    sbtFechar = toolButton(panMenu, "sbtFechar", QStyle::SP_DialogCloseButton, tr("Fechar"), 184);
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    m_layout->addWidget(panMenu);

    pgcPadrao = new TPageControl(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    tshPadrao = new TTabSheet(pgcPadrao, QString());
    tshPadrao->setObjectName(QStringLiteral("tshPadrao"));
    auto* pageLayout = new QVBoxLayout(tshPadrao);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    panDbgPadrao = new TPanel(tshPadrao);
    panDbgPadrao->setObjectName(QStringLiteral("panDbgPadrao"));
    pageLayout->addWidget(panDbgPadrao);
    auto* panelLayout = new QVBoxLayout(panDbgPadrao);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    scbFolhaDados = new SheetScrollArea(panDbgPadrao);
    scbFolhaDados->setObjectName(QStringLiteral("scbFolhaDados"));
    // Lets the sheet fill the viewport, so the grid gets the real height available and scrolls its
    // rows within it.
    scbFolhaDados->setWidgetResizable(true);
    scbFolhaDados->setFrameShape(QFrame::NoFrame);
    scbFolhaDados->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scbFolhaDados->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scbFolhaDados->setFocusPolicy(Qt::NoFocus); // no invisible stop between the tabs and the grid
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it together with the grid.
    auto* sheet = new QWidget;
    scbFolhaDadosLayout = new QVBoxLayout(sheet);
    scbFolhaDadosLayout->setContentsMargins(0, 0, 0, 0);
    scbFolhaDadosLayout->setSpacing(0);
    dbgPadrao = new TDBGrid(sheet);
    dbgPadrao->setObjectName(QStringLiteral("dbgPadrao"));
    dbgPadrao->RowSelect = true;
    scbFolhaDadosLayout->addWidget(dbgPadrao, 1);
    scbFolhaDados->setWidget(sheet);
    panelLayout->addWidget(scbFolhaDados);
    // The filter line over the count, not beside it: the count by situation takes most of the
    // width, and beside it a period or a list of clients broke into three or four lines that
    // took the grid's rows.
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(4, 2, 4, 2);
    footer->setSpacing(0);
    lblFiltroAtivo = new QLabel(tshPadrao);
    lblFiltroAtivo->setObjectName(QStringLiteral("lblFiltroAtivo"));
    // Plain text keeps characters such as "<" in a filter value from being read as markup.
    lblFiltroAtivo->setTextFormat(Qt::PlainText);
    lblFiltroAtivo->setWordWrap(true); // in a narrow window a second line rather than a cut
    lblFiltroAtivo->hide();
    dbsPadrao = new TDBSummary(tshPadrao);
    dbsPadrao->setObjectName(QStringLiteral("dbsPadrao"));
    dbsPadrao->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(lblFiltroAtivo);
    footer->addWidget(dbsPadrao);
    pageLayout->addLayout(footer);
    m_layout->addWidget(pgcPadrao, 1);

    panNavigator = new TPanel(this);
    panNavigator->setObjectName(QStringLiteral("panNavigator"));
    panNavigator->setFixedHeight(30);
    auto* navigatorLayout = new QHBoxLayout(panNavigator);
    navigatorLayout->setContentsMargins(6, 2, 6, 2);
    dbtNome = new TDBText(panNavigator);
    dbtNome->setObjectName(QStringLiteral("dbtNome"));
    dbnPadrao = new TDBNavigator(panNavigator);
    dbnPadrao->setObjectName(QStringLiteral("dbnPadrao"));
    navigatorLayout->addWidget(dbtNome, 1);
    navigatorLayout->addWidget(dbnPadrao);
    m_layout->addWidget(panNavigator);

    dtsPadrao = new TDataSource(this);
    dtsPadrao->setObjectName(QStringLiteral("dtsPadrao"));
    msgPadrao = new TMessages(this);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));
    msgMensagensPadroes = new TMessages(this);
    msgMensagensPadroes->setObjectName(QStringLiteral("msgMensagensPadroes"));
    psdConfigurar = new QObject(this);
    psdConfigurar->setObjectName(QStringLiteral("psdConfigurar"));
    prdImprimir = new QObject(this);
    prdImprimir->setObjectName(QStringLiteral("prdImprimir"));
    pmnNavegar = new QMenu(this);
    pmnNavegar->setObjectName(QStringLiteral("pmnNavegar"));

    // The lines under the grid are its status: announced as they change, said with the grid.
    Fw::MakeStatusLine(lblFiltroAtivo, dbgPadrao);
    Fw::MakeStatusLine(dbsPadrao, dbgPadrao);
    dbgPadrao->SetDataSource(dtsPadrao);
    dbsPadrao->SetDataSource(dtsPadrao);
    dbnPadrao->SetDataSource(dtsPadrao);

    // Handlers bound by name: the calls are virtual, so a screen's handler takes their place.
    dtsPadrao->OnStateChange = [this](QObject* sender) { dtsPadraoStateChange(sender); };
    sbtProcurar->OnClick = [this](QObject* sender) { sbtProcurarClick(sender); };
    sbtVerificar->OnClick = [this](QObject* sender) { sbtVerificarClick(sender); };
    sbtCopiar->OnClick = [this](QObject* sender) { sbtCopiarClick(sender); };
    sbtAjuda->OnClick = [this](QObject*) {
        if (TApplication* application = TApplication::instance())
            application->ShowHelp(HelpContext);
    };
    sbtFechar->OnClick = [this](QObject*) { Close(); };
    // The menu twins pass the toolbar button as sender, so a handler sees the same sender
    // whichever way the command was given.
    mnuProcurar->OnClick = [this](QObject*) { sbtProcurarClick(sbtProcurar); };
    mnuVerificar->OnClick = [this](QObject*) { sbtVerificarClick(sbtVerificar); };
    mnuCopiar->OnClick = [this](QObject*) { sbtCopiarClick(sbtCopiar); };
    sbtExportar->OnClick = [this](QObject* sender) { sbtExportarClick(sender); };
    mnuExportar->OnClick = [this](QObject*) { sbtExportarClick(sbtExportar); };
    mnuLayoutPadrao->OnClick = [this](QObject* sender) { mnuLayoutPadraoClick(sender); };
    mnuFechar->OnClick = [this](QObject*) { Close(); };
    // The pair starts disabled, as there are no records yet; dtsPadraoStateChange enables it
    // later.
    for (QWidget* w : {static_cast<QWidget*>(sbtProcurar), static_cast<QWidget*>(sbtCopiar)})
        w->setEnabled(false);
    mnuProcurar->setEnabled(false);
    mnuCopiar->setEnabled(false);
}

// The listeners capture this form, so they must not outlive it on a source that does. The QPointer
// is null for a source already destroyed, which is skipped. The form's own children still exist
// here, since QWidget deletes them only after this body has run.
TfrmPadraoGrid::~TfrmPadraoGrid()
{
    for (const auto& [source, id] : m_exportListeners) {
        if (source)
            source->removeListener(id);
    }
}

QList<TButtonFlat*> TfrmPadraoGrid::RecordCommandButtons() const
{
    return {sbtProcurar, sbtCopiar};
}

QList<TMenuItem*> TfrmPadraoGrid::RecordCommandMenuItems() const
{
    return {mnuProcurar, mnuCopiar};
}

// The whole description also goes into the tooltip. The label is the only place this class keeps
// it, and ActiveFilter() reads it back from there.
void TfrmPadraoGrid::ShowActiveFilter(const QString& description)
{
    Fw::ShowStatus(lblFiltroAtivo, description);
    lblFiltroAtivo->setToolTip(description);
    lblFiltroAtivo->setVisible(!description.isEmpty());
}

QString TfrmPadraoGrid::ActiveFilter() const
{
    return lblFiltroAtivo->text();
}

// Looks up the page control's index at each call, so panels stack in the order they are inserted.
// At first the toolbar is 0 and the page control 1, and the menu bar does not count; the first
// panel takes index 1, and the next one goes to 2, below it.
void TfrmPadraoGrid::insertTopPanel(QWidget* panel)
{
    m_layout->insertWidget(m_layout->indexOf(pgcPadrao), panel);
}

// The base answers with the main grid whatever page is current. A screen with grids on other pages
// overrides this, and copy and export then follow.
TDBGrid* TfrmPadraoGrid::visibleGrid() const
{
    return dbgPadrao;
}

void TfrmPadraoGrid::FormCreate(QObject*) {}

// The layout is saved here, while the window and its grids still exist. An override that does not
// call this one loses the saving as well as the caFree action.
void TfrmPadraoGrid::FormClose(QObject*, TCloseAction& action)
{
    action = TCloseAction::caFree;
    if (m_layoutMemory)
        m_layoutMemory->Save();
}

// Requires browse state, so both commands go off during an edit or insert as well as for a
// missing, closed or empty data set. Only the main source is looked at, not the visible page's.
void TfrmPadraoGrid::dtsPadraoStateChange(QObject*)
{
    TDataSet* dataSet = dtsPadrao->DataSet();
    const bool hasRecords = dataSet && dataSet->State() == TDataSetState::dsBrowse && !dataSet->IsEmpty();
    for (TButtonFlat* button : RecordCommandButtons())
        button->setEnabled(hasRecords);
    for (TMenuItem* item : RecordCommandMenuItems())
        item->setEnabled(hasRecords);
}

// Searches the main source's data set whichever page is shown, unlike copy and export, which go
// through visibleGrid().
void TfrmPadraoGrid::sbtProcurarClick(QObject*)
{
    Procura(dtsPadrao->DataSet());
}

void TfrmPadraoGrid::sbtVerificarClick(QObject*) {}

void TfrmPadraoGrid::sbtCopiarClick(QObject*)
{
    if (TDBGrid* grid = visibleGrid())
        grid->CopyCurrentRow();
}

void TfrmPadraoGrid::sbtExportarClick(QObject*)
{
    ExportaGrade(visibleGrid(), ExportFileName());
}

// The first page is created with an empty caption, so the suggestion is empty until the screen
// names its page.
QString TfrmPadraoGrid::ExportFileName() const
{
    return pgcPadrao->tabText(pgcPadrao->currentIndex());
}

// Call it before the first showing: followGridsForExport subscribes to the grids during a show
// event and does nothing unless the flag is set by then. The base's own buttons start at 4, 40,
// 76, 112, 148 and 184, so the next free place at the same 36-pixel step is 220.
void TfrmPadraoGrid::SwitchOnExport(int toolbarLeft)
{
    m_exportOn = true;
    mnuExportar->setVisible(true);
    sbtExportar->move(toolbarLeft, sbtExportar->y());
    sbtExportar->setVisible(true);
    syncExportCommand();
}

// Reads the visible grid's own source, which may differ from the main one, and treats a missing
// grid, source or data set as no rows. Browse state is not required, so export stays enabled
// during an edit.
void TfrmPadraoGrid::syncExportCommand()
{
    const TDBGrid* grid = visibleGrid();
    const TDataSet* dataSet = grid && grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    const bool hasRows = dataSet && dataSet->Active() && !dataSet->IsEmpty();
    sbtExportar->setEnabled(hasRows);
    mnuExportar->setEnabled(hasRows);
}

// A filled listener list marks the work as done; without that check each further show event would
// subscribe again. Only grids and sources present at that moment are followed, so the screen must
// have assigned them before it is shown. Grids sharing a source each add a listener with its own
// id, and the destructor removes them one by one.
void TfrmPadraoGrid::followGridsForExport()
{
    if (!m_exportOn || !m_exportListeners.isEmpty())
        return;
    for (TDBGrid* grid : findChildren<TDBGrid*>()) {
        if (TDataSource* source = grid->DataSource())
            m_exportListeners.append({source, source->addListener([this](TDataSource::Event) { syncExportCommand(); })});
    }
    // A page change can alter which grid is visible without any data event, so it needs its own
    // trigger.
    connect(pgcPadrao, &QTabWidget::currentChanged, this, [this] { syncExportCommand(); });
    syncExportCommand();
}

// Only prepares the memory; the kept layout is applied in showEvent, so a screen calls this before
// it is shown.
void TfrmPadraoGrid::SwitchOnLayoutMemory()
{
    m_layoutMemory = std::make_unique<TLayoutMemory>(this);
    mnuLayoutPadrao->setVisible(true);
}

void TfrmPadraoGrid::mnuLayoutPadraoClick(QObject*)
{
    if (m_layoutMemory)
        m_layoutMemory->RestoreDefaults();
}

// Show events can recur, for instance after the form was hidden, so the steps here must bear
// repetition. The system menu part does: once an action has lost its shortcuts, it no longer
// matches.
void TfrmPadraoGrid::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    // The window's own menu closes with the desktop's keys (Ctrl+W, Ctrl+F4 here): the screen's
    // close keeps Ctrl+F4, which the window menu shows as its own, and no other key closes it,
    // as the help and the Operação menu say. Two actions sharing a key, neither would run.
    if (QMdiSubWindow* window = MdiWindow(); window && window->systemMenu()) {
        QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
        // Added explicitly, since the platform's list of close keys need not contain the screen's
        // own.
        closeKeys.append(mnuFechar->shortcut());
        for (QAction* action : window->systemMenu()->actions()) {
            bool closes = false;
            for (const QKeySequence& key : action->shortcuts())
                closes = closes || closeKeys.contains(key);
            if (!closes)
                continue;
            // Removes only the keys; the entry can still be chosen with the mouse. Menus draw the
            // text after a tab as the shortcut, so "Close\tCtrl+W" is cut to "Close" and becomes
            // "Close\tCtrl+F4".
            action->setShortcuts({});
            action->setText(action->text().section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t')
                            + mnuFechar->shortcut().toString(QKeySequence::NativeText));
        }
    }
    followGridsForExport();
    // The first showing: the window stands where it was designed; the kept layout comes back.
    if (m_layoutMemory)
        m_layoutMemory->Restore();
}
