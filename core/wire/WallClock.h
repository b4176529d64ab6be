#pragma once

#include "CoreExport.h"

#include <string_view>

namespace Wire {

/// A date and time as written on an order: a wall-clock value with no zone. It is checked
/// against the calendar only, never against a local zone, so a time that a change to
/// daylight-saving time skipped is still the time written.
struct WallClock {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

/// The wire's form, "YYYY-MM-DDTHH:MM:SS" or the same with ".mmm"; false for anything else, or
/// for a day or time that does not exist on the calendar.
CORE_API bool parseWireDateTime(std::string_view text, WallClock* out);

/// A database's own text of a date and time: as on the wire, or with a space for the "T", and
/// one to three digits of fraction.
CORE_API bool parseStoredDateTime(std::string_view text, WallClock* out);

} // namespace Wire
