#pragma once

#include "FrameworkExport.h"

class TDataSet;

/// The find dialog over a data set: the user picks a column and types the start of a text; the
/// data set moves to the first row whose text starts with it, and on to the next on request.
FW_API void Procura(TDataSet* dataSet);

class QString;

/// The first row, from `fromRow` on, whose text in the field starts with `text` (case and
/// accents as typed are ignored case-wise only); -1 when none does. The cursor does not move.
FW_API int FindRowStartingWith(TDataSet* dataSet, const QString& fieldName, const QString& text, int fromRow);
