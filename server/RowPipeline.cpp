/*
 * Moves the writing of rows to a second thread: row() copies each row into a batch of bytes,
 * hand() queues the full batches, and writeLoop() decodes them and calls the write function for
 * each row. The batch being filled belongs to the calling thread; the queue, the spare buffers and
 * the state flags are shared under one mutex, and one condition variable wakes both sides.
 * finish() must end the rows: it hands over the last partial batch and reports a failed write.
 * Destruction without it drops the batches still waiting.
 */
#include "RowPipeline.h"

#include <cstring>

namespace {

// A batch holds whole rows, each value as a tag and then its bytes.
enum Tag : char { Null, Text, Number, NotANumber };

/// Rows this many, or this many bytes, make a batch: handing one over is rare against the
/// rows in it, and the first rows go out at once.
constexpr int batchRows = 256;
constexpr size_t batchBytes = 64 * 1024;
// With this many waiting, row() blocks until the writer takes one, so a slow writer holds back the
// reading instead of filling memory.
constexpr size_t waitingBatches = 4;

/// A row read back out of a batch.
class BatchRow : public DbRow {
public:
    // The text points into the batch being decoded, so it is valid only during the write call.
    struct Value {
        Tag tag = Null;
        std::string_view text;
        double number = 0;
    };
    std::vector<Value> values;

    bool isNull(int column) const override { return values[size_t(column)].tag == Null; }
    // A Float column travels as its number alone, so its text is empty here; for other columns
    // number() returns false.
    std::string_view text(int column) const override { return values[size_t(column)].text; }
    bool number(int column, double* value) const override
    {
        *value = values[size_t(column)].number;
        return values[size_t(column)].tag == Number;
    }
};

} // namespace

RowPipeline::RowPipeline(const QVector<TPacketField>& fields, std::function<void(const DbRow&)> write)
    : m_fields(fields)
    , m_write(std::move(write))
{
    // 64 KB and a quarter: a batch is handed over after the row that reaches 64 KB, and the extra
    // 16 KB usually spares a reallocation.
    m_batch.reserve(batchBytes + batchBytes / 4);
    m_thread = std::thread([this] { writeLoop(); });
}

RowPipeline::~RowPipeline()
{
    stop();
}

void RowPipeline::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RowPipeline::row(const DbRow& row)
{
    const int columns = int(m_fields.size());
    for (int c = 0; c < columns; ++c) {
        if (row.isNull(c)) {
            m_batch.push_back(Null);
            continue;
        }
        if (m_fields[c].type == TFieldType::Float) {
            double d = 0;
            const bool ok = row.number(c, &d);
            m_batch.push_back(ok ? Number : NotANumber);
            // The bytes follow NotANumber as well, since writeLoop() skips the same length for
            // both tags.
            m_batch.append(reinterpret_cast<const char*>(&d), sizeof d);
            continue;
        }
        const std::string_view t = row.text(c);
        const auto length = std::uint32_t(t.size());
        m_batch.push_back(Text);
        // "abc" takes 1 + 4 + 3 = 8 bytes with its tag and length; a null takes 1.
        m_batch.append(reinterpret_cast<const char*>(&length), sizeof length);
        m_batch.append(t);
    }
    if (++m_batchRows >= batchRows || m_batch.size() >= batchBytes) {
        hand(std::move(m_batch));
        m_batchRows = 0;
    }
}

void RowPipeline::hand(std::string&& batch)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_failure || m_full.size() < waitingBatches; });
    if (m_failure)
        std::rethrow_exception(m_failure);
    // batch refers to m_batch itself, so m_batch gets a new buffer only after its content is in
    // the queue.
    m_full.push_back(std::move(batch));
    if (!m_spare.empty()) {
        m_batch = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_batch = std::string();
        m_batch.reserve(batchBytes + batchBytes / 4);
    }
    m_batch.clear();
    lock.unlock();
    m_changed.notify_all();
}

void RowPipeline::finish()
{
    if (!m_batch.empty())
        hand(std::move(m_batch));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
    // Read without the lock, since the writer thread has ended by now.
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void RowPipeline::writeLoop()
{
    BatchRow row;
    row.values.resize(size_t(m_fields.size()));
    for (;;) {
        std::string batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || m_done || !m_full.empty(); });
            // After finish() the queue is emptied before the loop ends; after stop() it ends at
            // once.
            if (m_stopped || m_full.empty())
                return;
            batch = std::move(m_full.front());
            m_full.pop_front();
        }
        m_changed.notify_all();
        try {
            const char* p = batch.data();
            const char* end = p + batch.size();
            while (p < end) {
                for (BatchRow::Value& v : row.values) {
                    v.tag = Tag(*p++);
                    if (v.tag == Text) {
                        std::uint32_t length = 0;
                        // Values follow each other at any offset, so they are copied out rather
                        // than read through a cast, unaligned pointer.
                        std::memcpy(&length, p, sizeof length);
                        p += sizeof length;
                        v.text = std::string_view(p, length);
                        p += length;
                    } else if (v.tag != Null) {
                        std::memcpy(&v.number, p, sizeof v.number);
                        p += sizeof v.number;
                    }
                }
                m_write(row);
            }
        } catch (...) {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                // Kept for the calling thread, which gets it rethrown from hand() or finish().
                m_failure = std::current_exception();
            }
            m_changed.notify_all();
            return;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The written buffer keeps its capacity for hand() to reuse; beyond the limit it is freed.
        if (m_spare.size() < waitingBatches)
            m_spare.push_back(std::move(batch));
    }
}
