#pragma once

#include <stdexcept>
#include <string>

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

protected:
    std::string m_text;
    bool m_started = false;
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
