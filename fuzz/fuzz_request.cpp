// The server's request reading and dispatch on any body: a fault is an RpcFault with a standard
// code; a request names a method of the module's contract or is refused as unknown, its
// arguments are counted and its list texts read as the server reads them; and a request written
// again from what was read reads back the same. The request is read in place; a reading that
// builds the whole document with nlohmann must give the same request or the same fault. A
// numeric id is echoed as written, so it must read back as the number nlohmann reads; a number
// beyond a double, which nlohmann refuses and the grammar allows, is only read for safety.

#include "contract/DeliveryContract.h"
#include "FuzzCheck.h"
#include "wire/JsonRpc.h"
#include "wire/ListText.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using json = nlohmann::json;

/// A number nlohmann cannot hold (1E400): valid JSON that the reference does not read.
struct BeyondReference {};

/// The same id: the same text, or numbers nlohmann reads as equal.
bool sameId(const std::string& echoed, const std::string& reference)
{
    if (echoed == reference)
        return true;
    const json a = json::parse(echoed, nullptr, false);
    const json b = json::parse(reference, nullptr, false);
    return a.is_number() && b.is_number() && a == b;
}

/// The request read from a whole document: the outcome the in-place reading must match.
Wire::Rpc::Request referenceRequest(std::string_view body)
{
    using Wire::Rpc::RpcFault;
    // nlohmann ends the text at a NUL byte and ignores what follows; a NUL is not JSON, and
    // the server refuses such a body as a whole.
    if (body.find('\0') != std::string_view::npos)
        throw RpcFault(Wire::Rpc::ParseError, QStringLiteral("parse"));
    json doc;
    try {
        doc = json::parse(body.begin(), body.end());
    } catch (const json::out_of_range&) {
        throw BeyondReference{};
    } catch (const json::exception&) {
        throw RpcFault(Wire::Rpc::ParseError, QStringLiteral("parse"));
    }
    if (!doc.is_object())
        throw RpcFault(Wire::Rpc::InvalidRequest, doc.is_array() ? QStringLiteral("batch") : QStringLiteral("object"));
    Wire::Rpc::Request request;
    const auto id = doc.find("id");
    if (id == doc.end()) {
        request.notification = true;
        request.idText = "null";
    } else if (id->is_string() || id->is_number() || id->is_null()) {
        request.idText = id->dump();
    } else {
        throw RpcFault(Wire::Rpc::InvalidRequest, QStringLiteral("id"));
    }
    const auto version = doc.find("jsonrpc");
    if (version == doc.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0")
        throw RpcFault(Wire::Rpc::InvalidRequest, QStringLiteral("version"), request.idText);
    const auto method = doc.find("method");
    if (method == doc.end() || !method->is_string())
        throw RpcFault(Wire::Rpc::InvalidRequest, QStringLiteral("method"), request.idText);
    request.method = QString::fromStdString(method->get_ref<const std::string&>());
    const auto params = doc.find("params");
    if (params == doc.end()) {
    } else if (params->is_array()) {
        for (const json& p : *params) {
            if (!p.is_string()) {
                request.paramsProblem = QStringLiteral("strings");
                request.params.clear();
                break;
            }
            request.params.append(QString::fromStdString(p.get_ref<const std::string&>()));
        }
    } else if (params->is_object()) {
        request.paramsProblem = QStringLiteral("list");
    } else {
        throw RpcFault(Wire::Rpc::InvalidRequest, QStringLiteral("params"), request.idText);
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::optional<Wire::Rpc::Request> reference;
    int referenceCode = 0;
    std::string referenceId;
    try {
        reference = referenceRequest(body);
    } catch (const Wire::Rpc::RpcFault& fault) {
        referenceCode = fault.code();
        referenceId = fault.idText();
    } catch (const BeyondReference&) {
        try {
            (void)Wire::Rpc::parseRequest(body);
            (void)Wire::Rpc::splitBatch(body, 100);
        } catch (const Wire::Rpc::RpcFault& fault) {
            FUZZ_CHECK(fault.code() == Wire::Rpc::ParseError || fault.code() == Wire::Rpc::InvalidRequest, "a fault with an odd code");
        }
        return 0;
    }

    Wire::Rpc::Request request;
    try {
        request = Wire::Rpc::parseRequest(body);
        FUZZ_CHECK(reference.has_value(), "read a request that a whole-document reading refuses");
        FUZZ_CHECK(sameId(request.idText, reference->idText) && request.notification == reference->notification, "an id read otherwise");
        FUZZ_CHECK(request.method == reference->method && request.params == reference->params, "a method or params read otherwise");
        FUZZ_CHECK(request.paramsProblem.isEmpty() == reference->paramsProblem.isEmpty(), "a params problem judged otherwise");
    } catch (const Wire::Rpc::RpcFault& fault) {
        FUZZ_CHECK(!reference.has_value(), "refused a request that a whole-document reading reads");
        FUZZ_CHECK(fault.code() == referenceCode && sameId(fault.idText(), referenceId), "a fault with another code or id");
        FUZZ_CHECK(fault.code() == Wire::Rpc::ParseError || fault.code() == Wire::Rpc::InvalidRequest, "a fault with an odd code");
        FUZZ_CHECK(!fault.message().isEmpty(), "a fault without a message");
        const std::string answer = Wire::Rpc::errorText(fault.idText(), fault.code(), fault.message());
        FUZZ_CHECK(!answer.empty(), "no error answer");
        return 0;
    }
    const Contract::Method* method = Contract::findMethod(DeliveryContract::module, request.method);
    if (method && request.paramsProblem.isEmpty() && method->takes(request.params.size())) {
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
