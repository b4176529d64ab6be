// The columns that take the room: when the grid is wider than its columns, the ones named share
// the spare width, so that a wide window shows more of the names instead of an empty band.

#include "grid/DBGrid.h"

#include <QEvent>
#include <QHeaderView>

void TDBGrid::SetStretchColumns(const QStringList& fieldNames)
{
    m_stretchFields = fieldNames;
    m_keptWidths.clear();
    for (const QString& name : fieldNames) {
        if (const TColumn* column = ColumnByField(name))
            m_keptWidths.insert(column->Index(), column->Width());
    }
    fitColumns();
}

int TDBGrid::KeptWidth(const TColumn* column) const
{
    return m_keptWidths.value(column->Index(), column->Width());
}

void TDBGrid::SetKeptWidth(const TColumn* column, int width)
{
    if (m_stretchFields.contains(column->FieldName(), Qt::CaseInsensitive)) {
        m_keptWidths[column->Index()] = width;
        fitColumns();
    } else {
        setColumnWidth(column->Index(), width + gridLineWidth()); // the others follow
    }
}

void TDBGrid::SetUserWidth(const TColumn* column, int width)
{
    m_keptWidths.remove(column->Index());
    setColumnWidth(column->Index(), width + gridLineWidth()); // the others follow
}

void TDBGrid::sectionResized(int logicalIndex, int newSize)
{
    if (m_fitting)
        return;
    // Hiding a column sizes its section to nothing: the width it had comes back with it.
    if (m_keptWidths.contains(logicalIndex) && newSize > 0 && !horizontalHeader()->isSectionHidden(logicalIndex)) {
        if (m_titleDragged)
            m_keptWidths.remove(logicalIndex); // the user's width stays as given
        else
            m_keptWidths[logicalIndex] = newSize - gridLineWidth();
    }
    fitColumns();
}

void TDBGrid::fitColumns()
{
    if (m_keptWidths.isEmpty())
        return;
    const QHeaderView* header = horizontalHeader();
    int others = 0;
    int kept = 0;
    QList<int> stretching;
    for (int place = 0; place < header->count(); ++place) {
        const int index = header->logicalIndex(place);
        if (header->isSectionHidden(index))
            continue;
        if (m_keptWidths.contains(index)) {
            stretching.append(index);
            kept += m_keptWidths.value(index) + gridLineWidth();
        } else {
            others += header->sectionSize(index);
        }
    }
    const int spare = std::max(0, viewport()->width() - others - kept);
    m_fitting = true;
    int given = 0;
    for (qsizetype k = 0; k < stretching.size(); ++k) {
        const int index = stretching[k];
        const int own = m_keptWidths.value(index) + gridLineWidth();
        // The last one takes what rounding left, so that the columns end at the grid's edge.
        const int share = k + 1 == stretching.size() ? spare - given : int(qint64(spare) * own / std::max(1, kept));
        given += share;
        if (header->sectionSize(index) != own + share)
            setColumnWidth(index, own + share);
    }
    m_fitting = false;
}

bool TDBGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        fitColumns();
    return QTableView::viewportEvent(event);
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_titleDragged = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_titleDragged = false;
    }
    return QTableView::eventFilter(watched, event);
}
