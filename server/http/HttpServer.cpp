#include "HttpServer.h"

#include "AccessLog.h"
#include "BearerToken.h"
#include "Heartbeats.h"
#include "Log.h"
#include "MemoryReturn.h"
#include "RequestFraming.h"
#include "StreamedAnswer.h"
#include "WorkerPool.h"

#include <microhttpd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;

/// A refused body is read on (and thrown away) up to this much beyond the bound, so that a
/// client that sends its whole body before reading gets its 413; past it the connection is cut.
constexpr size_t discardAllowance = 4 * 1024 * 1024;

/// When a connection's next request headers must be in; max when none is awaited. Read by the
/// sweeper, written by the connection's HTTP thread.
struct ConnectionDeadline {
    explicit ConnectionDeadline(int socket) : fd(socket) {}
    void set(Clock::time_point when) { ticks.store(when.time_since_epoch().count(), std::memory_order_relaxed); }
    Clock::time_point get() const { return Clock::time_point(Clock::duration(ticks.load(std::memory_order_relaxed))); }

    const int fd;
    std::atomic<Clock::rep> ticks{0};
    bool overCap = false; // opened while the server held its cap of connections: answered 503
};

/// The memory that bodies still arriving hold, beyond their first bytes, against its ceiling.
class BodyLedger {
public:
    explicit BodyLedger(size_t ceiling) : m_ceiling(ceiling) {}
    /// Takes bytes; false (nothing taken) when they would pass the ceiling.
    bool take(size_t bytes)
    {
        size_t held = m_held.load(std::memory_order_relaxed);
        do {
            if (held + bytes > m_ceiling)
                return false;
        } while (!m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        return true;
    }
    void give(size_t bytes) { m_held.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    const size_t m_ceiling;
    std::atomic<size_t> m_held{0};
};

/// One call of a batch: its request, or its answer when the request could not be read.
struct BatchCall {
    std::optional<Wire::Rpc::Request> request;
    std::string answer;
};

/// One request on a connection, from its headers to its answer.
struct Exchange {
    enum class Phase { Reading, Working, Streaming, Sent, Done };
    explicit Exchange(BodyLedger& bodies) : ledger(bodies) {}
    ~Exchange() { releaseBody(); }
    /// Gives the body's memory back, once the body is read or dropped.
    void releaseBody()
    {
        std::string().swap(body);
        ledger.give(charged);
        charged = 0;
    }

    BodyLedger& ledger;
    size_t charged = 0; // bytes of the body counted in the ledger
    RemoteModule* module = nullptr;
    int fd = -1;
    std::string body;
    size_t received = 0;
    size_t declared = 0; // the Content-Length within the bound; 0 when chunked or beyond it
    bool tooLarge = false;
    bool overMemory = false; // the bodies in arrival held all the memory they may: the rest is dropped
    bool isBatch = false;
    std::vector<BatchCall> batch;
    Phase phase = Phase::Reading;
    bool dropped = false; // the client hung up before its call ran
    std::optional<Wire::Rpc::Request> request; // read on the HTTP thread when the body is small
    unsigned status = MHD_HTTP_OK;
    std::string answer;
    const char* contentType = "application/json";
    Clock::time_point started = Clock::now();
    // A worker's answer, sent while the call writes it once its first block is full; shared
    // with the response, which the connection may drop before the worker is done.
    std::shared_ptr<StreamedAnswer> stream;
};

/// The request an HTTP thread is answering, for the access log: set when libmicrohttpd hands
/// the thread a request, read by send() on the same thread.
struct CurrentRequest {
    const char* method = "";
    const char* url = "";
    Clock::time_point started;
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

std::string jsonMessage(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("erro"), text}}).toJson(QJsonDocument::Compact).toStdString();
}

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

MHD_Result send(MHD_Connection* connection, unsigned status, std::string&& text, bool close = false, const char* extraHeader = nullptr,
                const char* extraValue = nullptr, const char* contentType = "application/json")
{
    const size_t bytes = status == MHD_HTTP_NO_CONTENT ? 0 : text.size();
    if (AccessLog::enabled())
        AccessLog::write(clientAddress(connection), t_request.method, t_request.url, status, bytes, Clock::now() - t_request.started);
    MHD_Response* response = status == MHD_HTTP_NO_CONTENT ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                                                          : textResponse(std::move(text), contentType);
    if (!response)
        return MHD_NO;
    if (close)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (extraHeader)
        MHD_add_response_header(response, extraHeader, extraValue);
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
    size_t sent = 0;
};

/// The answer that a worker is still writing, sent in blocks as they come (chunked).
MHD_Result sendStreamed(MHD_Connection* connection, const std::shared_ptr<StreamedAnswer>& stream)
{
    auto* handle = new (std::nothrow) StreamHandle{stream, connection, AccessLog::enabled() ? clientAddress(connection) : std::string(),
                                                   t_request.method, t_request.url, t_request.started};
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
            AccessLog::write(h->client, h->method.c_str(), h->url.c_str(), MHD_HTTP_OK, h->sent, Clock::now() - h->started);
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
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

/// True when the peer has closed its side: a waiting call for it would answer no one.
bool peerHasHungUp(int fd)
{
    if (fd < 0)
        return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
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
    std::map<std::string, RemoteModule*, std::less<>> modules;
    std::optional<std::string> token;
    OperatorPages* pages = nullptr;
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<WorkerPool> pool;
    std::unique_ptr<BodyLedger> bodies;
    std::unique_ptr<StallBudget> stalls; // what the answers of clients that read slowly may hold

    // A stop: stopping takes no new request; drainOver answers 503 to the calls still queued.
    std::atomic<bool> stopping{false};
    std::atomic<bool> drainOver{false};
    std::atomic<int> liveExchanges{0}; // requests begun and not yet answered or dropped
    std::atomic<int> queuedCalls{0}; // calls a module took to answer later (RemoteModule::queue)

    std::atomic<unsigned> openConnections{0};
    std::atomic<unsigned long long> answered{0};
    std::atomic<unsigned long long> abandoned{0};
    std::atomic<unsigned long long> refusedBusy{0};
    std::atomic<unsigned long long> refusedTooLarge{0};
    std::atomic<unsigned long long> refusedStopping{0};

    // Header deadlines: libmicrohttpd's time-out counts only silence, so a client that sends a
    // header line every few seconds would hold its connection for ever. Each connection has a
    // time by which its next request's headers must be in; a sweeper cuts the late ones. The
    // time is an atomic of the connection's own, so a request sets it without taking a lock
    // that the other HTTP threads would wait on; the lock guards only the set of connections.
    std::mutex deadlineMutex;
    std::unordered_set<ConnectionDeadline*> deadlines;
    std::condition_variable sweeperWake;
    bool sweeperStop = false;
    std::thread sweeper;

    // New connections are accepted here, on a thread of our own, and handed to libmicrohttpd,
    // which spreads added connections over its HTTP threads. Left to accept themselves, the
    // HTTP threads race for the listening socket and the first awake takes several in a row:
    // 16 clients that connect together could all land on one thread, and a kept-alive
    // connection stays on its thread, so every call waited behind 15 others on one core.
    int listening = -1;
    int acceptorWake = -1; // an eventfd: the stop ends the acceptor through it
    std::thread acceptor;

    void acceptConnections()
    {
        pollfd watch[2] = {{listening, POLLIN, 0}, {acceptorWake, POLLIN, 0}};
        // Under a watchdog an idle acceptor wakes now and then to show it still goes round.
        const int wait = limits.heartbeats ? int(limits.heartbeats->period().count()) : -1;
        for (;;) {
            if (limits.heartbeats)
                limits.heartbeats->acceptorBeat();
            watch[0].revents = watch[1].revents = 0;
            if (const int ready = ::poll(watch, 2, wait); ready <= 0) {
                if (ready == 0 || errno == EINTR)
                    continue;
                return;
            }
            if (watch[1].revents != 0)
                return;
            sockaddr_storage address {};
            socklen_t length = sizeof address;
            const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors or memory: wait a moment instead of spinning on the backlog.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Beyond libmicrohttpd's limit it closes the socket, as its own accept would.
            MHD_add_connection(daemon, fd, reinterpret_cast<const sockaddr*>(&address), length);
        }
    }

    void stopAccepting()
    {
        if (acceptor.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(acceptorWake, &one, sizeof one);
            acceptor.join();
        }
        if (acceptorWake >= 0)
            ::close(acceptorWake);
        if (listening >= 0)
            ::close(listening);
        acceptorWake = listening = -1;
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

    void sweep()
    {
        std::unique_lock<std::mutex> lock(deadlineMutex);
        while (!sweeperWake.wait_for(lock, std::chrono::milliseconds(500), [this]() { return sweeperStop; })) {
            const Clock::time_point now = Clock::now();
            for (ConnectionDeadline* deadline : deadlines) {
                if (deadline->get() <= now) {
                    // Only shut down, never close: the descriptor stays libmicrohttpd's, which
                    // sees the error and closes the connection itself.
                    ::shutdown(deadline->fd, SHUT_RDWR);
                    deadline->set(Clock::time_point::max());
                }
            }
        }
    }

    MHD_Result answerRefusal(MHD_Connection* connection, unsigned status, const QString& text)
    {
        return send(connection, status, jsonMessage(text), true);
    }

    /// An answer known at once, sent at the request's next call, once it is wholly read: an
    /// answer queued with the headers makes libmicrohttpd close the connection after it.
    MHD_Result answerLater(void** state, std::string&& text, const char* contentType = "application/json")
    {
        auto* done = new (std::nothrow) Exchange(*bodies);
        if (!done)
            return MHD_NO;
        ++liveExchanges;
        done->phase = Exchange::Phase::Done;
        done->answer = std::move(text);
        done->contentType = contentType;
        *state = done;
        return MHD_YES;
    }

    /// /health/live and /health/ready, for GET and HEAD. The readiness check waits for the
    /// database, so it runs on a worker like a long call.
    MHD_Result health(MHD_Connection* connection, std::string_view path, const char* method, void** state)
    {
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, jsonMessage(QStringLiteral("Use GET ou HEAD.")), true,
                        MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        if (path == "/health/live")
            return answerLater(state, "{\"status\":\"ok\"}");
        auto* exchange = new (std::nothrow) Exchange(*bodies);
        if (!exchange)
            return MHD_NO;
        ++liveExchanges;
        *state = exchange;
        exchange->phase = Exchange::Phase::Working;
        MHD_suspend_connection(connection);
        const bool queued = pool->post([this, connection, exchange]() {
            QString why;
            if (pages->ready(&why)) {
                exchange->answer = "{\"status\":\"ok\"}";
            } else {
                exchange->status = MHD_HTTP_SERVICE_UNAVAILABLE;
                exchange->answer = QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("indisponível")},
                                                             {QStringLiteral("erro"), why}})
                                       .toJson(QJsonDocument::Compact)
                                       .toStdString();
            }
            exchange->phase = Exchange::Phase::Done;
            MHD_resume_connection(connection);
        });
        if (!queued) {
            exchange->phase = Exchange::Phase::Done;
            exchange->status = MHD_HTTP_SERVICE_UNAVAILABLE;
            exchange->answer = jsonMessage(QStringLiteral("Servidor de aplicação ocupado; tente de novo em instantes."));
            MHD_resume_connection(connection);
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
            return answerRefusal(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                                 QStringLiteral("Servidor de aplicação encerrando; tente de novo em instantes."));
        }
        if (pages && (std::strcmp(url, "/health/live") == 0 || std::strcmp(url, "/health/ready") == 0))
            return health(connection, url, method, state);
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
        const std::string_view path(url);
        if (pages && path == "/metrics")
            return metrics(connection, method, state);
        constexpr std::string_view prefix = Wire::Rpc::modulePathPrefix;
        const auto found = path.substr(0, prefix.size()) == prefix ? modules.find(path.substr(prefix.size())) : modules.end();
        if (found == modules.end()) {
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
            RemoteModule* module = found->second;
            const QJsonObject body{{QStringLiteral("module"), module->name()},
                                   {QStringLiteral("methods"), QJsonArray::fromStringList(module->methods())}};
            auto* check = new (std::nothrow) Exchange(*bodies);
            if (!check)
                return MHD_NO;
            ++liveExchanges;
            check->phase = Exchange::Phase::Done;
            check->answer = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
            *state = check;
            return MHD_YES;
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
        auto* exchange = new (std::nothrow) Exchange(*bodies);
        if (!exchange)
            return MHD_NO;
        ++liveExchanges;
        exchange->module = found->second;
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
            return answerRefusal(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                                 QStringLiteral("Servidor de aplicação encerrando; tente de novo em instantes."));
        }
        // A short call runs right here, on the HTTP thread that read it: handing it to a worker
        // and back would cost two thread wake-ups and a suspend and resume of the connection,
        // several times what the call itself costs. Its client has just sent it, so there is no
        // wait in which it could have hung up.
        if (exchange->body.size() <= readOnArrivalBytes) {
            if (!readRequest(*exchange))
                return send(connection, exchange->status, std::move(exchange->answer));
            if (!exchange->isBatch && exchange->module->isShort(*exchange->request)) {
                run(*exchange);
                return send(connection, exchange->status, std::move(exchange->answer));
            }
            if (!exchange->isBatch && exchange->module->isQueued(*exchange->request))
                return queue(connection, exchange);
        }
        exchange->phase = Exchange::Phase::Working;
        MHD_suspend_connection(connection);
        const bool queued = pool->post([this, connection, exchange]() { work(connection, exchange); });
        if (!queued) {
            exchange->phase = Exchange::Phase::Done;
            exchange->status = MHD_HTTP_SERVICE_UNAVAILABLE;
            exchange->answer = jsonMessage(QStringLiteral("Servidor de aplicação ocupado; tente de novo em instantes."));
            ++refusedBusy;
            MHD_resume_connection(connection);
        }
        return MHD_YES;
    }

    /// Hands the call to its module, which answers it later from a thread of its own; the
    /// connection waits, suspended, meanwhile.
    MHD_Result queue(MHD_Connection* connection, Exchange* exchange)
    {
        exchange->phase = Exchange::Phase::Working;
        MHD_suspend_connection(connection);
        ++answered;
        ++queuedCalls;
        try {
            exchange->module->queue(*exchange->request, [this, connection, exchange](std::string&& answer) {
                exchange->answer = std::move(answer);
                exchange->phase = Exchange::Phase::Done;
                MHD_resume_connection(connection); // from here on the exchange may be gone
                --queuedCalls;
            });
        } catch (const std::bad_alloc&) {
            exchange->answer = outOfMemory();
            exchange->phase = Exchange::Phase::Done;
            MHD_resume_connection(connection);
            --queuedCalls;
        }
        return MHD_YES;
    }

    /// Runs on a worker: the call itself, unless its client is gone or the stop's time is up.
    /// Its answer goes out while it is written once the first block is full; until then it is
    /// answered whole, as before.
    void work(MHD_Connection* connection, Exchange* exchange)
    {
        auto done = [connection, exchange] {
            exchange->phase = Exchange::Phase::Done;
            MHD_resume_connection(connection);
        };
        if (peerHasHungUp(exchange->fd)) {
            exchange->dropped = true;
            ++abandoned;
            return done();
        }
        if (drainOver.load()) {
            ++refusedStopping;
            exchange->status = MHD_HTTP_SERVICE_UNAVAILABLE;
            exchange->answer = jsonMessage(QStringLiteral("Servidor de aplicação encerrando; tente de novo em instantes."));
            return done();
        }
        if (!exchange->request && !exchange->isBatch && !readRequest(*exchange))
            return done();
        if (exchange->isBatch) { // a batch's answers go out together
            run(*exchange);
            return done();
        }
        auto stream = std::make_shared<StreamedAnswer>(
            [connection, exchange] {
                exchange->phase = Exchange::Phase::Streaming;
                MHD_resume_connection(connection);
            },
            [connection] { MHD_resume_connection(connection); }, std::chrono::seconds(limits.idleTimeoutSeconds), &drainOver,
            stalls.get());
        exchange->stream = stream;
        // Once the answer has started the connection may end it (sent, or its client gone)
        // and free the exchange: from then on only the request and the stream are used.
        RemoteModule* module = exchange->module;
        const Wire::Rpc::Request request = std::move(*exchange->request);
        exchange->request.reset();
        const bool whole = call(*module, request, *stream);
        if (!stream->started()) {
            exchange->answer = std::move(stream->text());
            exchange->stream.reset();
            return done();
        }
        if (!whole) {
            stream->fail();
            return;
        }
        try {
            stream->finish();
        } catch (const AnswerCut& cut) {
            logLine(QStringLiteral("resposta interrompida: %1").arg(QString::fromUtf8(cut.what())));
            stream->fail(); // a client that reads again finds the answer cut, not one that never ends
        }
    }

    /// Reads the JSON-RPC request out of the body. False when the answer is already known: a
    /// malformed request (its error) or a notification (204, nothing to run).
    bool readRequest(Exchange& exchange)
    {
        try {
            if (std::optional<std::vector<std::string_view>> calls = Wire::Rpc::splitBatch(exchange.body, limits.maxBatchCalls))
                return readBatch(exchange, *calls);
            exchange.request = Wire::Rpc::parseRequest(exchange.body);
            exchange.releaseBody();
            if (!exchange.request->notification)
                return true;
            // A notification asks for no answer, and the methods only read: nothing to do.
            exchange.request.reset();
            exchange.status = MHD_HTTP_NO_CONTENT;
            return false;
        } catch (const Wire::Rpc::RpcFault& fault) {
            exchange.answer = Wire::Rpc::errorText(fault.idText(), fault.code(), fault.message());
        } catch (const std::bad_alloc&) {
            exchange.answer = outOfMemory();
        } catch (const std::exception& e) {
            exchange.answer = internalFailure(e);
        }
        ++answered;
        return false;
    }

    /// Reads the calls of a batch: the ones to run, and the answers of those that cannot be read.
    /// Notifications get no answer; a batch of notifications alone gets none at all (204).
    bool readBatch(Exchange& exchange, const std::vector<std::string_view>& calls)
    {
        exchange.isBatch = true;
        for (const std::string_view text : calls) {
            BatchCall call;
            try {
                Wire::Rpc::Request request = Wire::Rpc::parseRequest(text);
                if (request.notification)
                    continue;
                call.request = std::move(request);
            } catch (const Wire::Rpc::RpcFault& fault) {
                call.answer = Wire::Rpc::errorText(fault.idText(), fault.code(), fault.message());
                ++answered;
            }
            exchange.batch.push_back(std::move(call));
        }
        exchange.releaseBody();
        if (!exchange.batch.empty())
            return true;
        exchange.status = MHD_HTTP_NO_CONTENT;
        return false;
    }

    /// Runs a call into sink; false when the answer had started and had to be cut short.
    bool call(RemoteModule& module, const Wire::Rpc::Request& request, AnswerSink& sink)
    {
        ++answered;
        try {
            module.call(request, sink);
            return true;
        } catch (const AnswerCut& cut) {
            logLine(QStringLiteral("resposta interrompida: %1").arg(QString::fromUtf8(cut.what())));
            return false;
        } catch (const std::bad_alloc&) {
            if (sink.started())
                return false;
            sink.text() = outOfMemory();
        } catch (const std::exception& e) {
            if (sink.started())
                return false;
            sink.text() = internalFailure(e);
        }
        return true;
    }

    /// One call answered whole, on whichever thread holds it.
    std::string answerOf(RemoteModule& module, const Wire::Rpc::Request& request)
    {
        AnswerSink sink;
        call(module, request, sink);
        return std::move(sink.text());
    }

    /// Runs a request that was read, or every call of a batch, on whichever thread holds it.
    void run(Exchange& exchange)
    {
        if (!exchange.isBatch) {
            exchange.answer = answerOf(*exchange.module, *exchange.request);
            exchange.request.reset();
            return;
        }
        try {
            // The answers go out together, so together they have a bound: a call that would pass
            // it is answered with an error, and the calls after it get theirs where they fit.
            std::vector<std::string> answers;
            answers.reserve(exchange.batch.size());
            size_t held = 0;
            for (BatchCall& call : exchange.batch) {
                if (call.request) {
                    BoundedAnswerSink sink(limits.maxBatchAnswerBytes - std::min(held, limits.maxBatchAnswerBytes));
                    this->call(*exchange.module, *call.request, sink);
                    answers.push_back(std::move(sink.text()));
                } else {
                    answers.push_back(std::move(call.answer));
                }
                held += answers.back().size();
            }
            exchange.batch.clear();
            exchange.answer = Wire::Rpc::batchText(answers);
        } catch (const std::bad_alloc&) {
            exchange.answer = outOfMemory();
        }
    }

    static std::string outOfMemory()
    {
        logLine(QStringLiteral("falha ao atender: memória insuficiente."));
        return Wire::Rpc::errorText("null", Wire::Rpc::ServerError, QStringLiteral("Memória insuficiente no servidor."));
    }

    static std::string internalFailure(const std::exception& e)
    {
        logLine(QStringLiteral("falha ao atender: %1").arg(QString::fromLocal8Bit(e.what())));
        return Wire::Rpc::errorText("null", Wire::Rpc::ServerError, QStringLiteral("Falha interna do servidor."));
    }

    MHD_Result access(MHD_Connection* connection, const char* url, const char* method, const char* version, const char* data, size_t* size,
                      void** state)
    {
        auto* exchange = static_cast<Exchange*>(*state);
        t_request = {method, url, exchange ? exchange->started : Clock::now()};
        if (!exchange)
            return begin(connection, url, method, version, state);
        switch (exchange->phase) {
        case Exchange::Phase::Reading:
            if (*size > 0)
                return receive(*exchange, data, size);
            return dispatch(connection, exchange);
        case Exchange::Phase::Working:
        case Exchange::Phase::Sent:
            return MHD_YES; // resumed before the worker finished, or already answering: nothing to queue
        case Exchange::Phase::Streaming:
            exchange->phase = Exchange::Phase::Sent;
            return sendStreamed(connection, exchange->stream);
        case Exchange::Phase::Done:
            if (exchange->dropped)
                return MHD_NO;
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
    d->modules[module->name().toStdString()] = module;
}

void HttpServer::setOperatorPages(OperatorPages* pages)
{
    d->pages = pages;
}

void HttpServer::requireToken(const std::string& token)
{
    d->token = token;
}

bool HttpServer::start(int listeningFd, QString* error)
{
    d->pool = std::make_unique<WorkerPool>(d->limits.workers, d->limits.maxQueuedCalls, d->limits.heartbeats);
    d->bodies = std::make_unique<BodyLedger>(d->limits.maxHeldBodyBytes);
    // Half the workers (none of a single one) may wait for clients that read slowly; the
    // others stay for everyone else.
    d->stalls = std::make_unique<StallBudget>(d->limits.workers / 2, d->limits.maxStalledAnswerBytes);
    const MHD_AccessHandlerCallback access = [](void* cls, MHD_Connection* connection, const char* url, const char* method,
                                                const char* version, const char* data, size_t* size, void** state) {
        return static_cast<Impl*>(cls)->access(connection, url, method, version, data, size, state);
    };
    const MHD_RequestCompletedCallback completed = [](void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
        Impl* impl = static_cast<Impl*>(cls);
        if (auto* exchange = static_cast<Exchange*>(*state)) {
            delete exchange;
            --impl->liveExchanges;
        }
        *state = nullptr;
        impl->setDeadline(connection, std::chrono::seconds(impl->limits.idleTimeoutSeconds));
    };
    const MHD_NotifyConnectionCallback notify = [](void* cls, MHD_Connection* connection, void** context,
                                                   MHD_ConnectionNotificationCode code) {
        Impl* impl = static_cast<Impl*>(cls);
        const std::lock_guard<std::mutex> lock(impl->deadlineMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const unsigned open = ++impl->openConnections;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* deadline = new (std::nothrow) ConnectionDeadline(info ? info->connect_fd : -1);
            if (!deadline) {
                // Without its deadline the connection cannot be held to the header time-out.
                if (info)
                    ::shutdown(info->connect_fd, SHUT_RDWR);
                return;
            }
            deadline->set(Clock::now() + std::chrono::seconds(impl->limits.headerTimeoutSeconds));
            deadline->overCap = open > impl->limits.maxConnections;
            impl->deadlines.insert(deadline);
            *context = deadline;
        } else {
            --impl->openConnections;
            auto* deadline = static_cast<ConnectionDeadline*>(*context);
            impl->deadlines.erase(deadline);
            delete deadline;
            *context = nullptr;
        }
    };
    // libmicrohttpd refuses connections beyond its own limit at accept, without a word; the
    // margin above ours lets those first get a 503 that says why.
    const unsigned hardLimit = d->limits.maxConnections + 64;
    // Each HTTP thread watches its own share of the connections (libmicrohttpd's thread pool,
    // every thread on its own epoll set) and runs the short calls that arrive on them.
    const unsigned httpThreads = unsigned(std::max(1, d->limits.httpThreads));
    // ITC: connections added from the acceptor are taken up at once.
    d->acceptorWake = ::eventfd(0, EFD_CLOEXEC);
    if (d->acceptorWake < 0) {
        d->pool.reset();
        *error = QStringLiteral("a camada HTTP não iniciou (%1).").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    d->listening = listeningFd;
    // Non-blocking: a connection that its client resets between the poll and the accept
    // would otherwise leave the acceptor waiting in accept, and the stop waiting for it.
    if (const int flags = ::fcntl(listeningFd, F_GETFL); flags < 0 || ::fcntl(listeningFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const int why = errno;
        d->pool.reset();
        d->stopAccepting();
        *error = QStringLiteral("a camada HTTP não iniciou (%1).").arg(QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    d->daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr,
                                 nullptr, access, d.get(),
                                 MHD_OPTION_THREAD_POOL_SIZE, httpThreads,
                                 MHD_OPTION_CONNECTION_LIMIT, hardLimit,
                                 MHD_OPTION_CONNECTION_TIMEOUT, d->limits.idleTimeoutSeconds,
                                 MHD_OPTION_NOTIFY_COMPLETED, completed, d.get(),
                                 MHD_OPTION_NOTIFY_CONNECTION, notify, d.get(),
                                 MHD_OPTION_END);
    if (!d->daemon) {
        const int why = errno;
        d->pool.reset();
        d->stopAccepting();
        *error = QStringLiteral("a camada HTTP não iniciou (%1).").arg(QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    d->sweeper = std::thread([this]() { d->sweep(); });
    d->acceptor = std::thread([this]() { d->acceptConnections(); });
    return true;
}

void HttpServer::stop(std::chrono::milliseconds drain)
{
    if (!d->daemon)
        return;
    // No new connection and no new request; the calls in flight get their time to answer.
    d->stopping = true;
    d->stopAccepting();
    const auto waitForAnswers = [this](Clock::duration within) {
        const Clock::time_point until = Clock::now() + within;
        while (d->liveExchanges.load() > 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    waitForAnswers(drain);
    // Time is up: what still waits for a worker is answered 503, what runs finishes. The pool
    // stays until the daemon has stopped, since the HTTP threads may still hand it calls (it
    // refuses them now); libmicrohttpd may only stop with no connection suspended, and every
    // worker resumes the connection it held before the pool's threads end.
    d->drainOver = true;
    d->pool->finish();
    // The calls that modules took answer within their statement's bound, like a running call.
    while (d->queuedCalls.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waitForAnswers(std::chrono::seconds(2)); // the last answers and the 503s on their way out
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
    d->pool.reset();
    {
        const std::lock_guard<std::mutex> lock(d->deadlineMutex);
        d->sweeperStop = true;
    }
    d->sweeperWake.notify_all();
    if (d->sweeper.joinable())
        d->sweeper.join();
}

int HttpServer::callsInFlight() const
{
    return d->liveExchanges.load();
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
