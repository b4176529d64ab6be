#pragma once

#include "CoreExport.h"

#include <QDateTime>
#include <QLocale>
#include <QVariant>

#include <functional>
#include <string_view>
#include <vector>

/// The order of a data set's rows by the values of one column, as an index over the rows: the
/// rows themselves never move.
namespace RowOrder {

/// How the values of a column compare.
enum class KeyKind {
    Number,   // by numeric value
    DateTime, // by the instant
    Code,     // codes: digit-only codes by their number ("150" before "1000"), then the others as written
    Text,     // texts: by the locale's collation
};

/// The rows 0..rowCount-1 in the order of their values, as `valueOf(row)` gives them: nulls
/// first when ascending and last when descending; rows with equal values keep their order.
CORE_API std::vector<int> sorted(int rowCount, const std::function<QVariant(int row)>& valueOf, KeyKind kind,
                               Qt::SortOrder order, const QLocale& locale);

/// A row's text as sortedTexts reads it: null, or its UTF-8.
struct TextValue {
    bool null = true;
    std::string_view utf8;
};

/// The same order for a text column (KeyKind::Text), read straight from the stored UTF-8: each
/// distinct text is ranked once by the locale's collation, then the rows sort by rank. The
/// texts must stay valid during the call.
CORE_API std::vector<int> sortedTexts(int rowCount, const std::function<TextValue(int row)>& textOf, Qt::SortOrder order,
                                    const QLocale& locale);

/// The key of a date and time: the milliseconds of its wall-clock reading, with no look at
/// the time zone (the costly part of QDateTime's own comparison at a million rows).
CORE_API double wallClockKey(const QDateTime& value);

/// A row's number as sortedNumbers reads it: null, or its value (a date and time as the
/// milliseconds of its wall-clock reading).
struct NumberValue {
    bool null = true;
    double value = 0;
};

/// The same order for a number or date column (KeyKind::Number, KeyKind::DateTime), from the
/// values themselves: minus zero equals zero, and every NaN is one value above all numbers.
CORE_API std::vector<int> sortedNumbers(int rowCount, const std::function<NumberValue(int row)>& numberOf, Qt::SortOrder order);

} // namespace RowOrder
