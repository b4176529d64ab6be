// The client's answer parser on any bytes: it refuses them with WireError or reads an answer
// that, written again, reads back the same.

#include "FuzzCheck.h"
#include "wire/JsonRpc.h"
#include "wire/PacketCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

// libFuzzer calls this once before the first input, so the time zone is pinned before anything is
// parsed or written.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Wire::pinLocalTimeZone();
    return 0;
}

namespace {

// Picks the success or the error form by `ok`, so the packet is encoded only for a success and the
// code and message are written only for an error.
std::string written(const Wire::Rpc::Response& answer)
{
    return answer.ok ? Wire::Rpc::resultText(answer.idText, Wire::encodePacket(answer.packet))
                     : Wire::Rpc::errorText(answer.idText, answer.errorCode, answer.errorMessage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Wire::Rpc::Response answer;
    try {
        answer = Wire::Rpc::parseResponse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Wire::WireError&) {
        // Refusing the bytes is a valid outcome. Only WireError counts as a refusal; another
        // exception type would escape and end the run as a crash.
        return 0;
    }
    try {
        const std::string text = written(answer);
        const Wire::Rpc::Response again = Wire::Rpc::parseResponse(text);
        FUZZ_CHECK(again.ok == answer.ok, "success turned into failure or back");
        FUZZ_CHECK(again.idText == answer.idText, "the id changed");
        FUZZ_CHECK(again.errorCode == answer.errorCode && again.errorMessage == answer.errorMessage, "the error changed");
        // Packets are compared through their encoded text, which covers their values without
        // needing an equality test on the packet itself.
        FUZZ_CHECK(written(again) == text, "decoded values do not encode back to themselves");
    } catch (const Wire::WireError&) {
        // The same exception that was acceptable above is a failure here, since this text was
        // written from an answer that had already been read.
        FUZZ_CHECK(false, "a read answer, written again, does not read");
    }
    return 0;
}
