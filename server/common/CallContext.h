#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

/// What one request carries across the threads that serve it (the HTTP thread, a worker, a
/// pipeline's thread): its request id, which every log line written for it names, and what
/// its access-log line says of it (the methods called, the first error code, the time its
/// statements took in the database). The thread that works for a request puts its context in
/// force with a Scope; a module that answers later keeps it (shared_from_this) and puts it in
/// force again where it answers.
class CallContext : public std::enable_shared_from_this<CallContext> {
public:
    explicit CallContext(std::string requestId) : m_requestId(std::move(requestId)) {}

    /// The id a client sent (X-Request-Id) when it is a sane one, else a new one.
    static std::string requestIdFrom(const char* sent);

    const std::string& requestId() const { return m_requestId; }

    /// The methods called, "getItens" or "getItens,getReceb" for a batch; set before the
    /// calls run.
    void addMethod(const std::string& method);
    const std::string& methods() const { return m_methods; }

    /// The first JSON-RPC error code of the answer; 0 while none.
    void noteCode(int code)
    {
        int none = 0;
        if (code != 0)
            m_code.compare_exchange_strong(none, code, std::memory_order_relaxed);
    }
    int code() const { return m_code.load(std::memory_order_relaxed); }

    void addDatabaseTime(std::chrono::steady_clock::duration took)
    {
        m_databaseNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(), std::memory_order_relaxed);
    }
    std::chrono::nanoseconds databaseTime() const { return std::chrono::nanoseconds(m_databaseNs.load(std::memory_order_relaxed)); }

    /// The context in force on this thread; null outside a request.
    static CallContext* current();

    /// Puts a context in force on this thread for its lifetime (null: none).
    class Scope {
    public:
        explicit Scope(CallContext* context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CallContext* m_previous;
    };

    /// What the call running on this thread failed of, for the metrics' errors by kind: set
    /// where the failure is answered, taken (and cleared) where the call is counted.
    static void noteFailure(const char* kind);
    static const char* takeFailure();

private:
    const std::string m_requestId;
    std::string m_methods;
    std::atomic<int> m_code{0};
    std::atomic<long long> m_databaseNs{0};
};
