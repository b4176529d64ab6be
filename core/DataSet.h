#pragma once

#include "CoreExport.h"
#include "PacketValues.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class TDataSource;
class TField;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

/// An in-memory data set with a cursor: the rows are held once, in one flat vector, and every
/// move only changes the record in view. Subclasses fill the rows (from a packet, from a query).
/// Events run in the platform's order: state changes reach every data source, after-scroll runs
/// on every move (the positioning when the set opens included), and the calculated-fields handler
/// runs whenever a record is read into view.
class CORE_API TDataSet : public QObject {
    Q_OBJECT
public:
    using DataSetEvent = std::function<void(TDataSet*)>;

    explicit TDataSet(QObject* owner = nullptr);
    ~TDataSet() override;

    DataSetEvent AfterScroll;
    DataSetEvent OnCalcFields;
    DataSetEvent AfterOpen;
    DataSetEvent AfterClose;

    const QList<TField*>& Fields() const { return m_fields; }
    TField* FindField(const QString& name) const;
    /// The field of that name; an EFrameworkError naming it when there is none.
    TField* FieldByName(const QString& name) const;

    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void Open();
    void Close();

    void First();
    void Last();
    void Next();
    void Prior();
    /// Moves to a row, counted from 0.
    void MoveTo(int row);
    int RecNo() const { return m_current + 1; } // 1-based; 0 when there is no record
    void SetRecNo(int recNo) { MoveTo(recNo - 1); }
    int RecordCount() const { return Active() ? m_rowCount : 0; }
    bool IsEmpty() const { return RecordCount() == 0; }
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int CurrentRow() const { return m_current; }

    /// Shows the rows in the order of a field's values (again with `order` descending), through an
    /// index over the rows: nothing is copied, and the current record stays current without a
    /// scroll event. Rows count from 0 in the order shown; the next load or close returns to the
    /// order of the packet.
    void SortBy(TField* field, Qt::SortOrder order = Qt::AscendingOrder);
    /// Back to the order of the packet, the current record kept.
    void ClearSort();
    /// The field the rows are sorted by; null in the order of the packet.
    TField* SortField() const { return m_sortField; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    /// Reads another row into view for as long as it lives (a grid painting a row), with its
    /// calculated fields, then puts the current record back in view. The cursor does not move.
    class CORE_API RecordView {
    public:
        RecordView(TDataSet* dataSet, int row);
        ~RecordView();
        RecordView(const RecordView&) = delete;
        RecordView& operator=(const RecordView&) = delete;

    private:
        TDataSet* m_dataSet;
        int m_previous;
    };

    /// The first rows of a load still arriving, shown by the grids before the set has them: a
    /// look only. The set's state, rows and cursor stay as they were and no event runs; the
    /// next load or close, or EndPreview, ends it.
    bool Previewing() const { return m_preview != nullptr; }
    /// The rows that a grid shows: the preview's while there is one, else RecordCount().
    int ShownRowCount() const;
    /// Ends the preview, if any, and tells the grids to show the set's own rows again.
    void EndPreview();

    /// Reads every row into view in turn, in the order shown, and calls `visit` on each (totals
    /// of a column); the cursor does not move and no scroll event runs.
    void ForEachRecord(const std::function<void()>& visit);

    // Used by fields and data sources.
    QVariant fieldValue(const TField* field) const;
    void setCalculatedValue(const TField* field, const QVariant& value);
    void addField(TField* field);
    void attachDataSource(TDataSource* source);
    void detachDataSource(TDataSource* source);

protected:
    /// Subclasses fill the rows here before the set turns to browse state.
    virtual void InternalOpen() {}
    /// Replaces the rows: `values` row-major with `columns` values a row; `columnOfField`
    /// gives, for each field, its column, or -1 for a calculated field.
    void setRows(TPacketValues values, int columns, QVector<int> columnOfField);
    void clearRows();
    /// Opens again over rows that setRows has just installed (used by loads).
    void openLoaded();
    /// Shows rows, bound to the fields as setRows binds them, as the preview.
    void showPreview(TPacketValues values, int columns, QVector<int> columnOfField);

private:
    void setState(TDataSetState state);
    void readIntoView(int row);
    void moveCursor(int row, bool forceEvent);
    void notifyDataChanged();
    void notifyPreviewChanged();
    QVariant previewValue(int fieldIndex) const;
    /// The row of the stored values that the row shown at `row` is.
    int storedRow(int row) const { return m_order.empty() ? row : m_order[size_t(row)]; }
    void applyOrder(std::vector<int> order, TField* field, Qt::SortOrder sortOrder);
    QVariant sortValue(int storedRow, int fieldIndex);

    QList<TField*> m_fields;
    QList<TDataSource*> m_sources;
    TDataSetState m_state = TDataSetState::dsInactive;
    TPacketValues m_values;
    int m_columns = 0;
    int m_rowCount = 0;
    QVector<int> m_columnOfField;
    QVector<QVariant> m_calculated; // calculated values of the record in view
    int m_current = -1;
    int m_view = -1;
    bool m_eof = true;
    bool m_bof = true;
    std::vector<int> m_order; // shown row -> stored row; empty in the order of the packet
    TField* m_sortField = nullptr;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    struct Preview;
    std::unique_ptr<Preview> m_preview;
};
