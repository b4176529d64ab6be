#include "HttpServer.h"

#include "AccessLog.h"
#include "Acceptor.h"
#include "BearerToken.h"
#include "CallRunner.h"
#include "Drain.h"
#include "Exchange.h"
#include "HangupWatch.h"
#include "HeaderDeadlines.h"
#include "HttpMessages.h"
#include "Log.h"
#include "MemoryReturn.h"
#include "RequestFraming.h"
#include "Routes.h"
#include "StreamedAnswer.h"
#include "WorkerHandOff.h"
#include "WorkerPool.h"

#include <microhttpd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <arpa/inet.h>
#include <mutex>
#include <new>
#include <optional>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

/// A refused body is read on (and thrown away) up to this much beyond the bound, so that a
/// client that sends its whole body before reading gets its 413; past it the connection is cut.
constexpr size_t discardAllowance = 4 * 1024 * 1024;

/// The request an HTTP thread is answering, for the access log: set when libmicrohttpd hands
/// the thread a request, read by send() on the same thread.
struct CurrentRequest {
    const char* method = "";
    const char* url = "";
    Clock::time_point started;
    const char* version = "";
    const char* keepAlive = nullptr; // the Keep-Alive header's value on a connection kept alive
    std::shared_ptr<CallContext> context;
};
thread_local CurrentRequest t_request;

std::string clientAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = "-";
    if (info && info->client_addr) {
        if (info->client_addr->sa_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
        else if (info->client_addr->sa_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text, sizeof text);
    }
    return text;
}

/// A body up to this size is read on the HTTP thread that received it, to see whether the call
/// is short enough to run there; a call's body is some 100 bytes. Larger ones (up to the 1 MiB
/// bound) are read by a worker, so that no client can hold an HTTP thread with its parsing.
/// Bodies up to this size are also not counted against the memory ceiling: the connection
/// cap bounds them, and so a client's ordinary call is never refused for others' big bodies.
constexpr size_t readOnArrivalBytes = 4096;

/// A response that owns its text: the answer moves into it, and libmicrohttpd frees it.
MHD_Response* textResponse(std::string&& text, const char* contentType = "application/json")
{
    auto* owned = new std::string(std::move(text));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        owned->size(), owned->data(),
        [](void* cls) {
            auto* text = static_cast<std::string*>(cls);
            const size_t bytes = text->size();
            delete text;
            MemoryReturn::answerFreed(bytes);
        },
        owned);
    if (!response) {
        delete owned;
        return nullptr;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    return response;
}

/// Whether the connection stays open after this answer, as the client asked: HTTP/1.1 unless
/// it says "Connection: close", HTTP/1.0 only when it asks for keep-alive.
bool keptAlive(MHD_Connection* connection)
{
    const char* asked = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONNECTION);
    const auto says = [asked](const char* token) { return asked && strcasestr(asked, token) != nullptr; };
    if (std::strcmp(t_request.version, MHD_HTTP_VERSION_1_1) == 0)
        return !says("close");
    return says("keep-alive");
}

void addKeepAlive(MHD_Response* response, MHD_Connection* connection)
{
    if (t_request.keepAlive && keptAlive(connection))
        MHD_add_response_header(response, "Keep-Alive", t_request.keepAlive);
}

MHD_Result send(MHD_Connection* connection, unsigned status, std::string&& text, bool close = false, const char* extraHeader = nullptr,
                const char* extraValue = nullptr, const char* contentType = "application/json")
{
    const size_t bytes = status == MHD_HTTP_NO_CONTENT ? 0 : text.size();
    if (AccessLog::enabled())
        AccessLog::write(clientAddress(connection), t_request.method, t_request.url, status, bytes, Clock::now() - t_request.started,
                         t_request.context.get());
    MHD_Response* response = status == MHD_HTTP_NO_CONTENT ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                                                          : textResponse(std::move(text), contentType);
    if (!response)
        return MHD_NO;
    if (close)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    else
        addKeepAlive(response, connection);
    if (extraHeader)
        MHD_add_response_header(response, extraHeader, extraValue);
    if (t_request.context)
        MHD_add_response_header(response, "X-Request-Id", t_request.context->requestId().c_str());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

/// What the response of a streamed answer holds: the answer, shared with the worker that
/// writes it, and the connection that sends it.
struct StreamHandle {
    std::shared_ptr<StreamedAnswer> answer;
    MHD_Connection* connection;
    // For the access log, written when the answer ends (sent, or cut short).
    std::string client;
    std::string method;
    std::string url;
    Clock::time_point started;
    std::shared_ptr<CallContext> context;
    size_t sent = 0;
};

/// The answer that a worker is still writing, sent in blocks as they come (chunked).
MHD_Result sendStreamed(MHD_Connection* connection, const std::shared_ptr<StreamedAnswer>& stream)
{
    auto* handle = new (std::nothrow) StreamHandle{stream, connection, AccessLog::enabled() ? clientAddress(connection) : std::string(),
                                                   t_request.method, t_request.url, t_request.started, t_request.context};
    if (!handle) {
        stream->abandon();
        return MHD_NO;
    }
    const MHD_ContentReaderCallback reader = [](void* cls, uint64_t, char* buffer, size_t max) -> ssize_t {
        auto* h = static_cast<StreamHandle*>(cls);
        MHD_Connection* c = h->connection;
        // Nothing ready: the connection waits, suspended, until the worker hands a block over.
        const long n = h->answer->read(buffer, max, [c] { MHD_suspend_connection(c); });
        switch (n) {
        case StreamedAnswer::Ended: return MHD_CONTENT_READER_END_OF_STREAM;
        case StreamedAnswer::Failed: return MHD_CONTENT_READER_END_WITH_ERROR;
        default:
            h->sent += size_t(n);
            return ssize_t(n);
        }
    };
    const MHD_ContentReaderFreeCallback release = [](void* cls) {
        auto* h = static_cast<StreamHandle*>(cls);
        h->answer->abandon(); // sent, or its client gone: the worker writes no further
        if (AccessLog::enabled())
            AccessLog::write(h->client, h->method.c_str(), h->url.c_str(), MHD_HTTP_OK, h->sent, Clock::now() - h->started,
                             h->context.get());
        const size_t sent = h->sent;
        delete h;
        MemoryReturn::answerFreed(sent);
    };
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, StreamedAnswer::blockBytes, reader, handle, release);
    if (!response) {
        stream->abandon();
        delete handle;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    addKeepAlive(response, connection);
    if (handle->context)
        MHD_add_response_header(response, "X-Request-Id", handle->context->requestId().c_str());
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

bool headerIs(MHD_Connection* connection, const char* name, const char* wanted, bool* present)
{
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    *present = value != nullptr;
    return value && strcasecmp(value, wanted) == 0;
}

} // namespace

struct HttpServer::Impl {
    Limits limits;
    Routes routes;
    std::optional<std::string> token;
    OperatorPages* pages = nullptr;
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<WorkerPool> pool;
    // The readiness checks wait for the database on threads of their own: behind the calls in
    // the workers' queue, a loaded server would answer its balancer late.
    std::unique_ptr<WorkerPool> probes;
    std::unique_ptr<BodyLedger> bodies;
    std::unique_ptr<StallBudget> stalls; // what the answers of clients that read slowly may hold
    std::unique_ptr<CallRunner> runner;
    std::unique_ptr<WorkerHandOff> handOff;
    Acceptor acceptor;
    HeaderDeadlines deadlines;
    HangupWatch hangups;

    // A stop: stopping takes no new request; drainOver answers 503 to the calls still queued.
    std::atomic<bool> stopping{false};
    std::atomic<bool> drainOver{false};
    Drain drain;

    std::string keepAlive; // "timeout=N", N the idle time-out

    // Readiness held at 503, and why (holdNotReady).
    std::atomic<bool> heldNotReady{false};
    std::mutex notReadyMutex;
    QString notReadyWhy;

    std::atomic<unsigned> openConnections{0};
    std::atomic<unsigned long long> answered{0};
    std::atomic<unsigned long long> abandoned{0};
    std::atomic<unsigned long long> refusedBusy{0};
    std::atomic<unsigned long long> refusedTooLarge{0};
    std::atomic<unsigned long long> refusedStopping{0};

    Exchange* newExchange()
    {
        auto* exchange = new (std::nothrow) Exchange(*bodies, answered);
        if (exchange) {
            exchange->context = t_request.context;
            drain.exchangeBegun();
        }
        return exchange;
    }

    static ConnectionDeadline* deadlineOf(MHD_Connection* connection)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<ConnectionDeadline*>(info->socket_context) : nullptr;
    }

    static void setDeadline(MHD_Connection* connection, std::optional<Clock::duration> within)
    {
        if (ConnectionDeadline* deadline = deadlineOf(connection))
            deadline->set(within ? Clock::now() + *within : Clock::time_point::max());
    }

    MHD_Result answerRefusal(MHD_Connection* connection, unsigned status, const QString& text)
    {
        return send(connection, status, jsonMessage(text), true);
    }

    /// An answer known at once, sent at the request's next call, once it is wholly read: an
    /// answer queued with the headers makes libmicrohttpd close the connection after it.
    MHD_Result answerLater(void** state, std::string&& text, const char* contentType = "application/json", unsigned status = MHD_HTTP_OK)
    {
        Exchange* done = newExchange();
        if (!done)
            return MHD_NO;
        done->contentType = contentType;
        done->finish(status, std::move(text));
        *state = done;
        return MHD_YES;
    }

    static std::string notReadyBody(const QString& why)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("indisponível")}, {QStringLiteral("erro"), why}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    }

    /// The exchange is finished, or dropped, off the HTTP thread: its connection goes on.
    static void resume(MHD_Connection* connection) { MHD_resume_connection(connection); }

    /// /health/live and /health/ready, for GET and HEAD. The readiness check waits for the
    /// database, so it runs on a worker like a long call.
    MHD_Result health(MHD_Connection* connection, Routes::Kind page, const char* method, void** state)
    {
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, jsonMessage(QStringLiteral("Use GET ou HEAD.")), true,
                        MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        if (page == Routes::Kind::Live)
            return answerLater(state, "{\"status\":\"ok\"}");
        if (heldNotReady.load()) {
            const std::lock_guard<std::mutex> lock(notReadyMutex);
            return answerLater(state, notReadyBody(notReadyWhy), "application/json", MHD_HTTP_SERVICE_UNAVAILABLE);
        }
        Exchange* exchange = newExchange();
        if (!exchange)
            return MHD_NO;
        *state = exchange;
        exchange->handOver();
        MHD_suspend_connection(connection);
        const bool queued = probes->post([this, connection, exchange]() {
            QString why;
            if (pages->ready(&why))
                exchange->finish(MHD_HTTP_OK, "{\"status\":\"ok\"}");
            else
                exchange->finish(MHD_HTTP_SERVICE_UNAVAILABLE, notReadyBody(why));
            resume(connection);
        });
        if (!queued) {
            exchange->finish(MHD_HTTP_SERVICE_UNAVAILABLE, jsonMessage(busyText()));
            resume(connection);
        }
        return MHD_YES;
    }

    MHD_Result metrics(MHD_Connection* connection, const char* method, void** state)
    {
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, jsonMessage(QStringLiteral("Use GET ou HEAD.")), true,
                        MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        OperatorPages::HttpCounts counts;
        counts.openConnections = openConnections.load();
        counts.callsInFlight = unsigned(std::max(0, drain.exchanges()));
        counts.callsWaitingForWorker = unsigned(pool->queued());
        counts.callsQueuedInModule = unsigned(std::max(0, drain.queuedCalls()));
        counts.parseErrors = runner->unread().parseErrors.load(std::memory_order_relaxed);
        counts.invalidRequests = runner->unread().invalidRequests.load(std::memory_order_relaxed);
        counts.answered = answered.load();
        counts.abandoned = abandoned.load();
        counts.refusedBusy = refusedBusy.load();
        counts.refusedTooLarge = refusedTooLarge.load();
        counts.stalledAnswerBytes = stalls->heldBytes();
        counts.stalledAnswersCut = stalls->cut();
        return answerLater(state, pages->metrics(counts), "text/plain; version=0.0.4; charset=utf-8");
    }

    MHD_Result begin(MHD_Connection* connection, const char* url, const char* method, const char* version, void** state)
    {
        // The headers are in; the body, if any, has its own time from now on.
        setDeadline(connection, std::chrono::seconds(limits.bodyTimeoutSeconds));
        if (const QString problem = RequestFraming::problem(connection, version); !problem.isEmpty())
            return answerRefusal(connection, MHD_HTTP_BAD_REQUEST, QStringLiteral("Requisição malformada: %1").arg(problem));
        if (stopping.load()) {
            ++refusedStopping;
            return answerRefusal(connection, MHD_HTTP_SERVICE_UNAVAILABLE, stoppingText());
        }
        const std::string_view path(url);
        const Routes::Route route = routes.find(path);
        if (Routes::isHealth(route.kind))
            return health(connection, route.kind, method, state);
        if (token) {
            const char* authorization = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
            if (!authorization || !BearerToken::matches(authorization, *token))
                return send(connection, MHD_HTTP_UNAUTHORIZED, jsonMessage(QStringLiteral("Acesso negado: token ausente ou inválido.")),
                            true, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Bearer");
        }
        // The connections beyond the cap are the ones that came last; those held before go on.
        if (const ConnectionDeadline* deadline = deadlineOf(connection); deadline && deadline->overCap) {
            ++refusedBusy;
            return answerRefusal(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                                 QStringLiteral("Servidor de aplicação com conexões demais; tente de novo em instantes."));
        }
        if (route.kind == Routes::Kind::Metrics)
            return metrics(connection, method, state);
        if (route.kind != Routes::Kind::Module) {
            const QString name = QString::fromUtf8(path.substr(0, 200).data(), qsizetype(std::min<size_t>(path.size(), 200)));
            return send(connection, MHD_HTTP_NOT_FOUND, jsonMessage(QStringLiteral("Módulo remoto desconhecido: %1").arg(name)));
        }
        // HEAD answers as GET, and libmicrohttpd leaves the body out.
        const bool isGet = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
        const bool isPost = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
        if (!isGet && !isPost)
            return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, jsonMessage(QStringLiteral("Use POST (chamadas) ou GET (verificação).")),
                        true, MHD_HTTP_HEADER_ALLOW, "GET, HEAD, POST");
        if (isGet) {
            // Answered at the next call, once the request is wholly read: an answer queued with
            // the headers makes libmicrohttpd close the connection after it, and the client's
            // open would cost a second connection for its first call.
            const QJsonObject body{{QStringLiteral("module"), route.module->name()},
                                   {QStringLiteral("methods"), QJsonArray::fromStringList(route.module->methods())}};
            return answerLater(state, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
        }
        // The protocol sends plain JSON. A compressed body is refused before a byte of it is
        // read, so nothing is ever inflated.
        bool present = false;
        if (!headerIs(connection, MHD_HTTP_HEADER_CONTENT_ENCODING, "identity", &present) && present)
            return answerRefusal(connection, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                                 QStringLiteral("Corpo codificado não aceito: envie JSON sem Content-Encoding."));
        if (!headerIs(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING, "chunked", &present) && present)
            return answerRefusal(connection, MHD_HTTP_NOT_IMPLEMENTED,
                                 QStringLiteral("Transfer-Encoding não aceito: use Content-Length ou chunked."));
        bool refuseNow = false;
        unsigned long long declaredLength = 0;
        if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            // A client that asked "Expect: 100-continue" has not sent its body yet, and one whose
            // body is far beyond the bound would not be waited for; both get the 413 at once. A
            // body a little too big is read and thrown away, for clients that only read the answer
            // once their body is out.
            const unsigned long long declared = std::strtoull(length, nullptr, 10);
            bool expects = false;
            headerIs(connection, MHD_HTTP_HEADER_EXPECT, "100-continue", &expects);
            refuseNow = declared > limits.maxBodyBytes && (expects || declared > limits.maxBodyBytes + discardAllowance);
            declaredLength = declared;
        }
        if (refuseNow)
            return tooLarge(connection);
        Exchange* exchange = newExchange();
        if (!exchange)
            return MHD_NO;
        exchange->module = route.module;
        exchange->declared = declaredLength <= limits.maxBodyBytes ? size_t(declaredLength) : 0;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            exchange->fd = info->connect_fd;
        *state = exchange;
        return MHD_YES;
    }

    MHD_Result tooLarge(MHD_Connection* connection)
    {
        ++refusedTooLarge;
        return answerRefusal(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                             QStringLiteral("Requisição grande demais: o limite é de %1 bytes.").arg(limits.maxBodyBytes));
    }

    MHD_Result receive(Exchange& exchange, const char* data, size_t* size)
    {
        exchange.received += *size;
        if (!exchange.tooLarge && exchange.received > limits.maxBodyBytes) {
            exchange.tooLarge = true;
            exchange.releaseBody();
        }
        // Past its first bytes a body counts against the memory that all arriving bodies may
        // hold; one that finds it full is dropped (and answered 503), not the server's memory.
        if (!exchange.tooLarge && !exchange.overMemory && exchange.received > std::max(readOnArrivalBytes, exchange.charged)) {
            // A declared body is taken whole at once, and its room made once: the ledger then
            // counts what the body really holds, not a string's doubling growth.
            const size_t wanted = std::max(exchange.received, exchange.declared);
            const size_t owed = wanted - exchange.charged;
            if (bodies->take(owed)) {
                exchange.charged = wanted;
                if (exchange.declared > 0)
                    exchange.body.reserve(wanted);
            } else {
                exchange.overMemory = true;
                exchange.releaseBody();
            }
        }
        if (exchange.tooLarge || exchange.overMemory) {
            if (exchange.received > limits.maxBodyBytes + discardAllowance)
                return MHD_NO; // a client that goes on sending is cut off
        } else {
            exchange.body.append(data, *size);
        }
        *size = 0;
        return MHD_YES;
    }

    MHD_Result dispatch(MHD_Connection* connection, Exchange* exchange)
    {
        setDeadline(connection, std::nullopt); // the body is in; a running call is never cut
        if (exchange->tooLarge)
            return tooLarge(connection);
        if (exchange->overMemory) {
            ++refusedBusy;
            return answerRefusal(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                                 QStringLiteral("Servidor de aplicação recebendo dados demais ao mesmo tempo; tente de novo em instantes."));
        }
        if (drainOver.load()) {
            ++refusedStopping;
            return answerRefusal(connection, MHD_HTTP_SERVICE_UNAVAILABLE, stoppingText());
        }
        // A short call runs right here, on the HTTP thread that read it: handing it to a worker
        // and back would cost two thread wake-ups and a suspend and resume of the connection,
        // several times what the call itself costs. Its client has just sent it, so there is no
        // wait in which it could have hung up.
        if (exchange->body.size() <= readOnArrivalBytes) {
            const CallContext::Scope scope(exchange->context.get());
            if (!runner->read(*exchange))
                return send(connection, exchange->status, std::move(exchange->answer));
            if (!exchange->isBatch && exchange->module->isShort(*exchange->request)) {
                runner->run(*exchange);
                return send(connection, exchange->status, std::move(exchange->answer));
            }
            if (!exchange->isBatch && exchange->module->isQueued(*exchange->request)) {
                handOff->toModule(connection, exchange);
                return MHD_YES;
            }
        }
        handOff->toWorker(connection, exchange);
        return MHD_YES;
    }


    MHD_Result access(MHD_Connection* connection, const char* url, const char* method, const char* version, const char* data, size_t* size,
                      void** state)
    {
        auto* exchange = static_cast<Exchange*>(*state);
        if (!exchange) {
            // The request's id, the client's own when it sends one: its answer and every log
            // line of the call name it.
            t_request = {method, url, Clock::now(), version, keepAlive.c_str(),
                         std::make_shared<CallContext>(
                             CallContext::requestIdFrom(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Request-Id")))};
            return begin(connection, url, method, version, state);
        }
        t_request = {method, url, exchange->started, version, keepAlive.c_str(), exchange->context};
        switch (exchange->phase()) {
        case Exchange::Phase::Reading:
            if (*size > 0)
                return receive(*exchange, data, size);
            return dispatch(connection, exchange);
        case Exchange::Phase::Working:
        case Exchange::Phase::Sent:
            return MHD_YES; // resumed before the worker finished, or already answering: nothing to queue
        case Exchange::Phase::Streaming:
            exchange->streamTaken();
            return sendStreamed(connection, exchange->stream);
        case Exchange::Phase::Dropped:
            return MHD_NO;
        case Exchange::Phase::Done:
            if (*size > 0) { // a body nobody asked for (a GET with one): read and thrown away
                *size = 0;
                return MHD_YES;
            }
            return send(connection, exchange->status, std::move(exchange->answer), exchange->status == MHD_HTTP_SERVICE_UNAVAILABLE, nullptr,
                        nullptr, exchange->contentType);
        }
        return MHD_NO;
    }
};

HttpServer::HttpServer(const Limits& limits)
    : d(std::make_unique<Impl>())
{
    d->limits = limits;
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::addModule(RemoteModule* module)
{
    d->routes.addModule(module->name().toStdString(), module);
}

void HttpServer::setOperatorPages(OperatorPages* pages)
{
    d->pages = pages;
    d->routes.setOperatorPages(pages != nullptr);
}

void HttpServer::holdNotReady(const QString& why)
{
    const std::lock_guard<std::mutex> lock(d->notReadyMutex);
    d->notReadyWhy = why;
    d->heldNotReady = !why.isEmpty();
}

void HttpServer::requireToken(const std::string& token)
{
    d->token = token;
}

bool HttpServer::start(int listeningFd, QString* error)
{
    d->keepAlive = "timeout=" + std::to_string(d->limits.idleTimeoutSeconds);
    d->pool = std::make_unique<WorkerPool>(d->limits.workers, d->limits.maxQueuedCalls, d->limits.heartbeats);
    d->probes = std::make_unique<WorkerPool>(2, 64);
    d->bodies = std::make_unique<BodyLedger>(d->limits.maxHeldBodyBytes);
    // Half the workers (none of a single one) may wait for clients that read slowly; the
    // others stay for everyone else.
    d->stalls = std::make_unique<StallBudget>(d->limits.workers / 2, d->limits.maxStalledAnswerBytes);
    d->runner = std::make_unique<CallRunner>(CallRunner::Limits{d->limits.maxBatchCalls, d->limits.maxBatchAnswerBytes});
    d->handOff = std::make_unique<WorkerHandOff>(*d->pool, *d->runner, d->drain, *d->stalls, d->hangups, d->drainOver,
                                                 std::chrono::seconds(d->limits.idleTimeoutSeconds),
                                                 WorkerHandOff::Counts{d->abandoned, d->refusedBusy, d->refusedStopping});
    const MHD_AccessHandlerCallback access = [](void* cls, MHD_Connection* connection, const char* url, const char* method,
                                                const char* version, const char* data, size_t* size, void** state) {
        return static_cast<Impl*>(cls)->access(connection, url, method, version, data, size, state);
    };
    const MHD_RequestCompletedCallback completed = [](void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
        Impl* impl = static_cast<Impl*>(cls);
        if (auto* exchange = static_cast<Exchange*>(*state)) {
            delete exchange;
            impl->drain.exchangeEnded();
        }
        *state = nullptr;
        impl->setDeadline(connection, std::chrono::seconds(impl->limits.idleTimeoutSeconds));
    };
    const MHD_NotifyConnectionCallback notify = [](void* cls, MHD_Connection* connection, void** context,
                                                   MHD_ConnectionNotificationCode code) {
        Impl* impl = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const unsigned open = ++impl->openConnections;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            *context = impl->deadlines.opened(info ? info->connect_fd : -1, std::chrono::seconds(impl->limits.headerTimeoutSeconds),
                                              open > impl->limits.maxConnections);
        } else {
            --impl->openConnections;
            impl->deadlines.closed(static_cast<ConnectionDeadline*>(*context));
            *context = nullptr;
        }
    };
    // libmicrohttpd refuses connections beyond its own limit at accept, without a word; the
    // margin above ours lets those first get a 503 that says why.
    const unsigned hardLimit = d->limits.maxConnections + 64;
    // Each HTTP thread watches its own share of the connections (libmicrohttpd's thread pool,
    // every thread on its own epoll set) and runs the short calls that arrive on them.
    const unsigned httpThreads = unsigned(std::max(1, d->limits.httpThreads));
    QString why;
    if (!d->acceptor.open(listeningFd, &why)) {
        d->pool.reset();
        *error = QStringLiteral("a camada HTTP não iniciou (%1).").arg(why);
        return false;
    }
    // ITC: connections added from the acceptor are taken up at once.
    d->daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr,
                                 nullptr, access, d.get(),
                                 MHD_OPTION_THREAD_POOL_SIZE, httpThreads,
                                 MHD_OPTION_CONNECTION_LIMIT, hardLimit,
                                 MHD_OPTION_CONNECTION_TIMEOUT, d->limits.idleTimeoutSeconds,
                                 MHD_OPTION_NOTIFY_COMPLETED, completed, d.get(),
                                 MHD_OPTION_NOTIFY_CONNECTION, notify, d.get(),
                                 MHD_OPTION_END);
    if (!d->daemon) {
        const int failure = errno;
        d->pool.reset();
        d->acceptor.stop();
        *error = QStringLiteral("a camada HTTP não iniciou (%1).").arg(QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    d->deadlines.start();
    d->hangups.start();
    // Beyond libmicrohttpd's limit it closes the socket, as its own accept would.
    MHD_Daemon* daemon = d->daemon;
    d->acceptor.start([daemon](int fd, const sockaddr* address, socklen_t length) { MHD_add_connection(daemon, fd, address, length); },
                      d->limits.heartbeats);
    return true;
}

void HttpServer::stop(std::chrono::milliseconds drain)
{
    if (!d->daemon)
        return;
    // No new connection and no new request; the calls in flight get their time to answer.
    d->stopping = true;
    d->acceptor.stop();
    const Clock::time_point drainEnds = Clock::now() + drain;
    d->drain.waitForExchanges(drainEnds);
    // Time is up: what still waits for a worker is answered 503, what runs finishes. The pool
    // stays until the daemon has stopped, since the HTTP threads may still hand it calls (it
    // refuses them now); libmicrohttpd may only stop with no connection suspended, and every
    // worker resumes the connection it held before the pool's threads end.
    d->drainOver = true;
    d->pool->finish();
    d->probes->finish();
    // The calls that modules took answer within their statement's bound, like a running call.
    // Their answers resume connections that the daemon owns, so it stops only after the last,
    // even past the drain's time.
    if (!d->drain.waitForQueuedCalls(drainEnds)) {
        logLine(QStringLiteral("encerramento: %1 chamada(s) ainda esperam o banco; o servidor para quando responderem.")
                    .arg(d->drain.queuedCalls()));
        d->drain.waitForQueuedCalls();
    }
    d->drain.waitForExchanges(Clock::now() + std::chrono::seconds(2)); // the last answers and the 503s on their way out
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
    d->pool.reset();
    d->deadlines.stop();
    d->hangups.stop();
}

int HttpServer::callsInFlight() const
{
    return d->drain.exchanges();
}

HttpServer::Counters HttpServer::counters() const
{
    Counters c;
    c.answered = d->answered.load();
    c.abandoned = d->abandoned.load();
    c.refusedBusy = d->refusedBusy.load();
    c.refusedTooLarge = d->refusedTooLarge.load();
    c.openConnections = d->openConnections.load();
    c.refusedStopping = d->refusedStopping.load();
    return c;
}
