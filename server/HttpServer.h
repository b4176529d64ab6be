#pragma once

#include "OperatorPages.h"
#include "RemoteModule.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <string>

/// The HTTP side of the application server: one remote data module per path,
///   POST /rdm/<module>  a JSON-RPC request; every JSON-RPC answer has HTTP status 200
///   GET  /rdm/<module>  200 and the module's name and methods (the client's check on open)
/// and 404 for a module that is not hosted.
///
/// Event-driven (libmicrohttpd on epoll): a few HTTP threads watch every connection, so idle and
/// slow clients cost a socket, not a thread. A short call (RemoteModule::isShort) runs on the HTTP
/// thread that read it; the others run on a bounded pool of worker threads. Every thread that
/// runs calls keeps one database connection, so there are at most httpThreads + workers of them.
/// Refusals: 413 for a body beyond the bound however it
/// is framed, 415 for a compressed body, 401 without the token when one is required, 503 when
/// the server holds as many connections or queued calls as it takes.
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
    };

    /// What the server did, for the log at the end and for the tests.
    struct Counters {
        unsigned long long answered = 0;
        unsigned long long abandoned = 0; // calls dropped because their client had hung up
        unsigned long long refusedBusy = 0;
        unsigned long long refusedTooLarge = 0;
        unsigned openConnections = 0;
    };

    explicit HttpServer(const Limits& limits);
    ~HttpServer();

    /// Hosts a module; the server does not own it.
    void addModule(RemoteModule* module);

    /// Serves /health/live, /health/ready and /metrics from these pages; the server does not
    /// own them. The health pages need no token (a load balancer asks them); /metrics does.
    void setOperatorPages(OperatorPages* pages);

    /// Every request must carry "Authorization: Bearer TOKEN"; without it the answer is 401.
    void requireToken(const std::string& token);

    /// Takes over a bound, listening socket (ListenSocket) and starts serving on it; false
    /// with a message when the HTTP layer could not start.
    bool start(int listeningFd, QString* error);

    /// Stops accepting and ends the connections; calls running on the workers finish first.
    void stop();

    Counters counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
