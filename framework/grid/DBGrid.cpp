#include "grid/DBGrid.h"

#include "DataSet.h"
#include "grid/DataSetModel.h"
#include "grid/SortArrowStyle.h"
#include "DataSource.h"
#include "Field.h"
#include "runtime/CellFocus.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/PageKeys.h"
#include "runtime/Showavi.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Hands each cell over to the grid with only its rectangle and index; the style option's own
// selected and focused flags are not used, as paintCell works them out itself.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TDBGrid* grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_grid->paintCell(painter, option.rect, index);
    }

private:
    TDBGrid* m_grid;
};

} // namespace

TColumn::TColumn(TDBGrid* grid, int index, const QString& fieldName)
    : m_grid(grid)
    , m_index(index)
    , m_fieldName(fieldName)
{
}

TField* TColumn::Field() const
{
    return m_grid->dataSetModel()->fieldOf(m_index);
}

int TColumn::Width() const
{
    // Qt counts the grid line beside a cell in its section; the column's width is the cell's.
    return m_grid->columnWidth(m_index) - m_grid->gridLineWidth();
}

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new TDataSetModel(this))
{
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control of the form, as in the suite's grids; the arrows,
    // Home/End and Ctrl+Home/Ctrl+End move among the cells.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    // The arrow of a sorted title points up for ascending, as on the users' desktops; Qt's
    // own styles point it down.
    horizontalHeader()->setStyle(new TSortArrowStyle(horizontalHeader()));
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logicalIndex, int, int newSize) { sectionResized(logicalIndex, newSize); });
    horizontalHeader()->viewport()->installEventFilter(this);
}

TDBGrid::~TDBGrid()
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    if (m_source && m_previewListener)
        m_source->removeListener(m_previewListener);
}

void TDBGrid::SetDataSource(TDataSource* source)
{
    if (m_source && m_listener)
        m_source->removeListener(m_listener);
    if (m_source && m_previewListener)
        m_source->removeListener(m_previewListener);
    m_source = source;
    m_listener = source ? source->addListener([this](TDataSource::Event event) { dataSourceEvent(int(event)); }) : 0;
    m_previewListener = source ? source->addPreviewListener([this] { previewChanged(); }) : 0;
    m_model->SetDataSource(source);
    followCursor();
}

void TDBGrid::SetColumns(const QStringList& fieldNames, const QVector<int>& widths)
{
    qDeleteAll(m_columns);
    m_columns.clear();
    m_keptWidths.clear();
    m_model->SetColumns(fieldNames);
    for (int i = 0; i < fieldNames.size(); ++i) {
        m_columns.append(new TColumn(this, i, fieldNames[i]));
        const int width = widths.value(i, -1);
        if (width >= 0)
            setColumnWidth(i, width + gridLineWidth());
        else if (TField* field = m_columns.last()->Field())
            setColumnWidth(i, defaultWidth(field) + gridLineWidth());
    }
}

int TDBGrid::defaultWidth(const TField* field) const
{
    // As wide as the field's usual text, in characters of the grid's font: a text field its
    // size (up to a screenful), a date and time 19, a number 10.
    int characters = 10;
    switch (field->DataType()) {
    case TFieldType::String: characters = std::clamp(field->Size(), 4, 40); break;
    case TFieldType::DateTime: characters = 19; break;
    case TFieldType::Float:
    case TFieldType::Integer: characters = 10; break;
    }
    const int title = fontMetrics().horizontalAdvance(field->DisplayName()) + 8;
    const int digit = std::max(fontMetrics().averageCharWidth(), fontMetrics().horizontalAdvance(QLatin1Char('0')));
    // With digits 7 pixels wide, a text field of size 10 gets 10 * 7 + 6 = 76, and one of size 200
    // is cut to 40 characters and gets 286. A title that needs more room wins.
    return std::max(characters * digit + 6, title);
}

void TDBGrid::SetSortOnTitleClick(bool on)
{
    // Returning when nothing changes also keeps sectionClicked from being connected twice, which
    // would sort twice on one click.
    if (on == m_sortOnTitleClick)
        return;
    m_sortOnTitleClick = on;
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(on);
    header->setSortIndicatorShown(on);
    // A table view selects a column, and so moves its current row to the top, when a title is
    // pressed; here a title sorts, and the current record stays current.
    disconnect(header, SIGNAL(sectionPressed(int)), this, nullptr);
    disconnect(header, SIGNAL(sectionEntered(int)), this, nullptr);
    if (on)
        connect(header, &QHeaderView::sectionClicked, this, &TDBGrid::titleClicked);
    else
        disconnect(header, &QHeaderView::sectionClicked, this, &TDBGrid::titleClicked);
    showSortIndicator();
}

void TDBGrid::titleClicked(int column)
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    TField* field = m_columns.value(column) ? m_columns[column]->Field() : nullptr;
    if (dataSet && field && dataSet->Active() && !dataSet->IsEmpty()) {
        // The first click on a title sorts ascending, the second descending, the third ascending
        // again; a click on another title starts at ascending.
        const bool again = dataSet->SortField() == field && dataSet->SortOrder() == Qt::AscendingOrder;
        Fw::runHandler([&] { dataSet->SortBy(field, again ? Qt::DescendingOrder : Qt::AscendingOrder); });
    }
    // The header turns its indicator on a click by itself; it shows what the data set holds.
    showSortIndicator();
}

void TDBGrid::showSortIndicator()
{
    if (!m_sortOnTitleClick)
        return;
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    // The rows of a preview come in the server's order, whatever the set is sorted by.
    TField* sorted = dataSet && !dataSet->Previewing() ? dataSet->SortField() : nullptr;
    int section = -1;
    for (TColumn* column : std::as_const(m_columns)) {
        if (sorted && column->Field() == sorted)
            section = column->Index();
    }
    QHeaderView* header = horizontalHeader();
    const QSignalBlocker quiet(header);
    header->setSortIndicator(section, section >= 0 ? dataSet->SortOrder() : Qt::AscendingOrder);
}

// The case of the name does not matter; the first match wins, and an unknown name gives null.
TColumn* TDBGrid::ColumnByField(const QString& fieldName) const
{
    for (TColumn* column : m_columns) {
        if (column->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return column;
    }
    return nullptr;
}

void TDBGrid::dataSourceEvent(int event)
{
    if (event == int(TDataSource::Event::StateChanged)) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        m_syncing = true;
        m_model->reset();
        m_syncing = false;
        TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
        if (dataSet && dataSet->CurrentRow() >= 0) {
            m_syncing = true;
            setCurrentIndex(m_model->index(dataSet->CurrentRow(), column));
            m_syncing = false;
        }
        showSortIndicator();
        return;
    }
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (dataSet && m_model->rowCount() != dataSet->ShownRowCount()) {
        m_syncing = true;
        m_model->reset();
        m_syncing = false;
    }
    followCursor();
    showSortIndicator();
    viewport()->update();
}

void TDBGrid::previewChanged()
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet || !dataSet->Previewing()) {
        // Back to the set's own rows, as after a state change, with the current one in sight.
        dataSourceEvent(int(TDataSource::Event::StateChanged));
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        viewport()->update();
        return;
    }
    m_syncing = true;
    m_model->reset();
    m_syncing = false;
    showSortIndicator();
    // The first rows are shown from the top, wherever the list before was scrolled to.
    scrollToTop();
    if (!isVisible())
        return;
    // The load goes on on this thread right after: lay the rows out, scroll bars included
    // (their layout waits for a posted request), and paint them now.
    executeDelayedItemsLayout();
    updateGeometries();
    QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
    repaint();
    SendPaintedToDisplay();
}

void TDBGrid::followCursor()
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet || dataSet->CurrentRow() < 0)
        return;
    // Without a current index the row is -1, which differs from any cursor row, so the index is
    // then set.
    if (currentIndex().row() == dataSet->CurrentRow())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    m_syncing = true;
    setCurrentIndex(m_model->index(dataSet->CurrentRow(), column));
    scrollTo(currentIndex());
    m_syncing = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
    if (m_syncing || !current.isValid())
        return;
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    // Moving sideways within the row changes only the column, so the data set is left alone.
    if (!dataSet || !dataSet->Active() || current.row() == dataSet->CurrentRow())
        return;
    Fw::runHandler([&] { dataSet->MoveTo(current.row()); });
    // A failing move handler leaves the cursor where the data set put it.
    followCursor();
}

QString TDBGrid::CurrentRowText()
{
    const QModelIndex current = currentIndex();
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return QString();
    // Without a current cell, the data set's own row is taken, or row 0 if it has none.
    const int row = current.isValid() ? current.row() : std::max(0, dataSet->CurrentRow());
    QStringList texts;
    for (TColumn* column : ShownColumns()) // as the user placed them
        texts.append(CellText(row, column->Index()));
    // If the user has placed Name before Code, the name comes first and the code follows after a
    // tab; hidden columns are left out.
    return texts.join(QLatin1Char('\t'));
}

bool TDBGrid::CopyCurrentRow()
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    // With no rows to copy, the clipboard keeps what it holds.
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return false;
    QApplication::clipboard()->setText(CurrentRowText());
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    // The page keys belong to the page control around the grid.
    if (Fw::isPageKey(event)) {
        // An ignored key event is passed by Qt to the parent widget, which is how the page control
        // gets it.
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopyCurrentRow();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
    AnnounceCurrentCell();
}

void TDBGrid::AnnounceCurrentCell()
{
    Fw::AnnounceCurrentCell(this);
}

void TDBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void TDBGrid::paintCell(QPainter* painter, const QRect& rect, const QModelIndex& index)
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    TColumn* column = m_columns.value(index.column());
    if (!dataSet || (!dataSet->Active() && !dataSet->Previewing()) || !column)
        return;
    std::unique_ptr<TCanvas> canvas = CanvasFactory ? CanvasFactory(painter, palette(), this)
                                                    : std::make_unique<TPainterCanvas>(painter, palette(), this);
    canvas->Font.font = font();
    canvas->Font.Color = clWindowText;
    canvas->Brush.Color = Color;

    const QModelIndex current = currentIndex();
    TGridDrawState state;
    state.gdSelected = current.isValid() && current.row() == index.row() && (RowSelect || current.column() == index.column());
    state.gdFocused = hasFocus() && current == index;

    painter->save();
    painter->setClipRect(rect);
    m_canvas = canvas.get();
    try {
        TDataSet::RecordView view(dataSet, index.row());
        if (OnDrawColumnCell) {
            OnDrawColumnCell(this, rect, index.column(), column, state);
        } else {
            canvas->FillRect(rect);
            if (state.gdSelected) {
                canvas->Brush.Color = clHighlight;
                canvas->FillRect(rect);
                canvas->Font.Color = clHighlightText;
            }
            if (TField* field = column->Field())
                canvas->TextOut(rect.left() + 2, rect.top() + 2, field->DisplayText());
            if (state.gdFocused)
                canvas->DrawFocusRect(rect);
        }
    } catch (...) {
        // Painting never throws into Qt; a cell whose handler fails stays as far as it got.
    }
    m_canvas = nullptr;
    painter->restore();
}
