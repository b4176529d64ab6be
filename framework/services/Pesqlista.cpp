/*
 * Runs the list picker over a data source, carrying the marks in and out as one list text. The
 * early returns leave `list` as it was.
 */
#include "services/Pesqlista.h"

#include "DataSet.h"
#include "DataSource.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/Interaction.h"
#include "wire/ListText.h"

void PesquisaLista(TDataSource* source, const QString& keyField, const QString& caption, bool flag, QString& list)
{
    Q_UNUSED(flag);
    const QString title = caption.section(QLatin1Char('|'), 0, 0);
    // Everything after the first bar belongs to the message: "Title|None|found" gives
    // "None|found".
    const QString emptyMessage = caption.section(QLatin1Char('|'), 1);
    TDataSet* dataSet = source ? source->DataSet() : nullptr;
    if (!dataSet)
        return;
    // A data set opened here is left open afterwards.
    if (!dataSet->Active())
        dataSet->Open();
    if (dataSet->IsEmpty()) {
        TInteraction::current().showError(Fw::dialogParent(), emptyMessage);
        return;
    }
    dataSet->FieldByName(keyField); // a wrong key field is an error before the user picks anything
    // Text that does not parse starts the picker without marks instead of failing.
    const QStringList marked = Wire::parseListText(list).value_or(QStringList());
    const std::optional<QStringList> picked =
        TInteraction::current().pickList(Fw::dialogParent(), dataSet, keyField, title, marked);
    if (picked)
        list = Wire::formatListText(*picked);
}
