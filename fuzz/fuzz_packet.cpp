// The packet decoder on any bytes: it either refuses them with WireError or gives a packet that
// encodes, decodes back and encodes to the very same text. It accepts no text that a reference
// JSON parser refuses, and reading the bytes in pieces gives the very same outcome.

#include "FuzzCheck.h"
#include "wire/PacketCodec.h"
#include "wire/PacketReader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

/// The packet written back, or the message that refused the bytes.
std::string outcome(const TDataPacket* packet, const Wire::WireError* error)
{
    return packet ? "packet " + Wire::encodePacket(*packet) : "error " + error->message().toStdString();
}

/// The same bytes read in pieces of the given size.
std::string inPieces(std::string_view text, size_t piece)
{
    Wire::detail::StreamReader reader(Wire::detail::StreamReader::Mode::Packet, 0);
    try {
        for (size_t at = 0; at < text.size(); at += piece) {
            if (!reader.feed(text.substr(at, piece)))
                break;
        }
        reader.finish();
        const TDataPacket packet = reader.takePacket();
        return outcome(&packet, nullptr);
    } catch (const Wire::WireError& e) {
        return outcome(nullptr, &e);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Wire::pinLocalTimeZone();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TDataPacket packet;
    std::string whole;
    bool decoded = false;
    try {
        packet = Wire::decodePacket(text);
        decoded = true;
        whole = outcome(&packet, nullptr);
    } catch (const Wire::WireError& e) {
        whole = outcome(nullptr, &e);
    }
    const size_t piece = size == 0 ? 1 : 1 + data[size / 2] % 16;
    FUZZ_CHECK(inPieces(text, piece) == whole, "reading in pieces gave another outcome");
    if (!decoded)
        return 0;
    FUZZ_CHECK(nlohmann::json::accept(text.begin(), text.end()), "accepted a text that is not JSON");
    std::string first;
    try {
        first = Wire::encodePacket(packet);
    } catch (const Wire::WireError&) {
        FUZZ_CHECK(false, "a decoded packet does not encode");
    }
    try {
        const TDataPacket again = Wire::decodePacket(first);
        FUZZ_CHECK(again.rowCount() == packet.rowCount(), "the row count changed");
        FUZZ_CHECK(Wire::encodePacket(again) == first, "decoded values do not encode back to themselves");
    } catch (const Wire::WireError&) {
        FUZZ_CHECK(false, "an encoded packet does not decode");
    }
    return 0;
}
