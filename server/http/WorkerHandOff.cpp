#include "WorkerHandOff.h"

#include "CallRunner.h"
#include "Drain.h"
#include "Exchange.h"
#include "HangupWatch.h"
#include "HttpMessages.h"
#include "Log.h"
#include "StreamedAnswer.h"
#include "WorkerPool.h"

#include <microhttpd.h>

#include <cerrno>
#include <new>
#include <sys/socket.h>

namespace {

/// True when the peer has closed its side: a waiting call for it would answer no one.
bool peerHasHungUp(int fd)
{
    if (fd < 0)
        return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void resume(MHD_Connection* connection)
{
    MHD_resume_connection(connection);
}

} // namespace

WorkerHandOff::WorkerHandOff(WorkerPool& pool, const CallRunner& runner, Drain& drain, StallBudget& stalls, HangupWatch& hangups,
                             const std::atomic<bool>& drainOver, std::chrono::seconds idleTimeout, Counts counts)
    : m_pool(pool), m_runner(runner), m_drain(drain), m_stalls(stalls), m_hangups(hangups), m_drainOver(drainOver), m_idleTimeout(idleTimeout),
      m_counts(counts)
{
}

void WorkerHandOff::toWorker(MHD_Connection* connection, Exchange* exchange)
{
    exchange->handOver();
    MHD_suspend_connection(connection);
    const bool queued = m_pool.post([this, connection, exchange]() { work(connection, exchange); });
    if (!queued) {
        ++m_counts.refusedBusy;
        exchange->finish(MHD_HTTP_SERVICE_UNAVAILABLE, jsonMessage(busyText()));
        resume(connection);
    }
}

void WorkerHandOff::toModule(MHD_Connection* connection, Exchange* exchange)
{
    exchange->handOver();
    MHD_suspend_connection(connection);
    m_drain.callQueued();
    const CallContext::Scope scope(exchange->context.get()); // the module keeps it for its answer
    try {
        exchange->module->queue(*exchange->request, [this, connection, exchange](std::string&& answer) {
            exchange->finish(MHD_HTTP_OK, std::move(answer));
            resume(connection);
            m_drain.queuedCallAnswered();
        });
    } catch (const std::bad_alloc&) {
        exchange->finish(MHD_HTTP_OK, CallRunner::outOfMemory());
        resume(connection);
        m_drain.queuedCallAnswered();
    }
}

/// On a worker: the call itself, unless its client is gone or the stop's time is up. Its
/// answer goes out while it is written once the first block is full; until then it is
/// answered whole.
void WorkerHandOff::work(MHD_Connection* connection, Exchange* exchange)
{
    // Held here: once the answer streams, the exchange may go before this call ends.
    const std::shared_ptr<CallContext> context = exchange->context;
    const CallContext::Scope scope(context.get());
    if (peerHasHungUp(exchange->fd)) {
        ++m_counts.abandoned;
        exchange->drop();
        return resume(connection);
    }
    if (m_drainOver.load()) {
        ++m_counts.refusedStopping;
        exchange->finish(MHD_HTTP_SERVICE_UNAVAILABLE, jsonMessage(stoppingText()));
        return resume(connection);
    }
    if (!exchange->request && !exchange->isBatch && !m_runner.read(*exchange))
        return resume(connection);
    if (exchange->isBatch) { // a batch's answers go out together
        m_runner.run(*exchange);
        return resume(connection);
    }
    auto stream = std::make_shared<StreamedAnswer>(
        [connection, exchange] {
            exchange->startStreaming();
            resume(connection);
        },
        [connection] { resume(connection); }, m_idleTimeout, &m_drainOver, &m_stalls);
    exchange->stream = stream;
    // Once the answer has started the connection may end it (sent, or its client gone) and
    // free the exchange: from then on only the request and the stream are used.
    RemoteModule* module = exchange->module;
    const Wire::Rpc::Request request = std::move(*exchange->request);
    exchange->request.reset();
    bool whole = false;
    {
        // A client that hangs up while its call runs (a user's Cancelar) stops the call, its
        // statement included, instead of leaving it to read for nobody.
        const HangupWatch::Watched watched(m_hangups, exchange->fd, *stream);
        whole = CallRunner::call(*module, request, *stream);
    }
    if (!stream->started() && stream->cancelled()) {
        // Its client is gone and none of the answer went out: nothing to send.
        ++m_counts.abandoned;
        exchange->stream.reset();
        exchange->drop();
        return resume(connection);
    }
    if (!stream->started()) {
        exchange->stream.reset();
        exchange->finish(MHD_HTTP_OK, std::move(stream->text()));
        return resume(connection);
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
