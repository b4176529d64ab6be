// The text a grid shows in a cell, taken from the cell handler itself: the handler draws on a
// canvas that only keeps what is written, so masks, formats and code texts come out exactly
// as on screen, and no screen has to say twice how it shows its data.

#include "grid/DBGrid.h"

#include "DataSet.h"
#include "DataSource.h"
#include "Field.h"

#include <QFontMetrics>

namespace {

class TTextCanvas : public TCanvas {
public:
    QString text;

    void FillRect(const QRect&) override {}
    void TextOut(int, int, const QString& part) override { text += part; }
    int TextWidth(const QString& part) const override { return QFontMetrics(Font.font).horizontalAdvance(part); }
    void DrawFocusRect(const QRect&) override {}
};

} // namespace

QString TDBGrid::CellText(int row, int column)
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    TColumn* gridColumn = m_columns.value(column);
    if (!dataSet || !gridColumn || row < 0 || row >= dataSet->ShownRowCount())
        return QString();
    TTextCanvas canvas;
    canvas.Font.font = font();
    canvas.Font.Color = clWindowText;
    canvas.Brush.Color = Color;
    const QRect rect(0, 0, gridColumn->Width(), rowHeight(0) > 0 ? rowHeight(0) : fontMetrics().height() + 6);
    TCanvas* painting = m_canvas;
    m_canvas = &canvas;
    try {
        TDataSet::RecordView view(dataSet, row);
        if (OnDrawColumnCell) {
            OnDrawColumnCell(this, rect, column, gridColumn, TGridDrawState());
        } else if (TField* field = gridColumn->Field()) {
            canvas.text = field->DisplayText();
        }
    } catch (...) {
        m_canvas = painting;
        throw;
    }
    m_canvas = painting;
    return canvas.text;
}
