#include "DataSet.h"

#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "Formats.h"
#include "RowOrder.h"

#include <QCoreApplication>

#include <algorithm>
#include <deque>

struct TDataSet::Preview {
    TPacketValues values;
    int columns = 0;
    int rows = 0;
    QVector<int> columnOfField;
};

TDataSet::TDataSet(QObject* owner)
    : QObject(owner)
{
}

TDataSet::~TDataSet()
{
    // The sources hold raw pointers to this set. Without this call, a source that outlives it
    // would detach itself from a destroyed object.
    for (TDataSource* source : std::as_const(m_sources))
        source->dataSetDestroyed(this);
}

TField* TDataSet::FindField(const QString& name) const
{
    for (TField* field : m_fields) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    if (TField* field = FindField(name))
        return field;
    throw EFrameworkError(QCoreApplication::translate("TDataSet", "%1: campo '%2' não encontrado.").arg(objectName(), name));
}

void TDataSet::addField(TField* field)
{
    // The three lists run in parallel: one index stands for the same field in each. Until setRows
    // brings a column map, -1 makes the field read as calculated and null.
    m_fields.append(field);
    m_columnOfField.append(-1);
    m_calculated.append(QVariant());
}

void TDataSet::attachDataSource(TDataSource* source)
{
    if (!m_sources.contains(source))
        m_sources.append(source);
}

void TDataSet::detachDataSource(TDataSource* source)
{
    m_sources.removeAll(source);
}

void TDataSet::Open()
{
    if (Active())
        return;
    // InternalOpen runs while the state is still inactive, so if it throws, the set stays closed.
    InternalOpen();
    openLoaded();
}

void TDataSet::openLoaded()
{
    // The record is read before the state changes, so listeners told of browse state already find
    // its calculated values.
    m_current = m_rowCount > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rowCount == 0;
    readIntoView(m_current);
    setState(TDataSetState::dsBrowse);
    if (AfterOpen)
        AfterOpen(this);
    notifyDataChanged();
    // The positioning on the first row counts as a move; an empty set has no row to be on.
    if (AfterScroll && m_rowCount > 0)
        AfterScroll(this);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    // The rows go before the state changes, so a listener that reads during the close finds no
    // record.
    clearRows();
    setState(TDataSetState::dsInactive);
    if (AfterClose)
        AfterClose(this);
}

void TDataSet::setRows(TPacketValues values, int columns, QVector<int> columnOfField)
{
    m_preview.reset(); // the load that was previewed is in: the grids follow its open
    m_values = std::move(values);
    m_columns = columns;
    m_rowCount = columns > 0 ? int(m_values.size() / size_t(columns)) : 0;
    m_columnOfField = std::move(columnOfField);
    m_current = -1;
    m_view = -1;
    std::vector<int>().swap(m_order);
    m_sortField = nullptr;
}

void TDataSet::clearRows()
{
    m_preview.reset();
    m_values.release();
    std::vector<int>().swap(m_order);
    m_sortField = nullptr;
    m_rowCount = 0;
    m_current = -1;
    m_view = -1;
    m_eof = m_bof = true;
    m_calculated.fill(QVariant());
}

void TDataSet::showPreview(TPacketValues values, int columns, QVector<int> columnOfField)
{
    auto preview = std::make_unique<Preview>();
    preview->rows = columns > 0 ? int(values.size() / size_t(columns)) : 0;
    preview->values = std::move(values);
    preview->columns = columns;
    preview->columnOfField = std::move(columnOfField);
    m_preview = std::move(preview);
    m_view = -1; // no row of the preview is in view yet: the first grid row read is read afresh
    notifyPreviewChanged();
}

void TDataSet::EndPreview()
{
    if (!m_preview)
        return;
    m_preview.reset();
    // A grid that painted the preview left one of its rows in view.
    try {
        readIntoView(m_current);
    } catch (...) {
        m_view = m_current; // the current record stays in view without its calculated values
    }
    notifyPreviewChanged();
}

int TDataSet::ShownRowCount() const
{
    return m_preview ? m_preview->rows : RecordCount();
}

QVariant TDataSet::previewValue(int fieldIndex) const
{
    if (m_view < 0 || m_view >= m_preview->rows)
        return QVariant();
    const int column = m_preview->columnOfField.value(fieldIndex, -1);
    if (column < 0)
        return m_calculated[fieldIndex];
    return m_preview->values.at(size_t(m_view) * size_t(m_preview->columns) + size_t(column));
}

void TDataSet::notifyPreviewChanged()
{
    const QList<TDataSource*> sources = m_sources;
    for (TDataSource* source : sources)
        source->dataSetPreviewChanged();
}

void TDataSet::setState(TDataSetState state)
{
    // A reload over an open set stays in browse and raises no state event here; openLoaded's
    // notifyDataChanged still tells the sources.
    if (m_state == state)
        return;
    m_state = state;
    // A handler may close or reload this set; walk a copy of the list.
    const QList<TDataSource*> sources = m_sources;
    for (TDataSource* source : sources)
        source->dataSetStateChanged();
}

void TDataSet::notifyDataChanged()
{
    const QList<TDataSource*> sources = m_sources;
    for (TDataSource* source : sources)
        source->dataSetDataChanged();
}

void TDataSet::readIntoView(int row)
{
    // The view moves before the handler runs, so the handler reads the new row. Calculated values
    // are wiped first: a field the handler leaves unset is null, not the previous row's value.
    m_view = row;
    bool hasCalculated = false;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_columnOfField[i] < 0) {
            m_calculated[i] = QVariant();
            hasCalculated = true;
        }
    }
    if (row < 0 || !hasCalculated || !OnCalcFields)
        return;
    const TDataSetState saved = m_state;
    // In this state TField::SetValue accepts values, and Active() is true, so the handler can read
    // fields even while the set is still opening. It is assigned directly, because setState would
    // tell every source twice per record.
    m_state = TDataSetState::dsCalcFields;
    try {
        OnCalcFields(this);
    } catch (...) {
        m_state = saved;
        throw;
    }
    m_state = saved;
}

void TDataSet::moveCursor(int row, bool forceEvent)
{
    if (!Active())
        throw EFrameworkError(QCoreApplication::translate("TDataSet", "%1: o conjunto de dados está fechado.").arg(objectName()));
    if (m_rowCount == 0) {
        m_bof = m_eof = true;
        return;
    }
    // With five rows, a request for row 7 lands on row 4 and sets Eof, and one for row -1 lands on
    // row 0 and sets Bof. The empty case has to leave earlier, since the clamp needs a valid
    // range.
    const int target = std::clamp(row, 0, m_rowCount - 1);
    // Bof and Eof tell that a move ran into an end, not that the cursor stands on the first or
    // last row: a walk "while not Bof: use the record; Prior" visits the first record too.
    m_bof = row < target;
    m_eof = row > target;
    if (target == m_current && !forceEvent)
        return;
    m_current = target;
    readIntoView(m_current);
    notifyDataChanged();
    if (AfterScroll)
        AfterScroll(this);
}

void TDataSet::First()
{
    moveCursor(0, true);
    // Row 0 is within range, so moveCursor leaves Bof false; it has to be set after the move.
    m_bof = true;
}

void TDataSet::Last()
{
    // On an empty set this passes -1, which moveCursor turns aside before clamping.
    moveCursor(m_rowCount - 1, true);
    m_eof = true;
}

void TDataSet::Next()
{
    // Next on the last record only raises Eof, with no event, and this ends a "while not Eof"
    // loop. On a closed or empty set -1 >= -1 holds, so nothing is thrown.
    if (m_current >= m_rowCount - 1) {
        m_eof = true;
        return;
    }
    moveCursor(m_current + 1, false);
}

void TDataSet::Prior()
{
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    moveCursor(m_current - 1, false);
}

void TDataSet::MoveTo(int row)
{
    moveCursor(row, false);
}

QVariant TDataSet::fieldValue(const TField* field) const
{
    if (m_preview) {
        const int index = int(m_fields.indexOf(const_cast<TField*>(field)));
        return index < 0 ? QVariant() : previewValue(index);
    }
    if (m_view < 0 || m_view >= m_rowCount || !Active())
        return QVariant();
    const int index = int(m_fields.indexOf(const_cast<TField*>(field)));
    if (index < 0)
        return QVariant();
    const int column = m_columnOfField[index];
    if (column < 0)
        return m_calculated[index];
    return m_values.at(size_t(storedRow(m_view)) * size_t(m_columns) + size_t(column));
}

namespace {

RowOrder::KeyKind keyKindOf(const TField* field)
{
    // IsCode counts for string fields alone; a number or date sorts by its type whatever the flag
    // says.
    switch (field->DataType()) {
    case TFieldType::Float:
    case TFieldType::Integer: return RowOrder::KeyKind::Number;
    case TFieldType::DateTime: return RowOrder::KeyKind::DateTime;
    case TFieldType::String: break;
    }
    return field->IsCode ? RowOrder::KeyKind::Code : RowOrder::KeyKind::Text;
}

} // namespace

QVariant TDataSet::sortValue(int row, int fieldIndex)
{
    // `row` is a stored row. It can be passed to readIntoView, which expects a shown row, because
    // SortBy has emptied m_order and the two are then the same.
    const int column = m_columnOfField[fieldIndex];
    if (column >= 0)
        return m_values.at(size_t(row) * size_t(m_columns) + size_t(column));
    // A calculated value exists only for the record in view: the rows are read into view in the
    // order of the packet while the keys are taken (see SortBy).
    readIntoView(row);
    return m_calculated[fieldIndex];
}

void TDataSet::SortBy(TField* field, Qt::SortOrder order)
{
    if (!Active())
        throw EFrameworkError(QCoreApplication::translate("TDataSet", "%1: o conjunto de dados está fechado.").arg(objectName()));
    const int fieldIndex = int(m_fields.indexOf(field));
    if (fieldIndex < 0)
        throw EFrameworkError(QCoreApplication::translate("TDataSet", "%1: o campo não pertence a este conjunto de dados.").arg(objectName()));

    // Keys are taken in the order of the packet; whatever happens, the shown order and the
    // record in view are as before until the new order is complete.
    std::vector<int> shown;
    shown.swap(m_order);
    std::vector<int> sorted;
    try {
        const RowOrder::KeyKind kind = keyKindOf(field);
        const int column = m_columnOfField[fieldIndex];
        if (kind == RowOrder::KeyKind::Text && column >= 0) {
            // A stored text column: ranked from the stored UTF-8, without a value a row.
            std::deque<QByteArray> others; // the rare texts not stored as UTF-8, for the sort's time
            sorted = RowOrder::sortedTexts(
                m_rowCount,
                [&](int row) {
                    const size_t index = size_t(row) * size_t(m_columns) + size_t(column);
                    switch (m_values.kind(index)) {
                    case TPacketValues::Kind::Null: return RowOrder::TextValue{};
                    case TPacketValues::Kind::Text: return RowOrder::TextValue{false, m_values.text(index)};
                    default: {
                        const QVariant value = m_values.at(index);
                        if (!value.isValid() || value.isNull())
                            return RowOrder::TextValue{};
                        others.push_back(value.toString().toUtf8());
                        return RowOrder::TextValue{false, std::string_view(others.back().constData(), size_t(others.back().size()))};
                    }
                    }
                },
                order, UserLocale());
        } else if ((kind == RowOrder::KeyKind::Number || kind == RowOrder::KeyKind::DateTime) && column >= 0) {
            // A stored number or date column: compared by the stored values, without a value a row.
            sorted = RowOrder::sortedNumbers(
                m_rowCount,
                [&](int row) {
                    const size_t index = size_t(row) * size_t(m_columns) + size_t(column);
                    switch (m_values.kind(index)) {
                    case TPacketValues::Kind::Null: return RowOrder::NumberValue{};
                    case TPacketValues::Kind::Double:
                    case TPacketValues::Kind::LongLong: return RowOrder::NumberValue{false, m_values.number(index)};
                    case TPacketValues::Kind::WallClock: return RowOrder::NumberValue{false, double(m_values.wallClockMs(index))};
                    default: {
                        const QVariant value = m_values.at(index);
                        if (!value.isValid() || value.isNull())
                            return RowOrder::NumberValue{};
                        return RowOrder::NumberValue{
                            false, kind == RowOrder::KeyKind::DateTime ? RowOrder::wallClockKey(value.toDateTime()) : value.toDouble()};
                    }
                    }
                },
                order);
        } else {
            sorted = RowOrder::sorted(
                m_rowCount, [&](int row) { return sortValue(row, fieldIndex); }, kind, order, UserLocale());
        }
    } catch (...) {
        m_order.swap(shown);
        readIntoView(m_current);
        throw;
    }
    m_order.swap(shown);
    applyOrder(std::move(sorted), field, order);
}

void TDataSet::ClearSort()
{
    // A sorted set without rows can have an empty m_order and still name its sort field, hence
    // both tests.
    if (m_order.empty() && !m_sortField)
        return;
    applyOrder({}, nullptr, Qt::AscendingOrder);
}

void TDataSet::applyOrder(std::vector<int> order, TField* field, Qt::SortOrder sortOrder)
{
    // The cursor is carried over by stored row, which must be looked up before m_order is
    // replaced. With old order {2, 0, 1} and the cursor on 0, the stored row is 2; in the new
    // order {1, 2, 0} the cursor becomes 1.
    const int current = m_current >= 0 ? storedRow(m_current) : -1;
    m_order = std::move(order);
    m_sortField = field;
    m_sortOrder = sortOrder;
    if (current >= 0 && !m_order.empty())
        m_current = int(std::find(m_order.begin(), m_order.end(), current) - m_order.begin());
    else
        m_current = current;
    readIntoView(m_current);
    notifyDataChanged();
}

void TDataSet::setCalculatedValue(const TField* field, const QVariant& value)
{
    const int index = int(m_fields.indexOf(const_cast<TField*>(field)));
    if (index >= 0)
        m_calculated[index] = value;
}

void TDataSet::ForEachRecord(const std::function<void()>& visit)
{
    // RecordCount is asked again on each round, so a visit that closes the set ends the loop. Each
    // view puts the previous record back when it ends, so that record is calculated again between
    // rows.
    for (int row = 0; row < RecordCount(); ++row) {
        RecordView view(this, row);
        visit();
    }
}

TDataSet::RecordView::RecordView(TDataSet* dataSet, int row)
    : m_dataSet(dataSet)
    , m_previous(dataSet->m_view)
{
    // m_previous is the row in view, not the cursor, so views can nest if they end in reverse
    // order. For the row already in view nothing is calculated, here or in the destructor.
    if (row == m_previous)
        return;
    try {
        m_dataSet->readIntoView(row);
    } catch (...) {
        // No destructor runs for a view that failed to open: put the current record back here.
        try {
            m_dataSet->readIntoView(m_previous);
        } catch (...) {
            m_dataSet->m_view = m_previous;
        }
        throw;
    }
}

TDataSet::RecordView::~RecordView()
{
    if (m_dataSet->m_view != m_previous) {
        // An exception leaving a destructor would end the program, so a failing calculation
        // handler is stopped here.
        try {
            m_dataSet->readIntoView(m_previous);
        } catch (...) {
            // The current record stays in view without its calculated values.
        }
    }
}
