/*
 * Handles a JSON-RPC body in two steps. read() parses it and either leaves requests in the
 * exchange and returns true, or finishes the exchange itself and returns false; run() may follow
 * only a true, as it uses the request or batch left there. Failures become JSON-RPC error texts
 * under HTTP status 200, so the status alone does not show whether a call succeeded.
 */
#include "CallRunner.h"

#include "CallContext.h"
#include "Exchange.h"
#include "Log.h"

#include <algorithm>
#include <new>

namespace {
constexpr unsigned httpOk = 200;
constexpr unsigned httpNoContent = 204;
} // namespace

bool CallRunner::read(Exchange& exchange) const
{
    try {
        // An engaged result means a batch; otherwise the whole body is parsed below as one
        // request.
        if (std::optional<std::vector<std::string_view>> calls = Wire::Rpc::splitBatch(exchange.body, m_limits.maxBatchCalls))
            return readBatch(exchange, *calls);
        exchange.request = Wire::Rpc::parseRequest(exchange.body);
        exchange.releaseBody();
        if (exchange.context)
            exchange.context->addMethod(exchange.request->method.toStdString());
        if (!exchange.request->notification) {
            exchange.setCalls(1);
            return true;
        }
        // A notification asks for no answer, and the methods only read: nothing to do.
        exchange.request.reset();
        exchange.finish(httpNoContent, std::string());
        return false;
    } catch (const Wire::Rpc::RpcFault& fault) {
        // An unreadable body still counts as one call, as do the failures below.
        exchange.setCalls(1);
        if (exchange.context)
            exchange.context->noteCode(fault.code());
        m_unread.note(fault.code());
        exchange.finish(httpOk, Wire::Rpc::errorText(fault.idText(), fault.code(), fault.message()));
    } catch (const std::bad_alloc&) {
        exchange.setCalls(1);
        exchange.finish(httpOk, outOfMemory());
    } catch (const std::exception& e) {
        exchange.setCalls(1);
        exchange.finish(httpOk, internalFailure(e));
    }
    return false;
}

/// The calls to run, and the answers of those that cannot be read. Notifications get no
/// answer; a batch of notifications alone gets none at all (204).
bool CallRunner::readBatch(Exchange& exchange, const std::vector<std::string_view>& calls) const
{
    exchange.isBatch = true;
    for (const std::string_view text : calls) {
        BatchCall call;
        // The try sits inside the loop so that one malformed call costs only its own answer. Other
        // exceptions leave for read(), which answers the whole body with a single error. A batch
        // of a valid call, a notification and a malformed call leaves two entries, in that order:
        // a request to run and a finished error text.
        try {
            Wire::Rpc::Request request = Wire::Rpc::parseRequest(text);
            if (exchange.context)
                exchange.context->addMethod(request.method.toStdString());
            if (request.notification)
                continue;
            call.request = std::move(request);
        } catch (const Wire::Rpc::RpcFault& fault) {
            if (exchange.context)
                exchange.context->noteCode(fault.code());
            m_unread.note(fault.code());
            call.answer = Wire::Rpc::errorText(fault.idText(), fault.code(), fault.message());
        }
        exchange.batch.push_back(std::move(call));
    }
    // Not before this point: the texts in calls are views into the body.
    exchange.releaseBody();
    exchange.setCalls(exchange.batch.size());
    if (!exchange.batch.empty())
        return true;
    exchange.finish(httpNoContent, std::string());
    return false;
}

// Returns false when the answer broke off after output had begun. Until the sink has started, a
// failure can still replace its text with an error, and that counts as a complete answer, hence
// true.
bool CallRunner::call(RemoteModule& module, const Wire::Rpc::Request& request, AnswerSink& sink)
{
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

void CallRunner::run(Exchange& exchange) const
{
    if (!exchange.isBatch) {
        AnswerSink sink;
        call(*exchange.module, *exchange.request, sink);
        exchange.request.reset();
        exchange.finish(httpOk, std::move(sink.text()));
        return;
    }
    std::string answer;
    try {
        // The answers go out together, so together they have a bound: a call that would pass
        // it is answered with an error, and the calls after it get theirs where they fit.
        std::vector<std::string> answers;
        // Answers keep the order of the batch entries, with the errors found while reading in
        // their own places.
        answers.reserve(exchange.batch.size());
        size_t held = 0;
        for (BatchCall& call : exchange.batch) {
            if (call.request) {
                // Each call may use what the earlier answers left: with a limit of 1000 bytes and
                // 700 held, 300 remain. Answers made while reading are counted but not bounded, so
                // held can pass the limit; the min then gives 0 instead of letting the unsigned
                // subtraction wrap to a huge allowance.
                BoundedAnswerSink sink(m_limits.maxBatchAnswerBytes - std::min(held, m_limits.maxBatchAnswerBytes));
                this->call(*exchange.module, *call.request, sink);
                answers.push_back(std::move(sink.text()));
            } else {
                answers.push_back(std::move(call.answer));
            }
            held += answers.back().size();
        }
        // Frees the parsed requests before the joined text is built, when the answers are about to
        // exist twice in memory.
        exchange.batch.clear();
        answer = Wire::Rpc::batchText(answers);
    } catch (const std::bad_alloc&) {
        // Running out of memory outside a single call, as while joining, gives up all the answers
        // for one error.
        answer = outOfMemory();
    }
    exchange.finish(httpOk, std::move(answer));
}

std::string CallRunner::outOfMemory()
{
    logLine(QStringLiteral("falha ao atender: memória insuficiente."));
    return Wire::Rpc::errorText("null", Wire::Rpc::ServerError, QStringLiteral("Memória insuficiente no servidor."));
}

std::string CallRunner::internalFailure(const std::exception& e)
{
    // The exception's own text goes to the log only; the client gets a fixed sentence.
    logLine(QStringLiteral("falha ao atender: %1").arg(QString::fromLocal8Bit(e.what())));
    return Wire::Rpc::errorText("null", Wire::Rpc::ServerError, QStringLiteral("Falha interna do servidor."));
}
