#pragma once

#include "grid/Canvas.h"
#include "DataSource.h"
#include "FrameworkExport.h"

#include <QList>
#include <QHash>
#include <QPointer>
#include <QTableView>

#include <functional>

class QMenu;
class TDataSetModel;
class TDBGrid;
class TField;

/// A column of a data grid: the field it shows and its width.
class FW_API TColumn {
public:
    TColumn(TDBGrid* grid, int index, const QString& fieldName);

    const QString& FieldName() const { return m_fieldName; }
    TField* Field() const;
    /// The width of the column's cells in pixels, the grid line beside them left out.
    int Width() const;
    int Index() const { return m_index; }

private:
    TDBGrid* m_grid;
    int m_index;
    QString m_fieldName;
};

/// Which cells the grid shows as selected, and whether the current one has the focus.
struct TGridDrawState {
    bool gdSelected = false;
    bool gdFocused = false;
};

/// A data grid over a data source. It keeps the grid's current row and the data set's cursor
/// together, and paints every data cell through OnDrawColumnCell with a canvas prepared with
/// the grid's font and colour; while a cell is drawn its row is the data set's record in view.
class FW_API TDBGrid : public QTableView {
    Q_OBJECT
public:
    using DrawColumnCell = std::function<void(TDBGrid* sender, const QRect& rect, int dataCol, TColumn* column,
                                              TGridDrawState state)>;

    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return m_source; }

    /// The columns, in order, with the widths of their cells; a width of -1 keeps the
    /// toolkit's default.
    void SetColumns(const QStringList& fieldNames, const QVector<int>& widths = {});
    const QList<TColumn*>& Columns() const { return m_columns; }
    TColumn* ColumnByField(const QString& fieldName) const;

    TColor Color = clWindow;
    /// Whole rows are shown selected (the order grid), or only the current cell.
    bool RowSelect = false;
    DrawColumnCell OnDrawColumnCell;
    /// A click on a column's title sorts the rows by its field, a second click descending; the
    /// title shows the sort. Off by default: a screen switches it on per grid.
    void SetSortOnTitleClick(bool on);
    bool SortOnTitleClick() const { return m_sortOnTitleClick; }

    /// The text that the cell of a row (counted from 0) and a column shows, as its cell handler
    /// writes it; empty for a row or column the grid does not have.
    QString CellText(int row, int column);

    /// The columns as the user sees them: the hidden ones left out, in the order their titles
    /// stand. What the grid is asked to copy, export or search goes by these.
    QList<TColumn*> ShownColumns() const;
    /// Lets the user hide, show and move columns: the title's menu (right click on a title or
    /// a cell, or the menu key in the grid) and dragging a title. Off by default.
    void SetColumnChoice(bool on);
    bool ColumnChoice() const { return m_columnChoice; }
    bool ColumnShown(const TColumn* column) const;
    /// Hides or shows a column; the last one shown stays.
    void ShowColumn(TColumn* column, bool shown);
    /// Puts a column at a place among all columns, counted from 0 at the left.
    void MoveColumn(TColumn* column, int place);
    /// The field names in the order the titles stand, hidden ones included.
    QStringList ColumnOrder() const;
    /// Puts the columns in that order; names it does not know, and columns it does not name,
    /// keep their places.
    void SetColumnOrder(const QStringList& fieldNames);
    /// Every column shown, in the designed order.
    void RestoreColumns();
    /// The title menu of a column, as the user gets it; the caller owns it.
    QMenu* CreateColumnMenu(TColumn* column);
    /// Runs after the user hid, showed or moved a column.
    std::function<void()> OnColumnsChanged;
    /// The columns that share the width the others leave when the grid is wider than all its
    /// columns (the names, as a desktop's lists do), each in proportion to its own width; a
    /// column the user widens or narrows by hand keeps the width given and takes no more.
    void SetStretchColumns(const QStringList& fieldNames);
    /// A column's width without its share of the spare room: what the design or the user gave
    /// it, and what a layout keeps.
    int KeptWidth(const TColumn* column) const;
    /// Gives a column the width of the design, its share of the spare room added when it is
    /// one of the stretching columns (again, after the user sized it by hand).
    void SetKeptWidth(const TColumn* column, int width);
    /// Gives a column a width the user chose: it keeps that width and takes no share of the
    /// room, as after sizing it by hand.
    void SetUserWidth(const TColumn* column, int width);
    /// The current row as the grid shows it, its cells' texts joined by tabs, as a spreadsheet
    /// takes a pasted row; empty without rows.
    QString CurrentRowText();
    /// Puts the current row's text on the clipboard (Ctrl+C); false when there is no row.
    bool CopyCurrentRow();

    /// Tells a screen reader that the focus is on the current cell, as an arrow key would; the
    /// grid does so itself whenever it takes the focus. Nothing without a current cell.
    void AnnounceCurrentCell();

    /// The canvas of the cell being drawn; null outside painting.
    TCanvas* Canvas() const { return m_canvas; }
    /// Lets tests record the drawing: the canvas factory used for every cell.
    std::function<std::unique_ptr<TCanvas>(QPainter*, const QPalette&, QWidget*)> CanvasFactory;

    TDataSetModel* dataSetModel() const { return m_model; }
    /// The pixels of grid line that each column's section holds beside its cells.
    int gridLineWidth() const { return showGrid() ? 1 : 0; }

    // Used by the delegate.
    void paintCell(QPainter* painter, const QRect& rect, const QModelIndex& index);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int defaultWidth(const TField* field) const;
    void dataSourceEvent(int event);
    void followCursor();
    void previewChanged();
    void titleClicked(int column);
    void showSortIndicator();
    void showColumnMenu(TColumn* column, const QPoint& globalPos);
    void columnsChanged();
    void sectionResized(int logicalIndex, int newSize);
    void fitColumns();

    QPointer<TDataSource> m_source;
    int m_listener = 0;
    int m_previewListener = 0;
    TDataSetModel* m_model;
    QList<TColumn*> m_columns;
    TCanvas* m_canvas = nullptr;
    bool m_syncing = false;
    bool m_sortOnTitleClick = false;
    bool m_columnChoice = false;
    QStringList m_stretchFields;
    QHash<int, int> m_keptWidths; // the stretching columns' own widths, by column number
    bool m_fitting = false;
    bool m_titleDragged = false; // a mouse button is down on the titles: the user sizes a column
};
