#pragma once

#include "grid/Canvas.h"
#include "DataSource.h"
#include "FrameworkExport.h"

#include <QList>
#include <QPointer>
#include <QTableView>

#include <functional>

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

    /// The current row as the grid shows it, its cells' texts joined by tabs, as a spreadsheet
    /// takes a pasted row; empty without rows.
    QString CurrentRowText();
    /// Puts the current row's text on the clipboard (Ctrl+C); false when there is no row.
    bool CopyCurrentRow();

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

private:
    int defaultWidth(const TField* field) const;
    void dataSourceEvent(int event);
    void followCursor();
    void titleClicked(int column);
    void showSortIndicator();

    QPointer<TDataSource> m_source;
    int m_listener = 0;
    TDataSetModel* m_model;
    QList<TColumn*> m_columns;
    TCanvas* m_canvas = nullptr;
    bool m_syncing = false;
    bool m_sortOnTitleClick = false;
};
