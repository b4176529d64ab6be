#pragma once

// A canvas for the grids that records what each cell's handler draws, and the recorder that
// installs it and answers what was painted where: tests read the painted cells, not the calls
// that set the grid up.

#include "grid/Canvas.h"
#include "grid/DBGrid.h"

#include <QFont>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

/// One drawing operation, with the font and brush colours in force when it ran.
struct Op {
    enum Kind { Fill, Text, Focus, Measure };
    Kind kind;
    QRect rect;
    QPoint at;
    QString text;
    TColor font = 0;
    TColor brush = 0;
    QFont qfont;
};

/// Everything drawn for one cell: the grid builds one canvas for each cell it paints.
struct Cell {
    TDBGrid* grid = nullptr;
    QList<Op> ops;
    QModelIndex index() const
    {
        for (const Op& op : ops) {
            if (op.kind == Op::Fill || op.kind == Op::Focus)
                return grid->indexAt(op.rect.center());
        }
        return {};
    }
    int row() const { return index().row(); }
    int column() const { return index().column(); }
    /// The operations that change pixels, measurements left out.
    QList<Op> drawing() const
    {
        QList<Op> result;
        for (const Op& op : ops) {
            if (op.kind != Op::Measure)
                result.append(op);
        }
        return result;
    }
    const Op* textOp() const
    {
        for (const Op& op : ops) {
            if (op.kind == Op::Text)
                return &op;
        }
        return nullptr;
    }
};

/// A deterministic measure, so that alignment can be checked without knowing the fonts.
constexpr int CharWidth = 7;

class RecordingCanvas : public TCanvas {
public:
    RecordingCanvas(std::vector<Cell>& cells, TDBGrid* grid)
        : m_cells(cells)
        , m_index(cells.size())
    {
        cells.push_back(Cell{grid, {}});
    }

    void FillRect(const QRect& rect) override { add({Op::Fill, rect, {}, {}, Font.Color, Brush.Color, Font.font}); }
    void TextOut(int x, int y, const QString& text) override
    {
        add({Op::Text, {}, QPoint(x, y), text, Font.Color, Brush.Color, Font.font});
    }
    int TextWidth(const QString& text) const override
    {
        m_cells[m_index].ops.append({Op::Measure, {}, {}, text, Font.Color, Brush.Color, Font.font});
        return CharWidth * int(text.size());
    }
    void DrawFocusRect(const QRect& rect) override
    {
        add({Op::Focus, rect, {}, {}, Font.Color, Brush.Color, Font.font});
    }

private:
    void add(const Op& op) { m_cells[m_index].ops.append(op); }

    std::vector<Cell>& m_cells;
    size_t m_index;
};

/// Installs the recording canvas on grids and answers questions about what was painted.
class Recorder {
public:
    void install(TDBGrid* grid)
    {
        grid->CanvasFactory = [this, grid](QPainter*, const QPalette&, QWidget*) {
            return std::unique_ptr<TCanvas>(new RecordingCanvas(m_cells, grid));
        };
    }
    void clear() { m_cells.clear(); }

    /// Clears the record and paints the grid's data area now.
    void paint(TDBGrid* grid)
    {
        clear();
        grid->viewport()->grab();
    }

    QList<const Cell*> cellsOf(const TDBGrid* grid) const
    {
        QList<const Cell*> result;
        for (const Cell& cell : m_cells) {
            if (cell.grid == grid)
                result.append(&cell);
        }
        return result;
    }
    const Cell* cell(const TDBGrid* grid, int row, int column) const
    {
        const Cell* found = nullptr;
        for (const Cell& cell : m_cells) {
            if (cell.grid == grid && cell.row() == row && cell.column() == column)
                found = &cell;
        }
        return found;
    }
    /// Every text drawn on the grid, in drawing order.
    QStringList texts(const TDBGrid* grid) const
    {
        QStringList result;
        for (const Cell* c : cellsOf(grid)) {
            for (const Op& op : c->ops) {
                if (op.kind == Op::Text)
                    result.append(op.text);
            }
        }
        return result;
    }
    QString textAt(const TDBGrid* grid, int row, int column) const
    {
        const Cell* c = cell(grid, row, column);
        const Op* text = c ? c->textOp() : nullptr;
        return text ? text->text : QStringLiteral("<not painted>");
    }

private:
    std::vector<Cell> m_cells;
};
