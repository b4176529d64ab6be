#pragma once

#include "CoreExport.h"

// Internal to the codec: the streaming reader behind decodePacket and the answers' streams.

#include "DataPacket.h"

#include <QString>

#include <cstdint>
#include <memory>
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

/// A PACKET, or a JSON-RPC answer whose result is a PACKET, read in pieces as they arrive:
/// the values go straight into the packet's storage, and only a value cut between two pieces
/// is held besides. The same checks and messages as reading the whole text at once.
class CORE_API StreamReader {
public:
    enum class Mode { Packet, Response };

    /// The most bytes, in the JSON text, of any text outside the rows: a column's name or
    /// type, the id, the error's message, an unknown member. A server's are a few dozen.
    static constexpr size_t MaxTextOutsideRows = 64 * 1024;

    /// sizeHint: the text's length when known (0 otherwise), to size the storage once.
    /// maxHeldBytes: the most that reading may hold (the decoded values and any value still
    /// being read); beyond it the reader stops and overBound() says so.
    StreamReader(Mode mode, size_t sizeHint, size_t maxHeldBytes = SIZE_MAX);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    /// False once the text is known to be malformed, or holds more than its bound: the rest
    /// need not be fed.
    bool feed(std::string_view piece);
    /// True once what reading holds passed maxHeldBytes.
    bool overBound() const;
    /// What reading holds now: the decoded values' storage and any value still being read.
    size_t heldBytes() const;
    /// The end of the text; throws WireError when it is malformed.
    void finish();
    /// While the rows arrive: how many are whole, and a copy of the first of them (with the
    /// fields), so that they can be shown before the rest is in.
    int wholeRowsArriving() const;
    TDataPacket firstRows(int count) const;
    TDataPacket takePacket();
    ResponseParts takeResponse();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Reads a PACKET text; throws WireError.
CORE_API TDataPacket readPacket(std::string_view text);

} // namespace Wire::detail
