#pragma once

#include "FrameworkExport.h"

#include <QString>

class QIODevice;
class TDBGrid;

/// Writes the grid as CSV the way spreadsheet programs in Brazil open it as it is: UTF-8 with a
/// byte-order mark, ";" between values, CRLF line ends, the titles of the columns shown, in the
/// order they stand, first, then every row
/// in the order the grid shows them, each value as its cell shows it, numbers with a decimal
/// comma. Codes of digits are written so that the spreadsheet keeps them as text; texts that
/// it would run as formulas get an apostrophe. Values that hold a separator, a quote, a line
/// break or blanks at an end are quoted.
FW_API void WriteGridAsCsv(TDBGrid* grid, QIODevice* device);

/// Saves the grid as CSV into the file. It is written beside it under another name and renamed
/// into place at the end, so a failure leaves no half-written file and any earlier file as it
/// was; the failure comes as an EFrameworkError with a text for the user.
FW_API void SaveGridAsCsv(TDBGrid* grid, const QString& fileName);

/// The export command: asks the user where to save (suggesting the name given, ".csv" added,
/// in the folder of the last export, else the user's documents folder) and saves the grid
/// there, keeping its folder for the next export. Nothing happens when the user cancels.
FW_API void ExportaGrade(TDBGrid* grid, const QString& suggestedName);
