// Forms: the MDI lifecycle of a grid screen, modal dialogs, help, and the filter dialog's options.

#include "runtime/Application.h"
#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "runtime/Context.h"
#include "grid/DBGrid.h"
#include "DataSource.h"
#include "Field.h"
#include "controls/Newmenus.h"
#include "forms/Form.h"
#include "forms/Frmfiltropadr.h"
#include "forms/Frmpadrgrid.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Exercises the form framework with real Qt windows: MDI grid screens, modal dialogs, F1 help, the
// record commands and the saved options of a filter dialog. Small derived forms count or log the
// virtual handlers that the framework calls, and the tests compare those records with window
// state, clipboard or settings file. init() gives a test its own main window, MDI area,
// TApplication and absent settings file, and cleanup() takes the windows down again. Grid screens
// go through Create() before Show(), and a shown one belongs to the MDI area from then on.
class GridScreen : public TfrmPadraoGrid {
public:
    int activations = 0;
    int closes = 0;
    int creates = 0;
    // Works both ways: with overrideAction set it is the action forced on the close, and after
    // FormClose() it holds the action that was finally used.
    TCloseAction closeAction = TCloseAction::caFree;
    bool overrideAction = false;

    void FormCreate(QObject* sender) override
    {
        TfrmPadraoGrid::FormCreate(sender);
        // Counted after the base returns, so a base FormCreate() that throws leaves the count at
        // 0.
        ++creates;
    }
    void FormActivate(QObject*) override { ++activations; }
    void FormClose(QObject* sender, TCloseAction& action) override
    {
        TfrmPadraoGrid::FormClose(sender, action);
        ++closes;
        // The base has already put its choice in action, so an override here has the last word.
        // Without one, closeAction just records what the base chose.
        if (overrideAction)
            action = closeAction;
        closeAction = action;
    }
};

// Logs handler calls in order, with the sender's object name for the two commands, so a test can
// tell which control the framework passed as well as which handler ran.
class SearchingScreen : public TfrmPadraoGrid {
public:
    QStringList calls;
    void sbtProcurarClick(QObject* sender) override
    {
        calls.append(QStringLiteral("procurar:") + sender->objectName());
        // Goes on to the base so that the search really runs and can be counted by the scripted
        // person. The verificar handler below stops at the log.
        TfrmPadraoGrid::sbtProcurarClick(sender);
    }
    void sbtVerificarClick(QObject* sender) override { calls.append(QStringLiteral("verificar:") + sender->objectName()); }
    void dtsPadraoStateChange(QObject* sender) override
    {
        TfrmPadraoGrid::dtsPadraoStateChange(sender);
        calls.append(QStringLiteral("state"));
    }
};

// A plain dialog that counts its activations. The line edit gives keyboard tests a focused child,
// so that a key has to travel from the child to the form.
class DialogForm : public TForm {
public:
    DialogForm()
        : TForm(TFormStyle::fsDialog)
    {
        edit = new QLineEdit(this);
    }
    QLineEdit* edit;
    int activations = 0;
    void FormActivate(QObject*) override { ++activations; }
};

/// A filter dialog with two check boxes, two radio buttons and a list of its own.
class FilterDialog : public TfrmFiltroPadrao {
public:
    FilterDialog()
    {
        setObjectName(QStringLiteral("frmFiltTeste"));
        // The base constructor has run by now, so grbFiltroPadrao exists and can take the layout.
        auto* layout = new QVBoxLayout(grbFiltroPadrao);
        chbPendente = new QCheckBox(QStringLiteral("Pendente"), grbFiltroPadrao);
        // The object name is also the entry name in the store: a ticked box is saved as
        // "chbPendente=S".
        chbPendente->setObjectName(QStringLiteral("chbPendente"));
        chbCancelado = new QCheckBox(QStringLiteral("Cancelado"), grbFiltroPadrao);
        chbCancelado->setObjectName(QStringLiteral("chbCancelado"));
        // Radio buttons exclude one another among siblings, so the pair gets a box of its own.
        // Checking one unchecks the other.
        auto* group = new QGroupBox(grbFiltroPadrao);
        auto* groupLayout = new QVBoxLayout(group);
        rbtTodos = new QRadioButton(QStringLiteral("Todos"), group);
        rbtTodos->setObjectName(QStringLiteral("rbtClieTodos"));
        rbtLista = new QRadioButton(QStringLiteral("Lista"), group);
        // The saved entry follows this name and not the member's: "rbtClieLista=S".
        rbtLista->setObjectName(QStringLiteral("rbtClieLista"));
        groupLayout->addWidget(rbtTodos);
        groupLayout->addWidget(rbtLista);
        for (QWidget* w : {static_cast<QWidget*>(chbPendente), static_cast<QWidget*>(chbCancelado), static_cast<QWidget*>(group)})
            layout->addWidget(w);
    }

    QCheckBox* chbPendente;
    QCheckBox* chbCancelado;
    QRadioButton* rbtTodos;
    QRadioButton* rbtLista;
    // A value with no control behind it, so the two overrides below must carry it to and from
    // Opcoes themselves.
    QString stCliente;
    // Snapshot of two control states taken during loading, such as "1,1" when both are checked. It
    // proves the order in which base and dialog load.
    QString seenAtLoad;

    void btfSaveOpcClick(QObject* sender) override
    {
        // The base goes first and the dialog then adds its own entry to Opcoes. One click is
        // expected to put both kinds of entry in the file.
        TfrmFiltroPadrao::btfSaveOpcClick(sender);
        Opcoes.SetValues(QStringLiteral("stCliente"), stCliente);
    }
    void btfLoadOpcClick(QObject* sender) override
    {
        TfrmFiltroPadrao::btfLoadOpcClick(sender);
        // Overwrites the old text even if the entry is absent, in which case the result is an
        // empty string. emptyEntryIsRemovedFromStore() depends on that.
        stCliente = Opcoes.Values(QStringLiteral("stCliente"));
        // The base's states are already loaded when the dialog's part runs.
        seenAtLoad = QStringLiteral("%1,%2").arg(chbPendente->isChecked()).arg(rbtLista->isChecked());
    }
};

} // namespace

// The fixture holds the windows as raw pointers that init() creates and cleanup() deletes. Slots
// ending in _data feed rows to the slot of the same name, and init() and cleanup() run around each
// row.
class TestForms : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mdiChildShowBecomesActivatedSubWindow();
    void showAgainKeepsOneSubWindow();
    void normalStateRestoresMinimisedChild();
    void returnFromDialogDoesNotActivateChildAgain();
    void closeWithFreeDestroysForm();
    void closeWithMinimizeKeepsForm();
    void modalDialogActivatesOncePerShowing();
    void realModalLoopReturnsWhenDialogCloses();
    void minimisedModalDialogKeepsTheCallerWaiting();
    void f1OpensHelpAtFormContext();

    void recordCommandPairFollowsMainDataSet();
    void handlersBoundByNameReachDerivedForm();
    void copyCommandCopiesCurrentRecordOfGrid();
    void filterOptionsRoundTripThroughStore_data();
    void filterOptionsRoundTripThroughStore();
    void writesToAStoreThatCannotTakeThemSaySo_data();
    void writesToAStoreThatCannotTakeThemSaySo();
    void optionsSaveAndLoadWithDialogsOwnEntries();
    void emptyEntryIsRemovedFromStore();
    void loadWithNothingSavedChangesNothing();

private:
    QMainWindow* m_main = nullptr;
    QMdiArea* m_area = nullptr;
    TApplication* m_application = nullptr;
    // Lives as long as the test object, so files made by one test are still there for the next.
    QTemporaryDir m_dir;
};

// Runs before each test function and each data row. A failed check here keeps the test itself from
// running.
void TestForms::init()
{
    QVERIFY(m_dir.isValid());
    // Set every time, because the unwritable-store test leaves the path pointing elsewhere.
    TSettings::setFilePath(m_dir.filePath(QStringLiteral("retaguarda.ini")));
    // Drops options saved by an earlier test. The result is ignored, since on the first run there
    // is no file to remove.
    QFile::remove(TSettings::filePath());
    m_main = new QMainWindow;
    m_area = new QMdiArea(m_main);
    m_main->setCentralWidget(m_area);
    m_main->resize(900, 700);
    m_application = new TApplication(m_main, m_area);
    m_main->show();
    // Activation and focus tests need a main window that is already active, or their first counts
    // would depend on the window system's timing.
    QVERIFY(QTest::qWaitForWindowActive(m_main));
}

// Deletes the application object before the window and area it was built on.
void TestForms::cleanup()
{
    delete m_application;
    m_application = nullptr;
    // Takes m_area and the subwindows in it along as children. init() sets m_area anew before the
    // next test uses it.
    delete m_main;
    m_main = nullptr;
    // The context is reached through a shared accessor and outlives the windows, so it is cleared
    // to keep tests independent.
    TContext::current().reset();
}

void TestForms::mdiChildShowBecomesActivatedSubWindow()
{
    QPointer<GridScreen> screen = new GridScreen;
    screen->Create();
    QCOMPARE(screen->creates, 1);
    screen->Show();

    QVERIFY(screen->MdiWindow());
    QCOMPARE(m_area->subWindowList().size(), 1);
    QCOMPARE(m_area->subWindowList().first()->widget(), screen.data());
    // Activation may arrive through the event loop, so this waits for it where a plain compare
    // could run too early.
    QTRY_COMPARE(m_area->activeSubWindow(), screen->MdiWindow());
    QVERIFY(screen->isVisible());
    // Showing the form and activating its subwindow must together count as one activation, not
    // two.
    QCOMPARE(screen->activations, 1);
}

void TestForms::showAgainKeepsOneSubWindow()
{
    auto* first = new GridScreen;
    first->Create();
    first->Show();
    auto* second = new GridScreen;
    second->Create();
    second->Show();
    QTRY_COMPARE(m_area->activeSubWindow(), second->MdiWindow());
    // Baseline taken once the second screen is active. If it is 1 here, the two later Show() calls
    // must bring it to 2 and then 3.
    const int before = first->activations;

    first->Show();
    QCOMPARE(m_area->subWindowList().size(), 2);
    QTRY_COMPARE(m_area->activeSubWindow(), first->MdiWindow());
    QCOMPARE(first->activations, before + 1);

    // Shown again while it is the active one: activated once more, still one subwindow.
    first->Show();
    QCOMPARE(m_area->subWindowList().size(), 2);
    QCOMPARE(first->activations, before + 2);
}

// Coming back to the main window from a dialog is not an activation of the MDI child: the child
// stayed the active subwindow throughout, so its handler must not run again.
void TestForms::returnFromDialogDoesNotActivateChildAgain()
{
    auto* screen = new GridScreen;
    screen->Create();
    screen->Show();
    QTRY_COMPARE(m_area->activeSubWindow(), screen->MdiWindow());
    const int before = screen->activations;

    DialogForm dialog;
    dialog.Show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.hide();
    // Asked for explicitly, so the test does not rely on the window manager to pick the main
    // window after the dialog hides.
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main));
    // Lets events still queued be handled first, so that a late extra activation would show up in
    // the count.
    QCoreApplication::processEvents();
    QCOMPARE(screen->activations, before);
}

// Walks one child through minimised, normal, maximised and normal again, reading the state back at
// once after each change. wsNormal has to undo both of the other states.
void TestForms::normalStateRestoresMinimisedChild()
{
    auto* screen = new GridScreen;
    screen->Create();
    screen->Show();
    screen->SetWindowState(TWindowState::wsMinimized);
    QCOMPARE(screen->WindowState(), TWindowState::wsMinimized);
    screen->SetWindowState(TWindowState::wsNormal);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
    QVERIFY(screen->isVisible());
    screen->SetWindowState(TWindowState::wsMaximized);
    QCOMPARE(screen->WindowState(), TWindowState::wsMaximized);
    screen->SetWindowState(TWindowState::wsNormal);
    QCOMPARE(screen->WindowState(), TWindowState::wsNormal);
}

void TestForms::closeWithFreeDestroysForm()
{
    QPointer<GridScreen> screen = new GridScreen;
    screen->Create();
    screen->Show();
    // Fetched before Close(), since the form may be gone afterwards. The wrapping subwindow has to
    // disappear too, not just the form in it.
    QPointer<QMdiSubWindow> window = screen->MdiWindow();
    screen->Close();
    // The form may already be destroyed here. Then 1 stands in for its count and the check passes;
    // otherwise FormClose() must have run once.
    QCOMPARE(screen ? screen->closes : 1, 1);
    // Destruction may be deferred to the event loop, so the pointer is polled until it clears.
    QTRY_VERIFY(screen.isNull());
    QTRY_VERIFY(window.isNull());
    QVERIFY(m_area->subWindowList().isEmpty());
}

void TestForms::closeWithMinimizeKeepsForm()
{
    QPointer<GridScreen> screen = new GridScreen;
    screen->Create();
    screen->overrideAction = true;
    // The override replaces whatever the base chooses, so this test does not depend on the base's
    // default close action.
    screen->closeAction = TCloseAction::caMinimize;
    screen->Show();
    screen->Close();
    // Carries out pending deferred deletions now. If the close had scheduled one, the pointer
    // would be null at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!screen.isNull());
    QCOMPARE(screen->closes, 1);
    QCOMPARE(screen->WindowState(), TWindowState::wsMinimized);
    QCOMPARE(m_area->subWindowList().size(), 1);
}

void TestForms::modalDialogActivatesOncePerShowing()
{
    // While this object exists, modal showings go to it and not to a waiting user, which is why
    // ShowModal() returns below without anyone closing the dialog.
    ScriptedInteraction person;
    DialogForm dialog;
    dialog.Create();
    int visibleWhileModal = 0;
    person.onModal = [&](QWidget* shown) {
        // Counted inside the callback, the one moment when the dialog is up. After ShowModal() it
        // must be hidden again.
        if (shown == &dialog && dialog.isVisible())
            ++visibleWhileModal;
    };
    dialog.ShowModal();
    QCOMPARE(dialog.activations, 1);
    QVERIFY(!dialog.isVisible());
    dialog.ShowModal();
    // The second showing activates the same object again: one activation per showing, not one per
    // lifetime.
    QCOMPARE(dialog.activations, 2);
    QCOMPARE(visibleWhileModal, 2);
    QCOMPARE(person.modals, 2);
}

void TestForms::realModalLoopReturnsWhenDialogCloses()
{
    // The Qt interaction: ShowModal returns once the dialog is hidden by its own close.
    DialogForm dialog;
    dialog.Create();
    bool wasModal = false;
    // Queued before ShowModal() blocks, so it fires inside the modal loop and can inspect and
    // close the dialog from there.
    QTimer::singleShot(0, &dialog, [&] {
        // Recorded here because the modal state is already over when ShowModal() returns. The
        // check follows outside the callback.
        wasModal = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
        dialog.Close();
    });
    dialog.ShowModal();
    QVERIFY(wasModal);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.activations, 1);
}

void TestForms::minimisedModalDialogKeepsTheCallerWaiting()
{
    DialogForm dialog;
    dialog.Create();
    bool waitingAfterMinimise = false;
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.showMinimized(); // as the window manager does
        // Runs events for a while so that the minimise can take its full effect on the dialog.
        QTest::qWait(300);
        // A second timer is needed because the modal loop cannot return while the outer callback
        // is still running. Once that ends, a loop broken by the minimise would return within the
        // 100 ms, and the flag would still be false when it is checked.
        QTimer::singleShot(100, &dialog, [&] {
            waitingAfterMinimise = true; // ShowModal has not returned
            dialog.showNormal();
            dialog.Close();
        });
    });
    dialog.ShowModal();
    QVERIFY(waitingAfterMinimise);
    QVERIFY(!dialog.isVisible());
}

void TestForms::f1OpensHelpAtFormContext()
{
    QList<int> contexts;
    m_application->OnHelp = [&](int context) { contexts.append(context); };

    DialogForm dialog;
    // The two forms get different numbers, so the list shows which form asked for help and in what
    // order.
    dialog.HelpContext = 13047201;
    dialog.Show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // F1 is sent to the edit, not the form, so the context has to be found from the focused child.
    dialog.edit->setFocus();
    QTRY_VERIFY(dialog.edit->hasFocus());
    QTest::keyClick(dialog.edit, Qt::Key_F1);
    QCOMPARE(contexts, QList<int>{13047201});

    auto* screen = new GridScreen;
    screen->HelpContext = 13047200;
    screen->Create();
    screen->Show();
    // The help button reports its own screen's context, although the dialog is still open.
    screen->sbtAjuda->Click();
    QCOMPARE(contexts, (QList<int>{13047201, 13047200}));

    dialog.HelpContext = 0; // no help for this form
    QTest::keyClick(dialog.edit, Qt::Key_F1);
    // Still the two earlier entries: a context of 0 makes F1 call nothing.
    QCOMPARE(contexts.size(), 2);
}

// The record commands follow the data set behind dtsPadrao: enabled with at least one row,
// disabled when it is closed or open without rows. Buttons and menu items must agree at each step.
void TestForms::recordCommandPairFollowsMainDataSet()
{
    GridScreen screen;
    screen.Create();
    TClientDataSet cds;
    new TField(&cds, QStringLiteral("CODE"), TFieldType::String, 4);
    screen.dtsPadrao->SetDataSet(&cds);
    // Reads the live state on each call, buttons first and then menu items, giving four entries in
    // all.
    const auto pairEnabled = [&] {
        QStringList states;
        for (TButtonFlat* button : screen.RecordCommandButtons())
            states.append(button->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        for (TMenuItem* item : screen.RecordCommandMenuItems())
            states.append(item->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        return states;
    };
    const QStringList off{"off", "off", "off", "off"};
    const QStringList on{"on", "on", "on", "on"};
    // A data set is attached but not yet opened, which counts as no record.
    QCOMPARE(pairEnabled(), off);

    TDataPacket rows;
    rows.fields = {TPacketField{QStringLiteral("CODE"), TFieldType::String, 4}};
    // Values are a flat list read row by row. With one field, one value makes one row.
    rows.values = {QStringLiteral("0001")};
    cds.SetData(rows);
    QCOMPARE(pairEnabled(), on);
    // The data set is reloaded with no values, so it is the lack of rows that turns the commands
    // off here.
    rows.values.clear();
    cds.SetData(rows);
    QCOMPARE(pairEnabled(), off);
    // Brings a row back first. Otherwise the commands would already be off and Close() would prove
    // nothing.
    rows.values = {QStringLiteral("0001")};
    cds.SetData(rows);
    cds.Close();
    QCOMPARE(pairEnabled(), off);
}

// Clicks must reach the overrides in the derived class, and a menu item must act through its
// button: the log shows the button as sender for both.
void TestForms::handlersBoundByNameReachDerivedForm()
{
    ScriptedInteraction person;
    SearchingScreen screen;
    screen.Create();
    TClientDataSet cds;
    new TField(&cds, QStringLiteral("CODE"), TFieldType::String, 4);
    screen.dtsPadrao->SetDataSet(&cds);
    TDataPacket rows;
    rows.fields = {TPacketField{QStringLiteral("CODE"), TFieldType::String, 4}};
    rows.values = {QStringLiteral("0001")};
    cds.SetData(rows);
    // Opening is one state change. The reload adds a close and an open, which makes three.
    QCOMPARE(screen.calls, QStringList{"state"}); // opened
    cds.SetData(rows);
    QCOMPARE(screen.calls, (QStringList{"state", "state", "state"})); // closed for the reload, open again

    screen.calls.clear();
    screen.sbtProcurar->Click();
    screen.mnuProcurar->Click();
    screen.sbtVerificar->Click();
    screen.mnuVerificar->Click();
    QCOMPARE(screen.calls, (QStringList{"procurar:sbtProcurar", "procurar:sbtProcurar", "verificar:sbtVerificar",
                                        "verificar:sbtVerificar"}));
    // Two searches from four clicks: both procurar clicks go on to the base, while the verificar
    // override does not.
    QCOMPARE(person.searches, 2); // the base's search, run by the derived handler
}

void TestForms::copyCommandCopiesCurrentRecordOfGrid()
{
    GridScreen screen;
    screen.Create();
    TClientDataSet cds;
    new TField(&cds, QStringLiteral("CODE"), TFieldType::String, 4);
    new TField(&cds, QStringLiteral("NAME"), TFieldType::String, 20);
    screen.dtsPadrao->SetDataSet(&cds);
    // The reverse of the field order, so the copied text shows that the grid's columns decide the
    // order and not the data set's fields.
    screen.dbgPadrao->SetColumns({QStringLiteral("NAME"), QStringLiteral("CODE")});
    TDataPacket rows;
    rows.fields = {TPacketField{QStringLiteral("CODE"), TFieldType::String, 4},
                   TPacketField{QStringLiteral("NAME"), TFieldType::String, 20}};
    rows.values = {QStringLiteral("0001"), QStringLiteral("Matriz"), QStringLiteral("0002"), QStringLiteral("Centro")};
    cds.SetData(rows);
    // Moves off the first record, so that copying the first row by default would fail. Row two in
    // column order is "Centro", a tab, then "0002".
    cds.Next();
    screen.sbtCopiar->Click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Centro\t0002"));
}

// Entries that a list in an INI file could mangle: commas are its separators, quotes and
// semicolons are special to it, and blanks at the edge are easily trimmed. A list of one line must
// also come back as a list.
void TestForms::filterOptionsRoundTripThroughStore_data()
{
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one line with commas") << QStringList{"stCliente='0001','0002'"};
    QTest::newRow("commas and blanks") << QStringList{"chbPendente=S", "stCliente='0001', '0002'"};
    QTest::newRow("quotes and semicolons") << QStringList{"stConsumidor='O''Brien';'x\"y'"};
    QTest::newRow("accents") << QStringList{"stCliente='José','Conceição'"};
    QTest::newRow("leading blank") << QStringList{" a=b"};
}

void TestForms::filterOptionsRoundTripThroughStore()
{
    QFETCH(QStringList, lines);
    QVERIFY(TSettings::setFilterOptions(QStringLiteral("frmFiltTeste"), lines));
    QCOMPARE(TSettings::filterOptions(QStringLiteral("frmFiltTeste")), lines);
    // Saving an empty list must leave nothing to read back, rather than one empty line.
    QVERIFY(TSettings::setFilterOptions(QStringLiteral("frmFiltTeste"), {}));
    QCOMPARE(TSettings::filterOptions(QStringLiteral("frmFiltTeste")), QStringList{});
}

void TestForms::writesToAStoreThatCannotTakeThemSaySo_data()
{
    // As root a read-only file is still written: what stands at the path makes it unwritable.
    QTest::addColumn<QString>("store");
    QTest::newRow("a folder where the file should be") << "folder.ini";
    // Here the parent of the path is a plain file, so the folder for the store cannot be created.
    QTest::newRow("a file where its folder should be") << "plain-file/retaguarda.ini";
}

void TestForms::writesToAStoreThatCannotTakeThemSaySo()
{
    QFETCH(QString, store);
    // Both obstacles are set up for both rows. The folder outlives a row, and making the directory
    // or opening the file again succeeds on the second pass.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.ini")));
    QFile plain(m_dir.filePath(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The control case: the same setter reports success on a good path, so the failures below come
    // from the path.
    QVERIFY(TSettings::setRefreshMinutes(QStringLiteral("frmTeste"), 5)); // the writable store takes it
    TSettings::setFilePath(m_dir.filePath(store));
    QVERIFY(!TSettings::setValue(QStringLiteral("a/b"), 1));
    QVERIFY(!TSettings::setFilterOptions(QStringLiteral("frmFiltTeste"), {QStringLiteral("chbPendente=S")}));
    QVERIFY(!TSettings::setFormBounds(QStringLiteral("frmTeste"), QRect(1, 2, 300, 200)));
    QVERIFY(!TSettings::setRefreshMinutes(QStringLiteral("frmTeste"), 10));
    QVERIFY(!TSettings::setExportFolder(m_dir.path()));
    // The rejected entry must not be readable afterwards, as it would be if it lingered in memory.
    QVERIFY(TSettings::filterOptions(QStringLiteral("frmFiltTeste")).isEmpty());
}

void TestForms::optionsSaveAndLoadWithDialogsOwnEntries()
{
    FilterDialog dialog;
    dialog.Create();
    dialog.chbPendente->setChecked(true);
    dialog.chbCancelado->setChecked(false);
    dialog.rbtLista->setChecked(true);
    // Doubled quotes, commas, a semicolon and an equals sign inside the value. It must return
    // whole, so the name has to end at the first "=".
    dialog.stCliente = QStringLiteral("'0001','O''Brien','a,b; c=d'");
    dialog.btfSaveOpc->Click();

    // In the file, under the dialog's name, beside the base's own states.
    {
        // Reads the file through a separate QSettings object, so the check does not lean on
        // TSettings reading back its own format.
        QSettings raw(TSettings::filePath(), QSettings::IniFormat);
        const QStringList lines = raw.value(QStringLiteral("filters/frmFiltTeste")).toStringList();
        QVERIFY2(lines.contains(QStringLiteral("chbPendente=S")), qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(lines.contains(QStringLiteral("chbCancelado=N")));
        QVERIFY(lines.contains(QStringLiteral("rbtClieLista=S")));
        QVERIFY(lines.contains(QStringLiteral("rbtClieTodos=N")));
        QVERIFY(lines.contains(QStringLiteral("stCliente='0001','O''Brien','a,b; c=d'")));
    }

    // Changes the first dialog without saving. The store still holds the earlier states, which
    // both loads below must bring back.
    dialog.chbPendente->setChecked(false);
    dialog.chbCancelado->setChecked(true);
    dialog.rbtTodos->setChecked(true);
    dialog.stCliente.clear();

    FilterDialog other; // a new instance reads the same store
    other.Create();
    other.btfLoadOpc->Click();
    QVERIFY(other.chbPendente->isChecked());
    QVERIFY(!other.chbCancelado->isChecked());
    QVERIFY(other.rbtLista->isChecked());
    QVERIFY(!other.rbtTodos->isChecked());
    QCOMPARE(other.stCliente, QStringLiteral("'0001','O''Brien','a,b; c=d'"));
    // Both ones mean the base had restored the check box and the radio button before the dialog's
    // own part ran.
    QCOMPARE(other.seenAtLoad, QStringLiteral("1,1"));

    // Loading by direct call must give the same result as the button, and must replace the unsaved
    // changes made above.
    dialog.LoadOptions();
    QVERIFY(dialog.chbPendente->isChecked());
    QVERIFY(dialog.rbtLista->isChecked());
    QCOMPARE(dialog.stCliente, other.stCliente);
}

void TestForms::emptyEntryIsRemovedFromStore()
{
    FilterDialog dialog;
    dialog.Create();
    dialog.stCliente = QStringLiteral("'0001'");
    dialog.SaveOptions();
    QVERIFY(TSettings::filterOptions(dialog.OptionsKey()).contains(QStringLiteral("stCliente='0001'")));

    dialog.stCliente.clear();
    dialog.SaveOptions();
    const QStringList lines = TSettings::filterOptions(dialog.OptionsKey());
    // The control states are still stored, so the missing stCliente entry is not just the effect
    // of an empty store.
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith(QLatin1String("stCliente")), qPrintable(line));

    // Text that a load must replace. Skipping the absent entry would leave it standing.
    dialog.stCliente = QStringLiteral("stale");
    dialog.LoadOptions();
    QCOMPARE(dialog.stCliente, QString());
}

// With no saved options a load must keep the states already set, rather than read the missing
// entries as unchecked.
void TestForms::loadWithNothingSavedChangesNothing()
{
    FilterDialog dialog;
    dialog.Create();
    dialog.chbCancelado->setChecked(true);
    dialog.rbtTodos->setChecked(true);
    dialog.LoadOptions();
    QVERIFY(dialog.chbCancelado->isChecked());
    QVERIFY(!dialog.chbPendente->isChecked());
    QVERIFY(dialog.rbtTodos->isChecked());
    QVERIFY(dialog.Opcoes.Lines.isEmpty());
}

// Supplies a main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestForms)
#include "tst_forms.moc"
