// The packet decoder on any bytes: it either refuses them with WireError or gives a packet that
// encodes, decodes back and encodes to the very same text.

#include "FuzzCheck.h"
#include "PacketCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Wire::pinLocalTimeZone();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TDataPacket packet;
    try {
        packet = Wire::decodePacket(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Wire::WireError&) {
        return 0;
    }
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
