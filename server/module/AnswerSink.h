#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

/// Where a call writes its answer's text. The call appends to text() and calls rowWritten()
/// after each row; a sink that streams hands the text over in blocks as it fills, so that a
/// long list goes out while its rows are still being read and is never held whole. This
/// base keeps everything, for the short calls whose answer goes out in one piece.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;

    /// The text not handed over yet.
    std::string& text() { return m_text; }

    /// Between two rows: a streaming sink hands the text over once it fills a block. Throws
    /// AnswerCut when the answer can go no further (its client is gone).
    virtual void rowWritten() {}

    /// True once part of the answer has gone out: it can no longer be replaced by an error
    /// answer, and a failure can only cut it short.
    bool started() const { return m_started; }

    /// The call's client has gone (it hung up): the call stops as soon as it can, and its
    /// database statement, if one runs, is interrupted at once. From any thread, any number of
    /// times.
    void cancel()
    {
        const std::lock_guard<std::mutex> lock(m_interruptMutex);
        m_cancelled.store(true, std::memory_order_release);
        if (m_interrupt)
            m_interrupt();
    }
    bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    /// While it lives, a cancel interrupts the call's work through `interrupt` (run on the
    /// thread that cancels, so it must be safe there: sqlite3_interrupt, PQcancel). One that
    /// comes before it interrupts at once. Once it ends no cancel reaches the work, so what
    /// `interrupt` names may go.
    class Interruptible {
    public:
        Interruptible(AnswerSink& sink, std::function<void()> interrupt)
            : m_sink(sink)
        {
            const std::lock_guard<std::mutex> lock(sink.m_interruptMutex);
            sink.m_interrupt = std::move(interrupt);
            if (sink.cancelled())
                sink.m_interrupt();
        }
        ~Interruptible()
        {
            const std::lock_guard<std::mutex> lock(m_sink.m_interruptMutex);
            m_sink.m_interrupt = nullptr;
        }
        Interruptible(const Interruptible&) = delete;
        Interruptible& operator=(const Interruptible&) = delete;

    private:
        AnswerSink& m_sink;
    };

protected:
    std::string m_text;
    bool m_started = false;

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_interruptMutex;
    std::function<void()> m_interrupt;
};

/// The answer would pass what its sink may hold: one call of a batch, whose answers are held
/// together until the last is written. The call is answered with the message instead.
class AnswerTooLong : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Keeps everything, up to a bound that is checked between rows.
class BoundedAnswerSink : public AnswerSink {
public:
    explicit BoundedAnswerSink(size_t bound) : m_bound(bound) {}
    void rowWritten() override
    {
        if (m_text.size() > m_bound)
            throw AnswerTooLong("A resposta desta consulta não cabe num lote de chamadas; peça-a sozinha.");
    }

private:
    size_t m_bound;
};

/// The answer cannot go on: its client hung up or stopped reading, or the call failed after
/// part of the answer had gone out. The connection is closed without ending the answer, so
/// the client sees it cut short instead of a packet with rows missing.
class AnswerCut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
