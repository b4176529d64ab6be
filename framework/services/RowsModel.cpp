/*
 * Copies a data set's texts into a model, one model row per record in the same order, so a
 * picker's row number is also a record number.
 */
#include "services/RowsModel.h"

#include "DataSet.h"
#include "Field.h"

void fillRowsModel(QStandardItemModel* model, TDataSet* dataSet, bool checkable)
{
    // Null also when the data set lacks the field; without ticks the field is shown or hidden like
    // the others.
    TField* mark = checkable ? dataSet->FindField(QStringLiteral("IDMARCADO")) : nullptr;
    QList<TField*> shown;
    for (TField* field : dataSet->Fields()) {
        if (field->Visible && field != mark)
            shown.append(field);
    }
    // A picker without a column would offer rows that cannot be told apart or marked.
    if (shown.isEmpty())
        shown = dataSet->Fields();
    QStringList titles;
    for (TField* field : std::as_const(shown))
        titles.append(field->DisplayName());
    model->setColumnCount(int(shown.size()));
    model->setHorizontalHeaderLabels(titles);
    model->setRowCount(dataSet->RecordCount());
    for (int row = 0; row < dataSet->RecordCount(); ++row) {
        // While it lives the fields read record `row`, so the texts and the tick below belong to
        // that row.
        TDataSet::RecordView view(dataSet, row);
        for (int c = 0; c < shown.size(); ++c) {
            auto* item = new QStandardItem(shown[c]->DisplayText());
            item->setEditable(false);
            if (checkable && c == 0) {
                item->setCheckable(true);
                // Only an exact "S" ticks; another text, or no mark field, leaves the box clear.
                item->setCheckState(mark && mark->AsString() == QLatin1String("S") ? Qt::Checked : Qt::Unchecked);
            }
            model->setItem(row, c, item);
        }
    }
}
