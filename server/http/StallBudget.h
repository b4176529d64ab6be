#pragma once

#include <atomic>
#include <cstddef>

/// What the answers whose clients read slower than the server writes may hold, together: a
/// few of them may keep their worker waiting for the client (most of the workers stay free
/// for everyone else), the others keep the rest of their text in memory up to a bound while
/// their worker goes on; past both, an answer is cut. So a client that stops reading cannot
/// keep the other clients' lists waiting, however many such clients there are.
class StallBudget {
public:
    StallBudget(int waitingWorkers, size_t heldBytes) : m_maxWaiting(waitingWorkers), m_maxHeld(heldBytes) {}

    /// A worker may wait for its client; false when enough workers wait already.
    bool startWaiting()
    {
        int now = m_waiting.load();
        while (now < m_maxWaiting)
            if (m_waiting.compare_exchange_weak(now, now + 1))
                return true;
        return false;
    }
    void stopWaiting() { --m_waiting; }
    int waiting() const { return m_waiting.load(); }

    /// Takes bytes of the memory for stalled answers; false when they would pass the bound.
    bool hold(size_t bytes)
    {
        size_t now = m_held.load();
        while (now + bytes <= m_maxHeld)
            if (m_held.compare_exchange_weak(now, now + bytes))
                return true;
        return false;
    }
    void release(size_t bytes) { m_held -= bytes; }

    size_t heldBytes() const { return m_held.load(); }
    /// Answers cut because their client did not read and neither a wait nor memory was left.
    unsigned long long cut() const { return m_cut.load(); }
    void countCut() { ++m_cut; }

private:
    const int m_maxWaiting;
    const size_t m_maxHeld;
    std::atomic<int> m_waiting{0};
    std::atomic<size_t> m_held{0};
    std::atomic<unsigned long long> m_cut{0};
};
