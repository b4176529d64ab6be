/*
 * Reads a date and time at fixed positions and accepts it only if the calendar and the clock have
 * it. Both public functions go through parse, which writes *out on success alone, so a failed call
 * leaves the caller's value untouched.
 */
#include "wire/WallClock.h"

#include <QDate>
#include <QTime>

namespace Wire {

namespace {

// Clears ok on a non-digit and never sets it, so one flag serves a chain of calls.
int digits(std::string_view s, size_t at, size_t count, bool& ok)
{
    int v = 0;
    for (size_t k = at; k < at + count; ++k) {
        const char c = s[k];
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

/// The one reading of both forms: `stored` also takes a space for the "T" and a short fraction.
bool parse(std::string_view s, bool stored, WallClock* out)
{
    // Length 20 would be a point with no digit after it. This test also keeps the fixed indexes
    // below in range.
    const bool sizeFits = stored ? s.size() >= 19 && s.size() <= 23 && s.size() != 20 : s.size() == 19 || s.size() == 23;
    if (!sizeFits)
        return false;
    const bool separatorFits = s[10] == 'T' || (stored && s[10] == ' ');
    if (s[4] != '-' || s[7] != '-' || !separatorFits || s[13] != ':' || s[16] != ':')
        return false;
    bool ok = true;
    WallClock v;
    v.year = digits(s, 0, 4, ok);
    v.month = digits(s, 5, 2, ok);
    v.day = digits(s, 8, 2, ok);
    v.hour = digits(s, 11, 2, ok);
    v.minute = digits(s, 14, 2, ok);
    v.second = digits(s, 17, 2, ok);
    if (s.size() > 19) {
        if (s[19] != '.')
            return false;
        const size_t fraction = s.size() - 20;
        v.millisecond = digits(s, 20, fraction, ok);
        // Scales a short fraction to milliseconds: ".5" is read as 5, then becomes 50 and 500.
        for (size_t k = fraction; k < 3; ++k)
            v.millisecond *= 10;
    }
    if (!ok || !QDate::isValid(v.year, v.month, v.day) || !QTime::isValid(v.hour, v.minute, v.second, v.millisecond))
        return false;
    *out = v;
    return true;
}

} // namespace

bool parseWireDateTime(std::string_view text, WallClock* out)
{
    return parse(text, false, out);
}

bool parseStoredDateTime(std::string_view text, WallClock* out)
{
    return parse(text, true, out);
}

} // namespace Wire
