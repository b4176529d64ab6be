#pragma once

#include "OperatorPages.h"
#include "RemoteModule.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class Heartbeats;

/// The HTTP side of the application server: one remote data module per path,
///   POST /rdm/<module>  a JSON-RPC request; every JSON-RPC answer has HTTP status 200
///   GET  /rdm/<module>  200 and the module's name and methods (the client's check on open)
/// and 404 for a module that is not hosted.
///
/// Event-driven (libmicrohttpd on epoll): a few HTTP threads watch every connection, so idle and
/// slow clients cost a socket, not a thread. A short call (RemoteModule::isShort) runs on the HTTP
/// thread that read it; the others run on a bounded pool of worker threads. Every thread that
/// runs calls keeps one database connection, so there are at most httpThreads + workers of them.
/// Refusals: 400 for a head whose framing could be read two ways, 413 for a body beyond the
/// bound however it is framed, 415 for a compressed body, 401 without the token when one is
/// required, 503 for a connection beyond the cap, a call beyond the queue or the memory for
/// bodies, and during a stop. HEAD answers as GET without the body; a JSON-RPC batch gets an
/// array of answers. An answer on a connection kept alive says for how long it stays so idle
/// ("Keep-Alive: timeout=N", the idle time-out), so that a client does not send on one the
/// server is closing.
class HttpServer {
public:
    struct Limits {
        size_t maxBodyBytes = 1024 * 1024;
        int httpThreads = 1; // threads that watch the connections and run the short calls
        int workers = 4; // threads that run the other calls
        unsigned maxConnections = 2000; // beyond it new connections get 503
        size_t maxQueuedCalls = 1000; // calls waiting for a worker; beyond it 503
        unsigned idleTimeoutSeconds = 30; // a kept-alive connection without a request
        unsigned headerTimeoutSeconds = 10; // a new connection's first request line and headers
        unsigned bodyTimeoutSeconds = 10; // a request's body, from its headers on
        size_t maxHeldBodyBytes = 64 * 1024 * 1024; // all bodies beyond their first 4 KiB still arriving
        size_t maxBatchCalls = 100; // calls in one JSON-RPC batch
        size_t maxBatchAnswerBytes = 16 * 1024 * 1024; // a batch's answers, held until the last is written
        Heartbeats* heartbeats = nullptr; // the acceptor and the workers beat here, for a watchdog
        // The rest of the streamed answers whose clients read slower than they are written,
        // once half the workers wait for such clients; beyond it such an answer is cut.
        size_t maxStalledAnswerBytes = 256 * 1024 * 1024;
    };

    /// What the server did, for the log at the end and for the tests.
    struct Counters {
        unsigned long long answered = 0;
        unsigned long long abandoned = 0; // calls dropped because their client had hung up
        unsigned long long refusedBusy = 0;
        unsigned long long refusedTooLarge = 0;
        unsigned openConnections = 0;
        unsigned long long refusedStopping = 0; // requests that came or waited too long during a stop
    };

    explicit HttpServer(const Limits& limits);
    ~HttpServer();

    /// Hosts a module; the server does not own it.
    void addModule(RemoteModule* module);

    /// Serves /health/live, /health/ready and /metrics from these pages; the server does not
    /// own them. The health pages need no token (a load balancer asks them); /metrics does.
    void setOperatorPages(OperatorPages* pages);

    /// /health/ready answers 503 with why, without asking the operator pages, until this is
    /// called again with an empty text: a stop announced to the load balancer, a database not
    /// there yet. The calls are served as before.
    void holdNotReady(const QString& why);

    /// Every request must carry "Authorization: Bearer TOKEN"; without it the answer is 401.
    void requireToken(const std::string& token);

    /// Takes over a bound, listening socket (ListenSocket) and starts serving on it; false
    /// with a message when the HTTP layer could not start.
    bool start(int listeningFd, QString* error);

    /// Stops: no new connection or request is taken (a request on a kept-alive connection gets
    /// 503), the calls in flight get up to drain to finish and answer, those still waiting for
    /// a worker then get 503; the calls running finish; then the connections end.
    void stop(std::chrono::milliseconds drain = std::chrono::seconds(10));

    Counters counters() const;
    /// Requests begun and not yet answered (running, or waiting for a worker).
    int callsInFlight() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
