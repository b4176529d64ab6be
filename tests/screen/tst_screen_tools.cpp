// The screen's tools over its grids, against a real application server and a real local
// database, driving the real widgets: saving the visible page as a spreadsheet file, and the
// find dialog matching what the grid shows, and the layout each user leaves the screen in.

#include "BranchPanel.h"
#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "CloseScreen.h"
#include "DataSource.h"
#include "grid/DBGrid.h"
#include "DeliveryHarness.h"
#include "Field.h"
#include "Formats.h"
#include "controls/MaskEdit.h"
#include "controls/Newmenus.h"
#include "controls/Pagecontrol98.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QtTest>

// Exercises an order screen through mouse clicks, key presses and menu commands, then checks the
// CSV files, current rows, widths and settings that result. Before each test a fresh harness is
// started and IniProc opens the screen; the tests then load a branch and act on the grids. The
// harness's scripted person answers the save prompts and records titles and errors, and is swapped
// out only while the real find dialog is driven. The layout tests close and reopen the screen
// within a test, so whatever they expect back must have come through the stored settings.
extern "C" void IniProc();

// Qt Test runs each slot that has a `_data` twin once per data row, with init and cleanup around
// every run. No row can therefore rely on the screen state left by another.
class ScreenToolsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportSavesThePageShown_data();
    void exportSavesThePageShown();
    void exportCancelledWritesNothing();
    void exportIsOfferedOnlyWithRows();
    void exportAndSearchFollowTheSortShown();
    void newCommandsHaveAccessKeysOfTheirOwn();
    void searchFindsWhatTheGridShows_data();
    void searchFindsWhatTheGridShows();
    void searchStartsWhereTypingAnOrderNumberFindsIt();
    void searchNextWrapsOnceWithAMessage();
    void searchGoesOnWithEnterAndF3();
    void layoutComesBackAtTheNextOpening();
    void defaultsCommandPutsTheDesignBack();
    void keptBoundsThatCannotBeUsedAreLeftAside_data();
    void keptBoundsThatCannotBeUsedAreLeftAside();

private:
    // Reads the global on each call, so after reopen it gives the new screen. Grid or column
    // pointers taken from the old one must not be used past that point.
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    void pickTab(TTabSheet* sheet);
    /// The lines of a saved CSV file, its byte-order mark checked and taken off.
    QStringList csvLines(const QString& path);
    /// Drags the right edge of a column's header by `by` pixels with the mouse.
    void dragColumnEdge(TDBGrid* grid, int column, int by);
    /// Closes the screen with its close button and opens a new one, running `whileClosed`
    /// in between.
    void reopen(const std::function<void()>& whileClosed = {});
    /// Runs the search command with the real find dialog: picks the column of that title,
    /// types the text and presses the buttons named, one after another; the dialog's status
    /// line after each press.
    QStringList searchWithTheDialog(const QString& columnTitle, const QString& typed, const QStringList& presses);

    std::unique_ptr<DeliveryHarness> m_harness;
    // Unlike the harness, this folder lives as long as the test object, so files saved by one test
    // are still there for the next.
    QTemporaryDir m_files;
};

void ScreenToolsTest::init()
{
    // Set before the screen exists, because the expected texts depend on it: decimal comma,
    // thousands dots and day/month/year dates.
    SetUserLocale(QLocale(QStringLiteral("pt_BR")));
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    IniProc();
    QVERIFY(boDeliveryCriado);
    m_harness->mainWindow()->activateWindow();
    // Focus and key presses only reach widgets of an active window, so no test begins before the
    // window system has activated this one.
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
}

void ScreenToolsTest::cleanup()
{
    // The screen goes first, while the harness it runs against still exists; only then is the
    // harness destroyed.
    QVERIFY(closeOpenScreen());
    m_harness.reset();
    ResetUserLocale();
}

void ScreenToolsTest::pickTab(TTabSheet* sheet)
{
    QTabBar* bar = screen()->pgcPadrao->tabBar();
    // Clicks the middle of the tab itself instead of setting the page, so the screen reacts as it
    // does for a user. A failed check here marks the test as failed but returns only from this
    // helper; the caller goes on.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(screen()->pgcPadrao->indexOf(sheet)).center());
    QCOMPARE(screen()->pgcPadrao->ActivePage(), sheet);
}

namespace {

/// A CSV value as the spreadsheet shows it: unquoted, and a code kept as text (="...") bare.
QString shownValue(QString value)
{
    // The outer CSV quotes must go first, since they hide the leading equals sign. For example
    // "=""0012""" loses its outer quotes, its doubled quotes become single to give ="0012", and
    // the next step leaves 0012. The size test keeps a lone quote from counting as both the
    // opening and the closing one.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        value = value.mid(1, value.size() - 2);
        value.replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    // Three characters is the least that has separate opening and closing quotes; the two
    // characters =" alone would otherwise pass both tests with the same quote.
    if (value.size() >= 3 && value.startsWith(QLatin1String("=\"")) && value.endsWith(QLatin1Char('"')))
        value = value.mid(2, value.size() - 3);
    return value;
}

} // namespace

QStringList ScreenToolsTest::csvLines(const QString& path)
{
    QFile file(path);
    // An unreadable file gives no lines, which fails the callers' count of rows plus heading.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    // A wrongly framed file comes back as a single explanatory line, so the callers' line count
    // fails instead of the content being compared.
    if (!content.startsWith("\xEF\xBB\xBF") || !content.endsWith("\r\n"))
        return {QStringLiteral("no byte-order mark or no final line end")};
    // The three bytes skipped are the mark checked above. As the content ends with a line end, the
    // split leaves an empty last entry: a, b and their line ends give "a", "b" and "", and the
    // last is dropped.
    QStringList lines = QString::fromUtf8(content.mid(3)).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

void ScreenToolsTest::exportSavesThePageShown_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("byMenu");
    // What each column's values look like on screen, column by column.
    QTest::addColumn<QStringList>("shapes");
    // One pattern per column, in grid order, so the length of the list also fixes how many values
    // a line must have. A column given as .* is checked only against the grid's own text. The last
    // pattern demands thousands dots: 1.234,56 matches and 1234,56 does not.
    QTest::newRow("orders, toolbar") << "pedidos" << false
                                     << QStringList{"Pe\\.|Co\\.|Ca\\.", "\\d{10}", "\\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?",
                                                    ".*", ".*", ".*", ".*", "\\d{1,3}(\\.\\d{3})*,\\d\\d"};
    // Quantities need exactly three decimals and amounts two, both without thousands dots, so
    // 1234,500 would match as a quantity but 1.234,500 would not.
    QTest::newRow("items, menu") << "itens" << true
                                 << QStringList{"\\d\\d\\.\\d{3}\\.\\d{3}", ".+", "\\d+,\\d{3}", "\\d+,\\d\\d"};
    QTest::newRow("receipts, toolbar") << "recebimentos" << false
                                       << QStringList{"Entrada|Saída|Cancelada|Ct\\. Cliente",
                                                      "\\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?", ".*", "-?\\d+,\\d\\d"};
}

void ScreenToolsTest::exportSavesThePageShown()
{
    QFETCH(QString, page);
    QFETCH(bool, byMenu);
    QFETCH(QStringList, shapes);
    loadBranch(QStringLiteral("2"));
    // Sheet and grid are chosen by the same names and must stay in step; any name but the two
    // detail pages falls back to the orders page.
    TTabSheet* sheet = page == QLatin1String("itens") ? screen()->tshItens
                       : page == QLatin1String("recebimentos") ? screen()->tshReceb
                                                               : screen()->tshPadrao;
    TDBGrid* grid = page == QLatin1String("itens") ? screen()->dbgItens
                    : page == QLatin1String("recebimentos") ? screen()->dbgReceb
                                                            : screen()->dbgPadrao;
    if (sheet != screen()->tshPadrao) {
        pickTab(sheet);
        // An order with a few rows on this page.
        while (grid->DataSource()->DataSet()->RecordCount() < 2 && !screen()->cdsDelivery->Eof())
            screen()->cdsDelivery->Next();
    }
    const int rows = grid->DataSource()->DataSet()->RecordCount();
    QVERIFY(rows >= 2);

    const QString path = m_files.filePath(page + QStringLiteral(".csv"));
    QString suggested;
    // Stands in for the person at the save prompt: it keeps the proposed name for checking and
    // answers with a path in the test's own folder.
    m_harness->person().onPickSaveFile = [&](const QString& name) -> std::optional<QString> {
        suggested = name;
        return path;
    };
    if (byMenu) {
        QVERIFY(screen()->mnuExportar->isVisible() && screen()->mnuExportar->isEnabled());
        screen()->mnuExportar->trigger();
    } else {
        QVERIFY(screen()->sbtExportar->isVisible());
        QTest::mouseClick(screen()->sbtExportar, Qt::LeftButton);
    }
    // Errors are compared first, so that a failed export shows its message instead of a less
    // telling mismatch further down.
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(m_harness->person().saveFileTitles, QStringList{QStringLiteral("Exportar para CSV")});
    // The page, the branch, the order of a detail page and today, so that a day's files differ.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Branch 2 appears padded to four digits. The orders page gives "Pedidos 0002" and the day,
    // while a detail page also carries the current order's number between the two.
    const QString expectedName = sheet == screen()->tshPadrao
        ? QStringLiteral("Pedidos 0002 %1.csv").arg(today)
        : QStringLiteral("%1 0002 %2 %3.csv")
              .arg(sheet == screen()->tshItens ? QStringLiteral("Itens") : QStringLiteral("Recebimentos"),
                   screen()->cdsDeliveryNRSEQVENDAPV->AsString(), today);
    QCOMPARE(QFileInfo(suggested).fileName(), expectedName);
    // The proposed folder must already exist, even before any export has set one.
    QVERIFY(QFileInfo(QFileInfo(suggested).path()).isDir());
    // The next export proposes the folder this one went to.
    QCOMPARE(TSettings::exportFolder(), QFileInfo(path).absolutePath());
    // Cleared so that the first proposal cannot pass for the second.
    suggested.clear();
    // This second export is cancelled after its proposal is noted, so the file written by the
    // first stays as it was for the checks that follow.
    m_harness->person().onPickSaveFile = [&](const QString& name) -> std::optional<QString> {
        suggested = name;
        return std::nullopt;
    };
    screen()->mnuExportar->trigger();
    QCOMPARE(QFileInfo(suggested).absolutePath(), QFileInfo(path).absolutePath());

    const QStringList lines = csvLines(path);
    // One line per row plus the line of titles, so row r of the grid is line r + 1 of the file.
    QCOMPARE(lines.size(), rows + 1);
    QStringList titles;
    for (TColumn* column : grid->Columns())
        titles.append(grid->model()->headerData(column->Index(), Qt::Horizontal).toString());
    QCOMPARE(lines.first(), titles.join(QLatin1Char(';')));
    for (int row = 0; row < rows; ++row) {
        // Fields of the demo hold no separators, so a plain split gives the values.
        const QStringList values = lines[row + 1].split(QLatin1Char(';'));
        QCOMPARE(values.size(), shapes.size());
        for (int c = 0; c < shapes.size(); ++c) {
            // The group around the pattern matters: without it, in "Pe\.|Co\.|Ca\." the start
            // anchor would bind only to the first choice and the end anchor only to the last, and
            // longer texts would match.
            const QRegularExpression shape(QStringLiteral("\\A(?:%1)\\z").arg(shapes[c]));
            const QString value = shownValue(values[c]);
            QVERIFY2(shape.match(value).hasMatch(), qPrintable(QStringLiteral("row %1: %2").arg(row).arg(lines[row + 1])));
            // The shape alone would accept another row's value; this ties each value to its own
            // cell.
            QCOMPARE(value, grid->CellText(row, c));
        }
    }
}

void ScreenToolsTest::exportCancelledWritesNothing()
{
    loadBranch(QStringLiteral("1"));
    // Other tests may already have saved files in this folder, so the listing is compared before
    // and after instead of being expected empty.
    const QStringList before = QDir(m_files.path()).entryList(QDir::Files);
    m_harness->person().onPickSaveFile = [](const QString&) { return std::optional<QString>(); };
    QTest::mouseClick(screen()->sbtExportar, Qt::LeftButton);
    // Shows that the prompt was really reached; otherwise a button that did nothing would pass
    // this test too.
    QCOMPARE(m_harness->person().saveFileTitles.size(), 1);
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(QDir(m_files.path()).entryList(QDir::Files), before);
}

void ScreenToolsTest::exportIsOfferedOnlyWithRows()
{
    // "on", "off", or "apart" when the button and its menu twin disagree.
    const auto offered = [this] {
        const bool button = screen()->sbtExportar->isEnabled();
        if (button != screen()->mnuExportar->isEnabled())
            return QStringLiteral("apart");
        return button ? QStringLiteral("on") : QStringLiteral("off");
    };
    const auto onWhen = [](bool rows) { return rows ? QStringLiteral("on") : QStringLiteral("off"); };
    // No branch has been loaded yet, so there are no rows to export.
    QCOMPARE(offered(), QStringLiteral("off"));
    loadBranch(QStringLiteral("1"));
    QCOMPARE(offered(), QStringLiteral("on"));
    pickTab(screen()->tshItens);
    // The branch's first order may or may not have items, so the expected state is worked out from
    // the data set instead of being fixed.
    QCOMPARE(offered(), onWhen(!screen()->cdsItens->IsEmpty()));
    // Looks for an order without items to see the command switch off. If there is none, the walk
    // ends at the last order and the same rule is checked there.
    while (!screen()->cdsItens->IsEmpty() && !screen()->cdsDelivery->Eof())
        screen()->cdsDelivery->Next();
    QCOMPARE(offered(), onWhen(!screen()->cdsItens->IsEmpty()));
    pickTab(screen()->tshPadrao);
    // Back on the orders page the command is on even if the current order has no items: it follows
    // the page shown, not the last detail grid.
    QCOMPARE(offered(), QStringLiteral("on"));
    loadBranch(QLatin1String(DeliveryHarness::BranchWithoutOrders));
    QVERIFY(screen()->cdsDelivery->IsEmpty());
    QCOMPARE(offered(), QStringLiteral("off"));
}

void ScreenToolsTest::exportAndSearchFollowTheSortShown()
{
    loadBranch(QStringLiteral("2"));
    TDBGrid* grid = screen()->dbgPadrao;
    QHeaderView* header = grid->horizontalHeader();
    // A click on the order number's title sorts by it (the server sends the newest first).
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
    const int rows = screen()->cdsDelivery->RecordCount();
    QStringList shown;
    for (int row = 0; row < rows; ++row)
        shown.append(grid->CellText(row, 1));
    QStringList ascending = shown;
    // Sorting as text equals sorting by number here because the numbers are shown padded with
    // zeros to one width.
    ascending.sort();
    QCOMPARE(shown, ascending);

    const QString path = m_files.filePath(QStringLiteral("ordenado.csv"));
    m_harness->person().onPickSaveFile = [&](const QString&) { return std::optional<QString>(path); };
    QTest::mouseClick(screen()->sbtExportar, Qt::LeftButton);
    const QStringList lines = csvLines(path);
    QCOMPARE(lines.size(), rows + 1);
    QStringList saved;
    // Starts at 1 to pass over the line of titles; value(1) is the order number's column and gives
    // an empty text, not a crash, if a line is too short.
    for (int row = 1; row <= rows; ++row)
        saved.append(shownValue(lines[row].split(QLatin1Char(';')).value(1)));
    QCOMPARE(saved, shown);

    // "Next" goes on from the current row in the order shown: from the first row to the second.
    screen()->cdsDelivery->First();
    const QString title = header->model()->headerData(1, Qt::Horizontal).toString();
    const QString secondStatus = searchWithTheDialog(title, shown[1], {QStringLiteral("findNext")}).value(0);
    QCOMPARE(secondStatus, QString());
    QCOMPARE(screen()->cdsDelivery->CurrentRow(), 1);
}

void ScreenToolsTest::newCommandsHaveAccessKeysOfTheirOwn()
{
    // Gives the letter after the first ampersand in lower case, so that E and e count as the same
    // key, or a null character when the caption has none.
    const auto accessKey = [](const QString& caption) {
        const qsizetype at = caption.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < caption.size() ? caption.at(at + 1).toLower() : QChar();
    };
    for (TMenuItem* mine : {screen()->mnuExportar, screen()->mnuLayoutPadrao}) {
        const QChar key = accessKey(mine->text());
        QVERIFY2(!key.isNull(), qPrintable(mine->text()));
        // Commands without an access key give a null character, which can never equal the key
        // already checked not to be null, so only real clashes fail.
        for (QAction* other : screen()->mnuOperacao->actions()) {
            if (other != mine && !other->isSeparator())
                QVERIFY2(accessKey(other->text()) != key, qPrintable(other->text() + QStringLiteral(" / ") + mine->text()));
        }
    }
}

QStringList ScreenToolsTest::searchWithTheDialog(const QString& columnTitle, const QString& typed, const QStringList& presses)
{
    QStringList statuses;
    bool shown = false;
    // The click below does not return while the modal dialog is open. The steps are therefore
    // queued beforehand and run inside the dialog's own event loop, and accept() at the end is
    // what lets the click return.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Checking the object name keeps the steps from being played on some other modal window;
        // `shown` then stays false.
        if (!dialog || dialog->objectName() != QLatin1String("SearchDialog"))
            return;
        shown = true;
        auto* column = dialog->findChild<QComboBox*>(QStringLiteral("column"));
        if (!columnTitle.isNull()) // else the column the dialog starts on
            column->setCurrentIndex(column->findText(columnTitle));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("text")), typed);
        for (const QString& press : presses) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(press), Qt::LeftButton);
            // Read after each press, because the next press may replace the text.
            statuses.append(dialog->findChild<QLabel*>(QStringLiteral("status"))->text());
        }
        dialog->accept();
    });
    TInteraction::install(nullptr); // the real dialogs
    QTest::mouseClick(screen()->sbtProcurar, Qt::LeftButton);
    // The scripted person is put back at once, so later prompts and errors are again answered and
    // recorded without waiting for anyone.
    TInteraction::install(&m_harness->person());
    if (!shown)
        return {QStringLiteral("the find dialog did not open")};
    return statuses;
}

void ScreenToolsTest::searchFindsWhatTheGridShows_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("column");
    QTest::newRow("order number without its zeros") << "pedidos" << 1;
    QTest::newRow("situation as abbreviated") << "pedidos" << 0;
    QTest::newRow("masked product code") << "itens" << 0;
    QTest::newRow("quantity with decimal comma") << "itens" << 2;
    QTest::newRow("receipt type text") << "recebimentos" << 0;
}

void ScreenToolsTest::searchFindsWhatTheGridShows()
{
    QFETCH(QString, page);
    QFETCH(int, column);
    loadBranch(QStringLiteral("2"));
    TDBGrid* grid = screen()->dbgPadrao;
    if (page != QLatin1String("pedidos")) {
        const bool items = page == QLatin1String("itens");
        pickTab(items ? screen()->tshItens : screen()->tshReceb);
        grid = items ? screen()->dbgItens : screen()->dbgReceb;
        while (grid->DataSource()->DataSet()->RecordCount() < 3 && !screen()->cdsDelivery->Eof())
            screen()->cdsDelivery->Next();
    }
    TDataSet* dataSet = grid->DataSource()->DataSet();
    QVERIFY(dataSet->RecordCount() >= 3);
    // The text of the last row as the grid shows it; the search from the top stops at the
    // first row that shows the same.
    const int last = dataSet->RecordCount() - 1;
    QString typed = grid->CellText(last, column);
    int expected = 0;
    while (grid->CellText(expected, column) != typed)
        ++expected;
    // Only the order number is typed without its zeros, 0000000012 as 12; one digit is always
    // left, so the text is never empty.
    if (column == 1 && page == QLatin1String("pedidos")) {
        QVERIFY(typed.startsWith(QLatin1Char('0')));
        while (typed.size() > 1 && typed.startsWith(QLatin1Char('0')))
            typed.remove(0, 1);
    }
    dataSet->First();
    const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(searchWithTheDialog(title, typed, {QStringLiteral("findFirst")}), QStringList{QString()});
    QCOMPARE(dataSet->CurrentRow(), expected);
    QCOMPARE(m_harness->person().errors, QStringList());
}

void ScreenToolsTest::searchStartsWhereTypingAnOrderNumberFindsIt()
{
    loadBranch(QStringLiteral("2"));
    TDataSet* orders = screen()->cdsDelivery;
    // Low in the list, an order whose number is no store's code as well (stores are 01 to 03).
    const int number = screen()->dbgPadrao->ColumnByField(QStringLiteral("NRSEQVENDAPV"))->Index();
    int last = orders->RecordCount() - 1;
    // Goes up past numbers below 10, which could equal a store's code by value. Should it run to
    // the top, the check below fails the test.
    while (last > 0 && screen()->dbgPadrao->CellText(last, number).toInt() < 10)
        --last;
    QVERIFY(last >= 2);
    const QString typed = QString::number(screen()->dbgPadrao->CellText(last, number).toInt());
    orders->First();
    // Nothing chosen in the dialog: the number typed is found wherever it stands, and not as
    // digits inside a date or a time of an earlier row.
    QCOMPARE(searchWithTheDialog(QString(), typed, {QStringLiteral("findFirst")}), QStringList{QString()});
    QCOMPARE(orders->CurrentRow(), last);
}

void ScreenToolsTest::searchGoesOnWithEnterAndF3()
{
    loadBranch(QStringLiteral("2"));
    TDataSet* orders = screen()->cdsDelivery;
    const int situation = screen()->dbgPadrao->ColumnByField(QStringLiteral("IDSITUVENDPV"))->Index();
    QList<int> concluded; // the rows the grid shows as concluded, in order
    for (int row = 0; row < orders->RecordCount(); ++row) {
        if (screen()->dbgPadrao->CellText(row, situation) == QLatin1String("Co."))
            concluded.append(row);
    }
    // Three of these rows are visited by the keys below, and a fourth leaves a match still ahead
    // when the text is retyped, so going back to the first cannot be mistaken for wrapping round.
    QVERIFY(concluded.size() >= 4);
    const QString title = screen()->dbgPadrao->model()->headerData(situation, Qt::Horizontal).toString();
    orders->First();
    QList<int> rows;
    QWidget* focusAfterAccessKey = nullptr;
    QComboBox* columnBox = nullptr;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("SearchDialog"))
            return;
        dialog->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        columnBox = dialog->findChild<QComboBox*>(QStringLiteral("column"));
        columnBox->setCurrentIndex(columnBox->findText(title));
        auto* text = dialog->findChild<QLineEdit*>(QStringLiteral("text"));
        text->setFocus();
        QTRY_VERIFY(text->hasFocus());
        QTest::keyClicks(text, QStringLiteral("co"));
        // Enter finds the first, Enter again the next; F3 goes on; typing anew starts over.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Return, Qt::Key_F3}) {
            // Keys go to whichever widget has the focus, as they would for a user, so this also
            // covers any move of the focus made by the search itself.
            QTest::keyClick(QApplication::focusWidget(), key);
            rows.append(orders->CurrentRow());
        }
        // Taking off the "o" and typing it again gives the same text "co". The edit alone must
        // restart the search at the first match.
        QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClicks(text, QStringLiteral("o"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        rows.append(orders->CurrentRow());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        focusAfterAccessKey = QApplication::focusWidget();
        // Closes the dialog, without which the click that opened it would never return.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    TInteraction::install(nullptr); // the real dialogs
    QTest::mouseClick(screen()->sbtProcurar, Qt::LeftButton);
    TInteraction::install(&m_harness->person());
    QCOMPARE(rows, (QList<int>{concluded[0], concluded[1], concluded[2], concluded[0]}));
    // Checked before the comparison below, where two null pointers would be equal if the dialog
    // had never been driven.
    QVERIFY(columnBox);
    QCOMPARE(focusAfterAccessKey, columnBox);
}

void ScreenToolsTest::searchNextWrapsOnceWithAMessage()
{
    loadBranch(QStringLiteral("2"));
    TDataSet* orders = screen()->cdsDelivery;
    QVERIFY(orders->RecordCount() >= 3);
    const QString second = screen()->dbgPadrao->CellText(1, 1);
    const QString title = screen()->dbgPadrao->model()->headerData(1, Qt::Horizontal).toString();
    // Rows count from 0, so this is the third row.
    orders->MoveTo(2);
    // From the third row on, the second row's number is found only after going round.
    QCOMPARE(searchWithTheDialog(title, second, {QStringLiteral("findNext"), QStringLiteral("findNext")}),
             (QStringList{QStringLiteral("Fim da lista: a procura recomeçou do início."),
                          QStringLiteral("Fim da lista: a procura recomeçou do início.")}));
    QCOMPARE(orders->CurrentRow(), 1);
    QCOMPARE(searchWithTheDialog(title, QStringLiteral("zzzz inexistente"), {QStringLiteral("findNext")}),
             QStringList{QStringLiteral("Nenhum registro encontrado.")});
    // A search that finds nothing must leave the current row where it was.
    QCOMPARE(orders->CurrentRow(), 1);
}

void ScreenToolsTest::dragColumnEdge(TDBGrid* grid, int column, int by)
{
    QHeaderView* header = grid->horizontalHeader();
    // The last pixel inside the column, where the header takes a press as a grip on the right
    // edge: a column at 100 that is 60 wide is gripped at 159.
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const QPoint from(edge, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    // The event is built by hand to carry the left button as held down. The header resizes only
    // during a move with a button pressed; otherwise it takes the move as plain hovering.
    QMouseEvent move(QEvent::MouseMove, from + QPoint(by, 0), header->viewport()->mapToGlobal(from + QPoint(by, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, from + QPoint(by, 0));
}

void ScreenToolsTest::reopen(const std::function<void()>& whileClosed)
{
    // The guarded pointer turns null when the form is destroyed, which is how the wait below knows
    // that the old screen is really gone and not just hidden.
    QPointer<TfrmConsDelivery> closing = frmConsDelivery;
    QTest::mouseClick(closing->sbtFechar, Qt::LeftButton);
    QTRY_VERIFY(closing.isNull());
    QVERIFY(!boDeliveryCriado);
    // Runs between the two screens: late enough that the old one can no longer write over the
    // settings made here, early enough for the new one to read them.
    if (whileClosed)
        whileClosed();
    IniProc();
    QVERIFY(boDeliveryCriado);
}

void ScreenToolsTest::layoutComesBackAtTheNextOpening()
{
    const QRect designed = screen()->MdiWindow()->geometry();
    QCOMPARE(designed, QRect(255, 149, 565, 372));
    const int orderWidth = screen()->dbgPadrao->Columns()[4]->Width();
    dragColumnEdge(screen()->dbgPadrao, 4, 40);
    QCOMPARE(screen()->dbgPadrao->Columns()[4]->Width(), orderWidth + 40);
    loadBranch(QStringLiteral("1"));
    pickTab(screen()->tshItens);
    // The product's name takes the room the items grid leaves; sized by hand, it keeps the
    // width given, at the next opening too.
    const int itemWidth = screen()->dbgItens->Columns()[1]->Width();
    dragColumnEdge(screen()->dbgItens, 1, -30);
    QCOMPARE(screen()->dbgItens->Columns()[1]->Width(), itemWidth - 30);
    // Differs from the designed rectangle in position and in both sizes, so a value that was not
    // restored shows up.
    const QRect moved(40, 30, 700, 450);
    screen()->MdiWindow()->setGeometry(moved);

    reopen();
    QCOMPARE(screen()->MdiWindow()->geometry(), moved);
    QCOMPARE(screen()->dbgPadrao->Columns()[4]->Width(), orderWidth + 40);
    QCOMPARE(screen()->dbgItens->Columns()[1]->Width(), itemWidth - 30);
    // Columns the user left alone keep their designed widths, and only changes are kept.
    QCOMPARE(screen()->dbgPadrao->Columns()[0]->Width(), 35);
    // Widths are stored under the field's name, not the column's position, and the map holds just
    // the one column dragged in this grid.
    QCOMPARE(TSettings::columnWidths(QStringLiteral("frmConsDelivery"), QStringLiteral("dbgPadrao")),
             (QMap<QString, int>{{QStringLiteral("NMRAZSOCCLIE"), orderWidth + 40}}));
    QVERIFY(TSettings::columnWidths(QStringLiteral("frmConsDelivery"), QStringLiteral("dbgReceb")).isEmpty());
}

void ScreenToolsTest::defaultsCommandPutsTheDesignBack()
{
    const QRect designed = screen()->MdiWindow()->geometry();
    const int orderWidth = screen()->dbgPadrao->Columns()[5]->Width();
    dragColumnEdge(screen()->dbgPadrao, 5, 25);
    screen()->MdiWindow()->setGeometry(10, 10, 600, 400);
    // Reopening first makes the command act on a layout read back from the settings, not only on
    // changes made in the same session.
    reopen();
    QCOMPARE(screen()->dbgPadrao->Columns()[5]->Width(), orderWidth + 25);

    QVERIFY(screen()->mnuLayoutPadrao->isVisible() && screen()->mnuLayoutPadrao->isEnabled());
    screen()->mnuLayoutPadrao->trigger();
    QCOMPARE(screen()->dbgPadrao->Columns()[5]->Width(), orderWidth);
    QCOMPARE(screen()->MdiWindow()->geometry(), designed);
    // An invalid rectangle means that no bounds are stored any more; the reset removes them
    // instead of storing the design's values.
    QVERIFY(!TSettings::formBounds(QStringLiteral("frmConsDelivery")).isValid());
    // The second reopening shows that closing after the reset does not bring the old layout back.
    reopen();
    QCOMPARE(screen()->dbgPadrao->Columns()[5]->Width(), orderWidth);
    QCOMPARE(screen()->MdiWindow()->geometry(), designed);
    QCOMPARE(m_harness->person().errors, QStringList());
}

void ScreenToolsTest::keptBoundsThatCannotBeUsedAreLeftAside_data()
{
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QRect>("expected");
    // Position and size are judged apart: here the place is refused and the designed 255, 149 is
    // used, but the usable 600 by 400 is kept.
    QTest::newRow("out of sight") << QStringList{"5000", "4000", "600", "400"} << QRect(255, 149, 600, 400);
    // The position stands or falls as a pair: 100 would do across, but with -300 down both go back
    // to the design.
    QTest::newRow("above the area") << QStringList{"100", "-300", "600", "400"} << QRect(255, 149, 600, 400);
    QTest::newRow("not numbers") << QStringList{"a", "b", "c", "d"} << QRect(255, 149, 565, 372);
    // An unusable size discards the whole entry, so the position 10, 10 is not used either.
    QTest::newRow("no size") << QStringList{"10", "10", "0", "-5"} << QRect(255, 149, 565, 372);
    QTest::newRow("too few") << QStringList{"10", "10"} << QRect(255, 149, 565, 372);
}

void ScreenToolsTest::keptBoundsThatCannotBeUsedAreLeftAside()
{
    QFETCH(QStringList, kept);
    QFETCH(QRect, expected);
    reopen([&] {
        TSettings::setValue(QStringLiteral("layout/frmConsDelivery/bounds"), kept);
        // Two damaged width entries, one whose width is not a number and one with no width at all;
        // neither may change its column or stop the screen from opening.
        TSettings::setValue(QStringLiteral("layout/frmConsDelivery/columns/dbgPadrao"),
                            QStringList{QStringLiteral("NMRAZSOCCLIE:x"), QStringLiteral("NMOPERADOR")});
    });
    QCOMPARE(screen()->MdiWindow()->geometry(), expected);
    QCOMPARE(screen()->dbgPadrao->Columns()[4]->Width(), 166);
    QCOMPARE(screen()->dbgPadrao->Columns()[6]->Width(), 108);
}

QTEST_MAIN(ScreenToolsTest)
#include "tst_screen_tools.moc"
