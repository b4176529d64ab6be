#include "MeasuredModule.h"

#include <chrono>
#include <cstdlib>

void MeasuredModule::call(const Wire::Rpc::Request& request, AnswerSink& answer)
{
    const auto started = std::chrono::steady_clock::now();
    try {
        m_module.call(request, answer);
    } catch (const AnswerCut&) {
        m_metrics.record(request.method, Wire::Rpc::ServerError, std::chrono::steady_clock::now() - started);
        throw;
    }
    // An error answer is always whole; an answer that has started going out is a result.
    m_metrics.record(request.method, answer.started() ? 0 : outcome(answer.text(), request.idText),
                     std::chrono::steady_clock::now() - started);
}

void MeasuredModule::queue(const Wire::Rpc::Request& request, Answered answered)
{
    const auto started = std::chrono::steady_clock::now();
    m_module.queue(request, [this, started, method = request.method, idText = request.idText, answered = std::move(answered)](std::string&& answer) {
        m_metrics.record(method, outcome(answer, idText), std::chrono::steady_clock::now() - started);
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
