#pragma once

#include "CoreExport.h"

#include "DataPacket.h"
#include "wire/WireError.h"

#include <QByteArray>

#include <string>
#include <string_view>

/// The PACKET text of the wire: one result set as JSON,
///   {"fields":[{"name":"X","type":"string","size":N}, ...],"rows":[[...], ...]}
/// with the types "string" (size required), "float", "integer" and "datetime" (local time,
/// "YYYY-MM-DDTHH:MM:SS" plus ".mmm" when the milliseconds are not zero) and null for a null.
namespace Wire {

/// The JSON text of a packet, UTF-8, written by the one PacketWriter. Throws WireError for a value that the packet cannot carry:
/// a text longer than its column's size, a number that is not finite, a value that does not
/// convert to its column's type, a date outside the years 0 to 9999.
CORE_API std::string encodePacket(const TDataPacket& packet);

/// Reads a packet strictly: anything malformed throws WireError naming the column and row;
/// a packet is either returned whole and well-formed or not at all. Unknown members of the
/// packet object and of a field object are ignored, so a later server may add some.
CORE_API TDataPacket decodePacket(std::string_view text);
inline TDataPacket decodePacket(const QByteArray& text) { return decodePacket(std::string_view(text.constData(), size_t(text.size()))); }

/// Appends a UTF-8 text as a JSON string, quoted and escaped.
CORE_API void appendJsonString(std::string& out, std::string_view utf8);

/// The wire name of a column type ("string", "float", "integer", "datetime").
CORE_API const char* typeName(TFieldType type);

/// Text of a local date and time as the wire writes it; empty for an invalid value. A value
/// in UTC (or another zone) is written in local time; a local value, or one with a fixed
/// offset (see wallClockDateTime in PacketValues.h), is written as its own date and time.
CORE_API QString formatDateTime(const QDateTime& value);


/// Makes local-time conversions cheap for the rest of the process; call it early in main,
/// before any thread starts. Every QDateTime in local time asks the C library for the zone, and
/// glibc, when TZ is unset, reads /etc/localtime again at each request: for a packet of
/// 100,000 rows that is most of the decoding time. Setting TZ to ":/etc/localtime" names the
/// same zone once and for all (a change of the system zone then needs a restart). Does nothing
/// when TZ is already set, or off Unix.
CORE_API void pinLocalTimeZone();

} // namespace Wire
