// The server's request reading and dispatch on any body: a fault is an RpcFault with a standard
// code; a request names a method of the module's contract or is refused as unknown, its
// arguments are counted and its list texts read as the server reads them; and a request written
// again from what was read reads back the same.

#include "DeliveryContract.h"
#include "FuzzCheck.h"
#include "JsonRpc.h"
#include "ListText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Wire::Rpc::Request request;
    try {
        request = Wire::Rpc::parseRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Wire::Rpc::RpcFault& fault) {
        FUZZ_CHECK(fault.code() == Wire::Rpc::ParseError || fault.code() == Wire::Rpc::InvalidRequest, "a fault with an odd code");
        FUZZ_CHECK(!fault.message().isEmpty(), "a fault without a message");
        const std::string answer = Wire::Rpc::errorText(fault.idText(), fault.code(), fault.message());
        FUZZ_CHECK(!answer.empty(), "no error answer");
        return 0;
    }
    const Contract::Method* method = Contract::findMethod(DeliveryContract::module, request.method);
    if (method && request.paramsProblem.isEmpty() && request.params.size() == method->argumentCount()) {
        for (const QString& param : request.params)
            (void)Wire::parseListText(param); // the list arguments go through it; any text must be safe
    }
    if (request.paramsProblem.isEmpty()) {
        const std::string text = Wire::Rpc::requestText(1, request.method, request.params);
        try {
            const Wire::Rpc::Request again = Wire::Rpc::parseRequest(text);
            FUZZ_CHECK(again.method == request.method && again.params == request.params, "decoded values do not encode back to themselves");
        } catch (const Wire::Rpc::RpcFault&) {
            FUZZ_CHECK(false, "a written request does not read");
        }
    }
    return 0;
}
