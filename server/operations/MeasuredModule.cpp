#include "MeasuredModule.h"

#include "CallContext.h"

#include <chrono>
#include <cstdlib>

namespace {

/// Counts the call, and tells its request's access-log line the error code.
void record(CallMetrics& metrics, const QString& method, int code, std::chrono::steady_clock::time_point started, const char* kind)
{
    metrics.record(method, code, std::chrono::steady_clock::now() - started, kind);
    if (CallContext* context = CallContext::current())
        context->noteCode(code);
}

} // namespace

void MeasuredModule::call(const Wire::Rpc::Request& request, AnswerSink& answer)
{
    const auto started = std::chrono::steady_clock::now();
    CallContext::takeFailure(); // what an earlier call of the thread left
    try {
        m_module.call(request, answer);
    } catch (const AnswerCut&) {
        const char* kind = CallContext::takeFailure();
        record(m_metrics, request.method, Wire::Rpc::ServerError, started, kind ? kind : "answer_cut");
        throw;
    }
    // An error answer is always whole; an answer that has started going out is a result.
    const int code = answer.started() ? 0 : outcome(answer.text(), request.idText);
    const char* kind = CallContext::takeFailure();
    record(m_metrics, request.method, code, started, code != 0 ? kind : nullptr);
}

void MeasuredModule::queue(const Wire::Rpc::Request& request, Answered answered)
{
    const auto started = std::chrono::steady_clock::now();
    CallContext::takeFailure();
    // Answered on the thread that has the answer, with the call's context in force there.
    m_module.queue(request, [this, started, method = request.method, idText = request.idText, answered = std::move(answered)](std::string&& answer) {
        const int code = outcome(answer, idText);
        const char* kind = CallContext::takeFailure();
        record(m_metrics, method, code, started, code != 0 ? kind : nullptr);
        answered(std::move(answer));
    });
}

int MeasuredModule::outcome(const std::string& answer, const std::string& idText)
{
    // Answers are written by one writer, so their start is known to the byte:
    //   {"jsonrpc":"2.0","id":ID,"error":{"code":N,...
    const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":" + idText + ",\"error\":{\"code\":";
    if (answer.compare(0, head.size(), head) != 0)
        return 0;
    return int(std::strtol(answer.c_str() + head.size(), nullptr, 10));
}
