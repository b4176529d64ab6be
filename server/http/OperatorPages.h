#pragma once

#include <QString>

#include <string>

/// What the server tells an operator and a load balancer, beside the calls:
///   GET /health/live   the process answers (always 200)
///   GET /health/ready  a database connection answers SELECT 1 (200), or why not (503)
///   GET /metrics       counters in Prometheus' text format
class OperatorPages {
public:
    /// What the HTTP layer counted, for the metrics.
    struct HttpCounts {
        unsigned openConnections = 0;
        unsigned callsInFlight = 0; // requests begun and not yet answered, the page's own left out
        unsigned callsWaitingForWorker = 0; // of those, queued for a worker
        unsigned callsQueuedInModule = 0; // taken by a module that answers later (pipelines)
        unsigned long long parseErrors = 0; // bodies (or calls of a batch) that were no JSON: -32700
        unsigned long long invalidRequests = 0; // JSON but no request: -32600
        unsigned long long answered = 0;
        unsigned long long abandoned = 0;
        unsigned long long refusedBusy = 0;
        unsigned long long refusedTooLarge = 0;
        unsigned long long stalledAnswerBytes = 0; // held for clients that read slowly
        unsigned long long stalledAnswersCut = 0;
    };

    virtual ~OperatorPages() = default;

    /// Runs on a thread of the health checks' own, never behind the calls, so it may wait for
    /// the database, within 2 s. False with a Portuguese reason when the server is not ready.
    virtual bool ready(QString* why) = 0;

    virtual std::string metrics(const HttpCounts& http) = 0;
};
