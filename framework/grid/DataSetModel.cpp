/*
 * Answers a table view's questions straight from the data set behind a source. The fields are
 * looked up by name on each call, while the row count is taken once in reset and kept until the
 * next one. Reading a cell puts its row into view first, so the field's texts and handlers work on
 * that record.
 */
#include "grid/DataSetModel.h"

#include "DataSet.h"
#include "DataSource.h"
#include "Field.h"

TDataSetModel::TDataSetModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

TDataSetModel::~TDataSetModel() = default;

void TDataSetModel::SetDataSource(TDataSource* source)
{
    m_source = source;
    reset();
}

void TDataSetModel::SetColumns(const QStringList& fieldNames)
{
    beginResetModel();
    m_fieldNames = fieldNames;
    endResetModel();
}

TField* TDataSetModel::fieldOf(int column) const
{
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet || column < 0 || column >= m_fieldNames.size())
        return nullptr;
    return dataSet->FindField(m_fieldNames[column]);
}

void TDataSetModel::reset()
{
    beginResetModel();
    TDataSet* dataSet = m_source ? m_source->DataSet() : nullptr;
    // rowCount answers from this number, so the view sees it change only between beginResetModel
    // and endResetModel. Without a data set it is 0.
    m_rows = dataSet ? dataSet->ShownRowCount() : 0;
    endResetModel();
}

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fieldNames.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleDescriptionRole) || !index.isValid())
        return QVariant();
    TField* field = fieldOf(index.column());
    if (!field || index.row() >= m_rows)
        return QVariant();
    // Without a hint handler there is no tooltip, and the row need not be brought into view to
    // find that out.
    if (role == Qt::ToolTipRole && !field->OnGetHint)
        return QVariant();
    try {
        // Must live until the texts below are read: they come from whichever record is in view.
        TDataSet::RecordView view(field->DataSet(), index.row());
        if (role == Qt::AccessibleDescriptionRole) {
            // What the tooltip or a colour says is said to a screen reader too.
            const QString hint = field->HintText();
            return OnDescription ? OnDescription(field, hint) : hint;
        }
        if (role == Qt::ToolTipRole) {
            const QString hint = field->HintText();
            return hint.isEmpty() ? QVariant() : QVariant(hint);
        }
        return field->DisplayText();
    } catch (...) {
        return QVariant(); // a failing calculation shows an empty cell, never a crash
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (TField* field = fieldOf(section))
        return field->DisplayName();
    // A name the data set does not have is its own title; a section out of range gives an empty
    // one.
    return m_fieldNames.value(section);
}
