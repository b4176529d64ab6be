#pragma once

#include "FrameworkExport.h"

#include <QString>

class TDataSource;

/// The list picker: shows the rows of the data source's (open) data set and lets the user mark
/// any number of them. `caption` is the title and the message for a data set without rows,
/// joined by "|". On a confirm `list` holds the marked rows' key values as a list text; on a
/// cancel it keeps what it held. The flag is reserved and passed false.
FW_API void PesquisaLista(TDataSource* source, const QString& keyField, const QString& caption, bool flag, QString& list);
