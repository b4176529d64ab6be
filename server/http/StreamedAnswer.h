#pragma once

#include "AnswerSink.h"
#include "StallBudget.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/// An answer that goes out while the call still writes it: the worker running the call
/// appends rows and hands the text over in blocks; the connection's HTTP thread sends them as
/// the socket takes them. At most a few blocks wait between the two, so the server holds a
/// few hundred kilobytes of a list however long it is, and the client decodes the first rows
/// while the database reads the next ones.
///
/// Until the first block is full nothing has gone out: a short answer, or a call that fails
/// early, is answered whole as before (an error answer replaces it, a retry starts afresh).
class StreamedAnswer : public AnswerSink {
public:
    /// How much text makes a block: large enough that handing one over is rare against the
    /// rows in it, small enough that the first rows leave at once.
    static constexpr size_t blockBytes = 64 * 1024;
    /// Blocks that may wait for the socket besides the one being written; a worker whose
    /// client reads slower than the database waits for room.
    static constexpr size_t waitingBlocks = 4;
    /// Once the server's stop has run out of time, how long a worker still waits for a client
    /// that takes no block before it gives it up.
    static constexpr std::chrono::seconds stopGrace{2};

    /// started: run on the worker when the first block is ready, to have the connection send
    /// the answer's headers. resume: wakes the connection after pause (see read).
    /// stallBound: how long the worker waits for room before it gives the client up;
    /// stopping, when given and set (the server's stop has run out of time), shortens that
    /// wait to stopGrace. budget, when given, is shared by the server's answers: a worker
    /// whose client leaves no room waits only while the budget has a waiting place, else it
    /// keeps the block in the budget's memory and goes on, else the answer is cut. Without
    /// one the worker always waits.
    StreamedAnswer(std::function<void()> started, std::function<void()> resume, std::chrono::milliseconds stallBound,
                   const std::atomic<bool>* stopping = nullptr, StallBudget* budget = nullptr);
    ~StreamedAnswer() override; // gives back what it held of the budget

    // --- the worker's side ---
    void rowWritten() override;
    /// The call is over: what is left goes out and the answer ends.
    void finish();
    /// The call failed after the answer had started: the connection is cut.
    void fail();

    // --- the connection's side ---
    /// What read() gave.
    enum : long { Paused = 0, Ended = -1, Failed = -2 };
    /// Copies up to max bytes of the answer into buffer and returns how many. With nothing
    /// ready yet it calls pause (which must stop the connection until resume is called) while
    /// it holds the lock that handing a block over takes, and returns Paused; at the end it
    /// returns Ended, after a failure Failed.
    long read(char* buffer, size_t max, const std::function<void()>& pause);
    /// The connection is done with the answer (sent, or its client gone): the worker stops.
    void abandon();

private:
    void handOver(std::unique_lock<std::mutex>& lock);
    /// Waits for room as long as the stall bound allows; throws AnswerCut when it runs out.
    void waitForRoom(std::unique_lock<std::mutex>& lock);
    void releaseHeld();

    std::function<void()> m_onStart;
    std::function<void()> m_resume;
    std::chrono::milliseconds m_stallBound;
    const std::atomic<bool>* m_stopping;

    std::mutex m_mutex;
    std::condition_variable m_room;
    StallBudget* m_budget;
    /// Blocks waiting for the socket; held: the ones beyond waitingBlocks, whose bytes the
    /// budget lends.
    struct Block {
        std::string text;
        size_t held = 0;
    };
    std::deque<Block> m_blocks;
    size_t m_held = 0; // bytes of m_blocks that the budget lends
    size_t m_readAt = 0; // bytes of the front block already sent
    std::vector<std::string> m_spare; // sent blocks, kept for the next ones: no fresh pages
    bool m_paused = false;
    bool m_ended = false;
    bool m_failed = false;
    bool m_abandoned = false;
};
