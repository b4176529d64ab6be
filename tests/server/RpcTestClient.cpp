/*
 * Sends requests over one httplib client and hands back the HTTP status with the raw bytes of the
 * body. A method call gets its text from the Wire::Rpc codec, with an id that grows by one per
 * call, and goes out through post; callText returns the raw answer and call parses it.
 */
#include "RpcTestClient.h"

#include <httplib.h>

#include <stdexcept>

struct RpcTestClient::Impl {
    explicit Impl(int port) : client("127.0.0.1", port)
    {
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_connection_timeout(10);
        // Far above the server's 5 s wait on a locked database, so a slow call still ends in an
        // answer.
        client.set_read_timeout(120);
        client.set_write_timeout(30);
    }
    httplib::Client client;
};

RpcTestClient::RpcTestClient(int port) : d(std::make_unique<Impl>(port)) {}
RpcTestClient::~RpcTestClient() = default;

RpcTestClient::Reply RpcTestClient::post(const QByteArray& body, const char* path)
{
    const auto res = d->client.Post(path, body.constData(), size_t(body.size()), "application/json");
    // No HTTP response arrived; the default Reply keeps status 0, which callText throws as "HTTP
    // status 0".
    if (!res)
        return {};
    return {res->status, QByteArray::fromStdString(res->body)};
}

RpcTestClient::Reply RpcTestClient::get(const char* path)
{
    const auto res = d->client.Get(path);
    if (!res)
        return {};
    return {res->status, QByteArray::fromStdString(res->body)};
}

QByteArray RpcTestClient::callText(const QString& method, const QStringList& params)
{
    const Reply reply = post(QByteArray::fromStdString(Wire::Rpc::requestText(m_nextId++, method, params)));
    if (reply.status != 200)
        throw std::runtime_error("HTTP status " + std::to_string(reply.status));
    return reply.body;
}

Wire::Rpc::Response RpcTestClient::call(const QString& method, const QStringList& params)
{
    const QByteArray body = callText(method, params);
    return Wire::Rpc::parseResponse(std::string_view(body.constData(), size_t(body.size())));
}
