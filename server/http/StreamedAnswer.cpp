#include "StreamedAnswer.h"

#include <algorithm>
#include <cstring>
#include <optional>

StreamedAnswer::StreamedAnswer(std::function<void()> started, std::function<void()> resume, std::chrono::milliseconds stallBound,
                               const std::atomic<bool>* stopping, StallBudget* budget)
    : m_onStart(std::move(started))
    , m_resume(std::move(resume))
    , m_stallBound(stallBound)
    , m_stopping(stopping)
    , m_budget(budget)
{
    // A block grows a little past its size by the row that fills it.
    m_text.reserve(blockBytes + blockBytes / 4);
}

StreamedAnswer::~StreamedAnswer()
{
    releaseHeld();
}

void StreamedAnswer::releaseHeld()
{
    if (m_budget && m_held > 0)
        m_budget->release(m_held);
    m_held = 0;
}

void StreamedAnswer::rowWritten()
{
    if (m_text.size() < blockBytes)
        return;
    const bool first = !m_started;
    std::unique_lock<std::mutex> lock(m_mutex);
    handOver(lock);
    lock.unlock();
    if (first) {
        m_started = true;
        m_onStart();
    }
}

void StreamedAnswer::waitForRoom(std::unique_lock<std::mutex>& lock)
{
    const auto deadline = std::chrono::steady_clock::now() + m_stallBound;
    const auto room = [this] { return m_abandoned || m_blocks.size() < waitingBlocks; };
    // In slices, so that a stop that has run out of time is seen within one: a client that
    // still reads gets its answer, one that has stopped reading is given up soon after.
    std::optional<std::chrono::steady_clock::time_point> stopSeen;
    while (!room()) {
        const auto now = std::chrono::steady_clock::now();
        if (m_stopping && m_stopping->load() && !stopSeen)
            stopSeen = now;
        if (stopSeen && now - *stopSeen >= stopGrace)
            throw AnswerCut("o servidor está encerrando e o cliente não lê a resposta");
        if (now >= deadline)
            throw AnswerCut("o cliente parou de ler a resposta");
        m_room.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)), room);
    }
}

void StreamedAnswer::handOver(std::unique_lock<std::mutex>& lock)
{
    size_t held = 0;
    if (!m_abandoned && m_blocks.size() >= waitingBlocks) {
        if (!m_budget) {
            waitForRoom(lock);
        } else if (m_budget->startWaiting()) {
            try {
                waitForRoom(lock);
            } catch (...) {
                m_budget->stopWaiting();
                throw;
            }
            m_budget->stopWaiting();
        } else if (m_budget->hold(m_text.size())) {
            // Every waiting place is taken: the block waits in memory and the worker goes on.
            held = m_text.size();
            m_held += held;
        } else {
            m_budget->countCut();
            throw AnswerCut("o cliente não lê a resposta, e a espera e a memória para respostas paradas estão tomadas por outras");
        }
    }
    if (m_abandoned)
        throw AnswerCut("o cliente desistiu da resposta");
    m_blocks.push_back(Block{std::move(m_text), held});
    if (!m_spare.empty()) {
        m_text = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_text = std::string();
        m_text.reserve(blockBytes + blockBytes / 4);
    }
    m_text.clear();
    if (m_paused) {
        m_paused = false;
        m_resume();
    }
}

void StreamedAnswer::finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_text.empty())
        handOver(lock);
    m_ended = true;
    if (m_paused) {
        m_paused = false;
        m_resume();
    }
}

void StreamedAnswer::fail()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
    if (m_paused) {
        m_paused = false;
        m_resume();
    }
}

long StreamedAnswer::read(char* buffer, size_t max, const std::function<void()>& pause)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed)
        return Failed;
    if (m_blocks.empty()) {
        if (m_ended)
            return Ended;
        m_paused = true;
        pause();
        return Paused;
    }
    Block& front = m_blocks.front();
    const size_t n = std::min(max, front.text.size() - m_readAt);
    std::memcpy(buffer, front.text.data() + m_readAt, n);
    m_readAt += n;
    if (m_readAt == front.text.size()) {
        m_readAt = 0;
        if (front.held > 0) {
            m_budget->release(front.held);
            m_held -= front.held;
        }
        if (m_spare.size() < waitingBlocks && front.held == 0)
            m_spare.push_back(std::move(front.text));
        m_blocks.pop_front();
        m_room.notify_one();
    }
    return long(n);
}

void StreamedAnswer::abandon()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_paused = false; // the connection is gone: nothing to resume
        // Nobody will send what waits: its memory goes back now, not when the worker lets go.
        m_blocks.clear();
        m_spare.clear();
        releaseHeld();
        m_room.notify_one();
    }
    // A statement still reading rows for it stops now, not at the next block it hands over.
    cancel();
}
