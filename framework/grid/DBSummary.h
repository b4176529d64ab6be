#pragma once

#include "DataSource.h"
#include "FrameworkExport.h"

#include <QLabel>
#include <QPointer>

#include <functional>

class TDataSet;

/// A line that sums up the whole data set behind a data source (how many rows, totals of
/// columns), next to its grid. The text is computed again whenever the data set opens, closes
/// or is reloaded, never on a move of the cursor or a sort, which change no total; it is
/// empty while the data set is closed.
class FW_API TDBSummary : public QLabel {
    Q_OBJECT
public:
    using Summary = std::function<QString(TDataSet* dataSet)>;

    explicit TDBSummary(QWidget* parent = nullptr);
    ~TDBSummary() override;

    void SetDataSource(TDataSource* source);
    /// Gives the text for an open data set.
    Summary OnSummary;
    void refresh();
    /// A note after the summary on what became of the data set's last load ("Consulta
    /// cancelada."), until the data set opens, closes or is reloaded, or another note takes
    /// its place; an empty note removes it.
    void ShowNote(const QString& note);

private:
    QString m_note;
    QPointer<TDataSource> m_source;
    int m_listener = 0;
};
