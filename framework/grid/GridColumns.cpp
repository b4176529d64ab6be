// The columns a user chooses: which are shown and in what order. The grid's columns keep
// their numbers (the cell handlers know them by these); only the header's places change.

#include "grid/DBGrid.h"

#include "Field.h"
#include "runtime/HandlerBoundary.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMenu>

namespace {

/// The keyboard's way to the title menu, the menu key or Shift+F10 in the grid: taken before
/// the grid reads them as moves, and sent as the context-menu request a desktop makes of them.
class ColumnMenuKeys : public QObject {
public:
    explicit ColumnMenuKeys(TDBGrid* grid)
        : QObject(grid)
    {
        // SetColumnChoice finds the filter by this name to remove it.
        setObjectName(QStringLiteral("columnMenuKeys"));
        grid->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (!menuKey && !shiftF10)
            return false;
        // The cast holds because the constructor installs this filter on a TDBGrid and nowhere
        // else.
        auto* grid = static_cast<TDBGrid*>(watched);
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), grid->viewport()->mapToGlobal(QPoint()));
        QCoreApplication::sendEvent(grid, &request);
        // The key ends here, so the grid's keyPressEvent does not see it as well.
        return true;
    }
};

} // namespace

QList<TColumn*> TDBGrid::ShownColumns() const
{
    QList<TColumn*> shown;
    const QHeaderView* header = horizontalHeader();
    for (int place = 0; place < header->count(); ++place) {
        // The header gives a column's number for each place from the left, and that number is the
        // position in m_columns. A section without a column gives null and is skipped.
        TColumn* column = m_columns.value(header->logicalIndex(place));
        if (column && !isColumnHidden(column->Index()))
            shown.append(column);
    }
    return shown;
}

bool TDBGrid::ColumnShown(const TColumn* column) const
{
    return column && !isColumnHidden(column->Index());
}

// Can be called again with the same value: the old connections and key filter go first, so
// switching on twice still opens one menu per request and reports a move once.
void TDBGrid::SetColumnChoice(bool on)
{
    m_columnChoice = on;
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(on);
    header->setContextMenuPolicy(on ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    disconnect(header, &QHeaderView::customContextMenuRequested, this, nullptr);
    disconnect(header, &QHeaderView::sectionMoved, this, nullptr);
    delete findChild<QObject*>(QStringLiteral("columnMenuKeys"), Qt::FindDirectChildrenOnly);
    if (!on)
        return;
    new ColumnMenuKeys(this);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        // Right of the last title logicalIndexAt gives -1, so the column is null and the menu
        // comes without its two move items.
        showColumnMenu(m_columns.value(header->logicalIndexAt(pos)), header->mapToGlobal(pos));
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] { columnsChanged(); });
}

void TDBGrid::ShowColumn(TColumn* column, bool shown)
{
    if (!column || ColumnShown(column) == shown)
        return;
    if (!shown && ShownColumns().size() <= 1)
        return; // a grid without a column could not even be given one back from its titles
    setColumnHidden(column->Index(), !shown);
    // Must follow the hiding, so that ShownColumns no longer lists this column. The list cannot be
    // empty, as the check above left another column shown.
    if (!shown && currentIndex().isValid() && currentIndex().column() == column->Index()) {
        // The current cell goes to a column that is there, on the same row.
        const QList<TColumn*> still = ShownColumns();
        setCurrentIndex(model()->index(currentIndex().row(), still.first()->Index()));
    }
    columnsChanged();
}

void TDBGrid::MoveColumn(TColumn* column, int place)
{
    if (!column)
        return;
    QHeaderView* header = horizontalHeader();
    const int from = header->visualIndex(column->Index());
    // Places outside the header go to the nearest end: among five columns 9 becomes 4 and -2
    // becomes 0. Hidden columns count as places too.
    const int to = std::clamp(place, 0, header->count() - 1);
    if (from != to)
        header->moveSection(from, to); // sectionMoved tells the others
}

QStringList TDBGrid::ColumnOrder() const
{
    QStringList names;
    const QHeaderView* header = horizontalHeader();
    for (int place = 0; place < header->count(); ++place) {
        if (const TColumn* column = m_columns.value(header->logicalIndex(place)))
            names.append(column->FieldName());
    }
    return names;
}

// Places the known names one after another from the left, and the columns not named follow in the
// order they had. With A B C D and the names C, A: C moves from 2 to 0, giving C A B D, then A
// already stands at 1 and stays.
void TDBGrid::SetColumnOrder(const QStringList& fieldNames)
{
    QHeaderView* header = horizontalHeader();
    // Keeps sectionMoved from reaching columnsChanged, so an order set from code does not run
    // OnColumnsChanged as a user's move does.
    const QSignalBlocker quiet(header);
    int place = 0;
    for (const QString& name : fieldNames) {
        TColumn* column = ColumnByField(name);
        if (!column)
            continue;
        const int from = header->visualIndex(column->Index());
        if (from != place)
            header->moveSection(from, place);
        // Counts only names that were found; an unknown one leaves no gap.
        ++place;
    }
}

void TDBGrid::RestoreColumns()
{
    QHeaderView* header = horizontalHeader();
    {
        // Holds back the report of each single move; columnsChanged runs once, after the block,
        // when all columns stand in place.
        const QSignalBlocker quiet(header);
        for (TColumn* column : std::as_const(m_columns)) {
            setColumnHidden(column->Index(), false);
            // Going by rising column number, each move leaves the places already filled alone.
            // From C A B, A goes from 1 to 0, giving A C B, then B from 2 to 1, giving A B C.
            const int from = header->visualIndex(column->Index());
            if (from != column->Index())
                header->moveSection(from, column->Index());
        }
    }
    columnsChanged();
}

// The ticks, the enabled items and the target places are worked out here and do not follow later
// changes, so each opening needs a new menu. The actions keep the column pointers, so the menu
// must not be used after its columns are gone.
QMenu* TDBGrid::CreateColumnMenu(TColumn* column)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("columnMenu"));
    const QList<TColumn*> shown = ShownColumns();
    const QHeaderView* header = horizontalHeader();
    for (int place = 0; place < header->count(); ++place) {
        TColumn* each = m_columns.value(header->logicalIndex(place));
        if (!each)
            continue;
        QString title = model()->headerData(each->Index(), Qt::Horizontal).toString();
        // A single & in a menu text marks a shortcut letter; doubled, it shows as itself, so "A&B"
        // is passed as "A&&B".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = menu->addAction(title);
        item->setObjectName(QStringLiteral("show_") + each->FieldName());
        item->setCheckable(true);
        item->setChecked(ColumnShown(each));
        // The last column shown cannot go: there would be no title left to bring it back.
        item->setEnabled(!(ColumnShown(each) && shown.size() == 1));
        // Connected after setChecked, which would otherwise fire toggled while the menu is still
        // being built.
        connect(item, &QAction::toggled, this, [this, each](bool on) { Fw::runHandler([&] { ShowColumn(each, on); }); });
    }
    menu->addSeparator();
    if (column && ColumnShown(column)) {
        // The column goes past its neighbour shown: past a hidden one the move would change
        // nothing the user sees.
        const auto shownNeighbour = [header, place = header->visualIndex(column->Index())](int step) {
            // With A at 0, B hidden at 1 and C at 2, a step of -1 from C skips 1 and returns 0, so
            // C lands before A. When no shown column lies that way the result is -1, which
            // disables the item.
            for (int p = place + step; p >= 0 && p < header->count(); p += step) {
                if (!header->isSectionHidden(header->logicalIndex(p)))
                    return p;
            }
            return -1;
        };
        const int leftPlace = shownNeighbour(-1);
        const int rightPlace = shownNeighbour(+1);
        const QString title = model()->headerData(column->Index(), Qt::Horizontal).toString().replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* left = menu->addAction(tr("Mover \"%1\" para a &esquerda").arg(title));
        left->setObjectName(QStringLiteral("moveLeft"));
        left->setEnabled(leftPlace >= 0);
        connect(left, &QAction::triggered, this, [this, column, leftPlace] { MoveColumn(column, leftPlace); });
        QAction* right = menu->addAction(tr("Mover \"%1\" para a &direita").arg(title));
        right->setObjectName(QStringLiteral("moveRight"));
        right->setEnabled(rightPlace >= 0);
        connect(right, &QAction::triggered, this, [this, column, rightPlace] { MoveColumn(column, rightPlace); });
        menu->addSeparator();
    }
    QAction* restore = menu->addAction(tr("&Restaurar colunas"));
    restore->setObjectName(QStringLiteral("restoreColumns"));
    connect(restore, &QAction::triggered, this, [this] { RestoreColumns(); });
    return menu;
}

void TDBGrid::showColumnMenu(TColumn* column, const QPoint& globalPos)
{
    QMenu* menu = CreateColumnMenu(column);
    // popup returns at once, so the menu has to outlive this method and deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void TDBGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_columnChoice) {
        QTableView::contextMenuEvent(event);
        return;
    }
    // With the mouse the column under it; from the keyboard the current one, at its title.
    TColumn* column = nullptr;
    QPoint at;
    if (event->reason() == QContextMenuEvent::Mouse) {
        column = m_columns.value(columnAt(event->pos().x()));
        at = event->globalPos();
    } else {
        // Without a current cell, as in a grid with no rows, the first shown column stands in; -1
        // means that none is shown and gives a null column.
        const int index = currentIndex().isValid() ? currentIndex().column() : (ShownColumns().isEmpty() ? -1 : ShownColumns().first()->Index());
        column = m_columns.value(index);
        // A column scrolled off to the left has a negative position; the menu then opens at the
        // viewport's left edge.
        const int x = index >= 0 ? columnViewportPosition(index) : 0;
        at = viewport()->mapToGlobal(QPoint(std::max(0, x), 0));
    }
    showColumnMenu(column, at);
    event->accept();
}

// Common end of hiding, showing, moving and restoring. The widths are fitted before
// OnColumnsChanged runs, so a handler that reads them gets those of the new layout.
void TDBGrid::columnsChanged()
{
    fitColumns();
    viewport()->update();
    if (OnColumnsChanged)
        Fw::runHandler([this] { OnColumnsChanged(); });
}
