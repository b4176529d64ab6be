#pragma once

#include "FrameworkExport.h"

class TDataSet;

/// The find dialog over a data set: the user picks a column and types a text; the data set
/// moves to the first row that shows it (SearchMatches), and on to the next on request. When a
/// grid shows the data set, the dialog offers the grid's columns and matches their texts as
/// the grid shows them.
FW_API void Procura(TDataSet* dataSet);

class QString;
class TDBGrid;

/// Whether a text as shown matches a typed one: anywhere in it, case and accents ignored; typed
/// digits also find a number of digits that differs only in its leading zeros ("150" finds
/// "0000000150"), but not another number that holds those digits ("1500").
FW_API bool SearchMatches(const QString& shown, const QString& typed);

/// The grid on screen that shows the data set, a visible one first; null when there is none.
FW_API TDBGrid* GridShowing(TDataSet* dataSet);

/// The first row, from `fromRow` on, whose text in the field starts with `text` (case and
/// accents as typed are ignored case-wise only); -1 when none does. The cursor does not move.
FW_API int FindRowStartingWith(TDataSet* dataSet, const QString& fieldName, const QString& text, int fromRow);
