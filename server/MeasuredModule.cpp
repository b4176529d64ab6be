#include "MeasuredModule.h"

#include <chrono>
#include <cstdlib>

std::string MeasuredModule::call(const Wire::Rpc::Request& request)
{
    const auto started = std::chrono::steady_clock::now();
    std::string answer = m_module.call(request);
    m_metrics.record(request.method, outcome(answer, request.idText), std::chrono::steady_clock::now() - started);
    return answer;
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
