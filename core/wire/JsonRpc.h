#pragma once

#include "CoreExport.h"

#include "DataPacket.h"
#include "wire/WireError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The JSON-RPC 2.0 envelope of the wire: a request carries a method name and an array of
/// strings; an answer carries a PACKET as "result" or an {code, message} "error".
namespace Wire::detail {
class StreamReader;
}

namespace Wire::Rpc {

enum Code : int {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    ServerError = -32000, // a failure inside a method: database down and the like
};

/// A request as the server reads it.
struct Request {
    std::string idText; // the id as JSON text (7, "abc", null), echoed in the answer
    bool notification = false; // no id: the sender wants no answer
    QString method;
    QStringList params;
    QString paramsProblem; // not empty when params is not an array of strings
};

/// A request that cannot be served as sent.
class CORE_API RpcFault : public std::runtime_error {
public:
    RpcFault(int code, const QString& message, std::string idText = "null");

    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const std::string& idText() const { return m_idText; }

private:
    int m_code;
    QString m_message;
    std::string m_idText;
};

/// Reads a request body. Throws RpcFault with ParseError (not JSON) or InvalidRequest (JSON
/// but not a request: no "jsonrpc":"2.0", no method name, an array, an id of the wrong kind).
/// A numeric id is kept as written.
CORE_API Request parseRequest(std::string_view body);

/// A body that is a batch (a JSON array of requests): the text of each element, in order, each
/// to be read with parseRequest; nullopt when the body is not an array. Throws RpcFault with
/// ParseError when the body is not JSON, InvalidRequest for an empty batch or one of more than
/// maxCalls elements. The texts point into body.
CORE_API std::optional<std::vector<std::string_view>> splitBatch(std::string_view body, size_t maxCalls);

/// The answer to a batch: the answers of its calls, in one JSON array.
CORE_API std::string batchText(const std::vector<std::string>& answers);

/// The text of a request.
CORE_API std::string requestText(qint64 id, const QString& method, const QStringList& params);

/// Where a remote data module is served: "/rdm/" and the module's name.
inline constexpr std::string_view modulePathPrefix = "/rdm/";
inline std::string modulePath(std::string_view module) { return std::string(modulePathPrefix).append(module); }

/// The text of a success answer; packetText is an encoded PACKET, spliced in unchanged.
CORE_API std::string resultText(const std::string& idText, const std::string& packetText);
/// A success answer written around a packet as it is written: appendResultStart, then the
/// PACKET, then appendResultEnd give the text of resultText.
CORE_API void appendResultStart(std::string& out, std::string_view idText);
CORE_API void appendResultEnd(std::string& out);

/// The text of a failure answer.
CORE_API std::string errorText(const std::string& idText, int code, const QString& message);

/// An answer as the client reads it.
struct Response {
    std::string idText;
    bool ok = false; // true: packet holds the result; false: errorCode and errorMessage
    int errorCode = 0;
    QString errorMessage;
    TDataPacket packet;
};

/// Reads an answer body strictly, packet included; throws WireError when it is malformed.
CORE_API Response parseResponse(std::string_view body);

/// An answer read while its body arrives, so that the body is never held whole: feed it the
/// pieces as they come, then take the answer. The same checks and messages as parseResponse.
class CORE_API ResponseStream {
public:
    /// expectedBytes: the body's length when the headers tell it (0 otherwise). maxHeldBytes:
    /// the most the answer may hold while it is read (its decoded rows and any value still
    /// arriving); the bound is on memory, not on the body's bytes.
    explicit ResponseStream(size_t expectedBytes = 0, size_t maxHeldBytes = SIZE_MAX);
    ~ResponseStream();
    ResponseStream(const ResponseStream&) = delete;
    ResponseStream& operator=(const ResponseStream&) = delete;

    /// False once the body is known to be malformed or passes the bound: the rest need not be fed.
    bool feed(std::string_view piece);
    /// True once the answer held more than maxHeldBytes.
    bool overBound() const;
    /// What reading holds now: the decoded values and any value still arriving.
    size_t heldBytes() const;
    /// While the result's rows arrive: how many are whole so far (0 before the first and once
    /// the list has ended), and a copy of the first `count` of them with the fields, to be
    /// shown while the rest comes.
    int wholeRowsArriving() const;
    TDataPacket firstRows(int count) const;
    /// The answer, once the whole body is in; throws WireError when it is malformed.
    Response finish();

private:
    std::unique_ptr<detail::StreamReader> m_reader;
};

} // namespace Wire::Rpc
