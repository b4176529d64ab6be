#pragma once

#include "DataSource.h"
#include "FrameworkExport.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <functional>

class TField;

/// Adapts the data set behind a data source to QTableView, without copying its rows: each cell
/// reads its row into view for as long as it is asked for.
class FW_API TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(QObject* parent = nullptr);
    ~TDataSetModel() override;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return m_source; }
    void SetColumns(const QStringList& fieldNames);
    TField* fieldOf(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// The data set opened, closed or was reloaded, or its preview came or went.
    void reset();

    /// What a screen reader says of a cell beyond its text, asked with the cell's row in view;
    /// it gets the field's hint (the tooltip). Unset: the hint alone.
    std::function<QString(TField* field, const QString& hint)> OnDescription;

private:
    QPointer<TDataSource> m_source;
    QStringList m_fieldNames;
    int m_rows = 0;
};
