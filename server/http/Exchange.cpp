/*
 * Hands an exchange on: the answer and counts are written before the release store that publishes
 * the phase.
 */
#include "Exchange.h"

void Exchange::finish(unsigned status, std::string&& body)
{
    this->status = status;
    answer = std::move(body);
    if (status == 200)
        m_answered += calls();
    m_phase.store(Phase::Done, std::memory_order_release);
}

void Exchange::startStreaming()
{
    m_answered += calls();
    m_phase.store(Phase::Streaming, std::memory_order_release);
}
