#include "JsonRpc.h"

#include "PacketReader.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace Wire::Rpc {

using json = nlohmann::json;

RpcFault::RpcFault(int code, const QString& message, std::string idText)
    : std::runtime_error(message.toStdString())
    , m_code(code)
    , m_message(message)
    , m_idText(std::move(idText))
{
}

Request parseRequest(std::string_view body)
{
    json doc;
    try {
        doc = json::parse(body.begin(), body.end());
    } catch (const json::exception&) {
        throw RpcFault(ParseError, QStringLiteral("A requisição não é JSON válido."));
    }
    if (doc.is_array())
        throw RpcFault(InvalidRequest, QStringLiteral("Requisições em lote não são aceitas."));
    if (!doc.is_object())
        throw RpcFault(InvalidRequest, QStringLiteral("A requisição deve ser um objeto JSON."));

    Request request;
    const auto id = doc.find("id");
    if (id == doc.end()) {
        request.notification = true;
        request.idText = "null";
    } else if (id->is_string() || id->is_number() || id->is_null()) {
        request.idText = id->dump();
    } else {
        throw RpcFault(InvalidRequest, QStringLiteral("O \"id\" da requisição deve ser texto, número ou null."));
    }

    const auto version = doc.find("jsonrpc");
    if (version == doc.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0")
        throw RpcFault(InvalidRequest, QStringLiteral("A requisição deve trazer \"jsonrpc\": \"2.0\"."), request.idText);
    const auto method = doc.find("method");
    if (method == doc.end() || !method->is_string())
        throw RpcFault(InvalidRequest, QStringLiteral("A requisição deve trazer o nome do método em \"method\"."), request.idText);
    request.method = QString::fromStdString(method->get_ref<const std::string&>());

    const auto params = doc.find("params");
    if (params == doc.end()) {
        // no params: a call without arguments
    } else if (params->is_array()) {
        for (const json& p : *params) {
            if (!p.is_string()) {
                request.paramsProblem = QStringLiteral("Os parâmetros devem ser todos textos.");
                request.params.clear();
                break;
            }
            request.params.append(QString::fromStdString(p.get_ref<const std::string&>()));
        }
    } else if (params->is_object()) {
        request.paramsProblem = QStringLiteral("Os parâmetros devem vir em uma lista, na ordem dos argumentos.");
    } else {
        throw RpcFault(InvalidRequest, QStringLiteral("\"params\" deve ser uma lista."), request.idText);
    }
    return request;
}

std::string requestText(qint64 id, const QString& method, const QStringList& params)
{
    json doc = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method.toStdString()}};
    json list = json::array();
    for (const QString& p : params)
        list.push_back(p.toStdString());
    doc["params"] = std::move(list);
    return doc.dump();
}

std::string resultText(const std::string& idText, const std::string& packetText)
{
    std::string out;
    out.reserve(packetText.size() + idText.size() + 32);
    out.append("{\"jsonrpc\":\"2.0\",\"id\":");
    out.append(idText);
    out.append(",\"result\":");
    out.append(packetText);
    out.push_back('}');
    return out;
}

std::string errorText(const std::string& idText, int code, const QString& message)
{
    const json error = {{"code", code}, {"message", message.toStdString()}};
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
    out.append(idText);
    out.append(",\"error\":");
    out.append(error.dump());
    out.push_back('}');
    return out;
}

ResponseStream::ResponseStream(size_t expectedBytes)
    : m_reader(std::make_unique<detail::StreamReader>(detail::StreamReader::Mode::Response, expectedBytes))
{
}

ResponseStream::~ResponseStream() = default;

bool ResponseStream::feed(std::string_view piece)
{
    return m_reader->feed(piece);
}

Response ResponseStream::finish()
{
    m_reader->finish();
    detail::ResponseParts parts = m_reader->takeResponse();
    Response response;
    response.idText = std::move(parts.idText);
    response.ok = parts.hasResult;
    if (parts.hasError) {
        if (parts.errorCode < std::numeric_limits<int>::min() || parts.errorCode > std::numeric_limits<int>::max())
            throw WireError(QStringLiteral("Resposta inválida do servidor: código de erro fora do limite."));
        response.errorCode = int(parts.errorCode);
        response.errorMessage = parts.errorMessage;
    } else {
        response.packet = std::move(parts.packet);
    }
    return response;
}

Response parseResponse(std::string_view body)
{
    ResponseStream stream(body.size());
    stream.feed(body);
    return stream.finish();
}

} // namespace Wire::Rpc
