/*
 * Moves rows between two threads through a bounded queue of byte blocks. The reading thread packs
 * values into the block it alone holds, and a full block is queued under the mutex; the writing
 * thread takes it, replays its rows through one reused row object and returns the block as a
 * spare. One condition variable serves both directions: room in the queue for the reader, work or
 * an end for the writer. finish() must follow the last row, because destruction alone drops what
 * is still queued.
 */
#include "RowPipeline.h"

#include <algorithm>
#include <cstring>

namespace {

// A batch holds whole rows, each value as a tag and then its bytes.
enum Tag : char { Null, Text, Number, NotANumber };

/// Rows this many, or this many bytes, make a batch: handing one over is rare against the
/// rows in it, and the first rows go out at once.
constexpr int batchRows = 256;
constexpr size_t batchBytes = 64 * 1024;
constexpr size_t waitingBatches = 4;

/// A row read back out of a batch.
class BatchRow : public DbRow {
public:
    // One Value is reused from row to row and a null leaves the old text and number in place, so
    // isNull() has to be asked first. The text points into the batch's block and is good only
    // during the write call.
    struct Value {
        Tag tag = Null;
        std::string_view text;
        double number = 0;
    };
    std::vector<Value> values;

    bool isNull(int column) const override { return values[size_t(column)].tag == Null; }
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
    // The quarter on top is slack: a batch is handed over only after the row that takes it to
    // 65536 bytes, so a last row of up to 16384 bytes more still fits without growing the block.
    m_batch.capacity = batchBytes + batchBytes / 4;
    m_batch.bytes.reset(new char[m_batch.capacity]);
    // Started last, when the first block exists: if that allocation throws, no thread is left
    // running.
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

char* RowPipeline::room(size_t size)
{
    // Growth at least doubles the block, and more when one value needs it: with 60000 of 81920
    // bytes used, a value of 200000 gives 260000, not 163840. Pointers from earlier calls are dead
    // after that, so each value is written before room is asked for again.
    if (m_batch.used + size > m_batch.capacity) {
        // A row longer than the room left (a long text): the block grows, kept for later batches.
        const size_t capacity = std::max(m_batch.capacity * 2, m_batch.used + size);
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), m_batch.bytes.get(), m_batch.used);
        m_batch.bytes = std::move(grown);
        m_batch.capacity = capacity;
    }
    char* at = m_batch.bytes.get() + m_batch.used;
    m_batch.used += size;
    return at;
}

void RowPipeline::row(const DbRow& row)
{
    const int columns = int(m_fields.size());
    for (int c = 0; c < columns; ++c) {
        if (row.isNull(c)) {
            *room(1) = Null;
            continue;
        }
        if (m_fields[c].type == TFieldType::Float) {
            double d = 0;
            const bool ok = row.number(c, &d);
            // The eight bytes are stored even when the conversion failed, so that the writing side
            // can step over them; the tag carries the failure, and number() returns false there
            // too.
            char* at = room(1 + sizeof d);
            *at = ok ? Number : NotANumber;
            std::memcpy(at + 1, &d, sizeof d);
            continue;
        }
        const std::string_view t = row.text(c);
        const auto length = std::uint32_t(t.size());
        char* at = room(1 + sizeof length + t.size());
        *at = Text;
        std::memcpy(at + 1, &length, sizeof length);
        std::memcpy(at + 1 + sizeof length, t.data(), t.size());
    }
    if (++m_batchRows >= batchRows || m_batch.used >= batchBytes) {
        hand();
        m_batchRows = 0;
    }
}

void RowPipeline::hand()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // This wait holds the reader back once four batches are queued. The failure belongs in the
    // condition because a writer that has ended would never make room again.
    m_changed.wait(lock, [this] { return m_stopped || m_failure || m_full.size() < waitingBatches; });
    if (m_failure)
        std::rethrow_exception(m_failure);
    m_full.push_back(std::move(m_batch));
    if (!m_spare.empty()) {
        m_batch = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_batch = Batch();
        m_batch.capacity = batchBytes + batchBytes / 4;
        m_batch.bytes.reset(new char[m_batch.capacity]);
    }
    m_batch.used = 0;
    lock.unlock();
    m_changed.notify_all();
}

void RowPipeline::finish()
{
    // The last batch is usually partly filled and has not reached either limit, so it goes out
    // here, before m_done tells the writer that nothing follows.
    if (m_batch.used > 0)
        hand();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void RowPipeline::writeLoop()
{
    BatchRow row;
    row.values.resize(size_t(m_fields.size()));
    for (;;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || m_done || !m_full.empty(); });
            // After m_done the loop still empties the queue, since only an empty one ends it;
            // m_stopped ends it at once, whatever is waiting.
            if (m_stopped || m_full.empty())
                return;
            batch = std::move(m_full.front());
            m_full.pop_front();
        }
        m_changed.notify_all();
        try {
            const char* p = batch.bytes.get();
            const char* end = p + batch.used;
            while (p < end) {
                for (BatchRow::Value& v : row.values) {
                    v.tag = Tag(*p++);
                    if (v.tag == Text) {
                        std::uint32_t length = 0;
                        // Copied rather than read through a cast pointer: values are packed end to
                        // end, so a length or a double may start at any address.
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
                m_failure = std::current_exception();
            }
            m_changed.notify_all();
            return;
        }
        // The block goes back with whatever size it grew to, and hand() resets its used count
        // before it is filled again.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.size() < waitingBatches)
            m_spare.push_back(std::move(batch));
    }
}
