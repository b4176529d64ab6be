#include "HttpServer.h"

#include "Log.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

struct HttpServer::Impl {
    httplib::Server server;
    std::map<std::string, RemoteModule*> modules;

    RemoteModule* find(const httplib::Request& req) const
    {
        const auto it = modules.find(req.matches[1].str());
        return it == modules.end() ? nullptr : it->second;
    }
};

namespace {

void notFound(httplib::Response& res, const std::string& name)
{
    res.status = 404;
    const QJsonObject body{{QStringLiteral("erro"), QStringLiteral("Módulo remoto desconhecido: %1").arg(QString::fromStdString(name))}};
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

} // namespace

HttpServer::HttpServer()
    : d(std::make_unique<Impl>())
{
    d->server.set_payload_max_length(maxBodyBytes);
    // A client keeps its connection for many calls; the default of five would close it early.
    d->server.set_keep_alive_max_count(1000);
    d->server.set_keep_alive_timeout(5);
    // Answers go out in a header write and a body write; with Nagle's algorithm the second one
    // waits for the client's delayed ACK, some 40 ms per call on a kept-alive connection.
    d->server.set_tcp_nodelay(true);

    d->server.Post(R"(/rdm/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        RemoteModule* module = d->find(req);
        if (!module)
            return notFound(res, req.matches[1].str());
        std::string answer;
        try {
            const Wire::Rpc::Request request = Wire::Rpc::parseRequest(req.body);
            if (request.notification) {
                // A notification asks for no answer, and the methods only read: nothing to do.
                res.status = 204;
                return;
            }
            answer = module->call(request);
        } catch (const Wire::Rpc::RpcFault& fault) {
            answer = Wire::Rpc::errorText(fault.idText(), fault.code(), fault.message());
        } catch (const std::exception& e) {
            logLine(QStringLiteral("falha ao atender: %1").arg(QString::fromLocal8Bit(e.what())));
            answer = Wire::Rpc::errorText("null", Wire::Rpc::ServerError, QStringLiteral("Falha interna do servidor."));
        }
        res.status = 200;
        res.set_content(std::move(answer), "application/json");
    });

    d->server.Get(R"(/rdm/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        RemoteModule* module = d->find(req);
        if (!module)
            return notFound(res, req.matches[1].str());
        const QJsonObject body{{QStringLiteral("module"), module->name()},
                               {QStringLiteral("methods"), QJsonArray::fromStringList(module->methods())}};
        res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

HttpServer::~HttpServer() = default;

void HttpServer::addModule(RemoteModule* module)
{
    d->modules[module->name().toStdString()] = module;
}

int HttpServer::bind(const QString& host, int port)
{
    const std::string h = host.toStdString();
    if (port == 0)
        return d->server.bind_to_any_port(h);
    return d->server.bind_to_port(h, port) ? port : -1;
}

bool HttpServer::serve()
{
    return d->server.listen_after_bind();
}

void HttpServer::stop()
{
    d->server.stop();
}
