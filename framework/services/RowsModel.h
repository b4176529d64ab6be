#pragma once

#include <QStandardItemModel>

class TDataSet;

/// A snapshot of a data set's visible fields for a picker: titles from the labels, texts as shown.
/// In a picker that ticks rows, the field the suite's list packets carry for the tick
/// (IDMARCADO, "S" ticked) is no column of its own: it gives each row's tick at the start.
void fillRowsModel(QStandardItemModel* model, TDataSet* dataSet, bool checkable);
