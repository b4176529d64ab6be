/*
 * Opens the find dialog on an active data set, and searches rows in order for a field text's
 * beginning.
 */
#include "Procurar.h"

#include "DataSet.h"
#include "Field.h"
#include "HandlerBoundary.h"
#include "Interaction.h"

void Procura(TDataSet* dataSet)
{
    if (!dataSet || !dataSet->Active())
        return;
    TInteraction::current().search(Fw::dialogParent(), dataSet);
}

int FindRowStartingWith(TDataSet* dataSet, const QString& fieldName, const QString& text, int fromRow)
{
    TField* field = dataSet->FieldByName(fieldName);
    for (int row = std::max(0, fromRow); row < dataSet->RecordCount(); ++row) {
        // While the view exists, the field gives the text of this row.
        TDataSet::RecordView view(dataSet, row);
        if (field->DisplayText().startsWith(text, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}
