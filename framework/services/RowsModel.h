#pragma once

#include <QStandardItemModel>

class TDataSet;

/// A snapshot of a data set's visible fields for a picker: titles from the labels, texts as shown.
void fillRowsModel(QStandardItemModel* model, TDataSet* dataSet, bool checkable);
