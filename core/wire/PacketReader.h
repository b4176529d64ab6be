#pragma once

#include "CoreExport.h"

// Internal to the codec: the streaming reader behind decodePacket and parseResponse.

#include "DataPacket.h"

#include <QString>

#include <string>
#include <string_view>

namespace Wire::detail {

/// What an answer envelope held. Exactly one of hasResult and hasError is true.
struct ResponseParts {
    std::string idText; // the id as JSON text: 7, "abc" or null
    bool hasResult = false;
    bool hasError = false;
    qint64 errorCode = 0;
    QString errorMessage;
    TDataPacket packet;
};

/// Reads a PACKET text; throws WireError.
CORE_API TDataPacket readPacket(std::string_view text);

/// Reads a JSON-RPC answer whose result is a PACKET; throws WireError.
CORE_API ResponseParts readResponse(std::string_view text);

} // namespace Wire::detail
