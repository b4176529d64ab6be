#pragma once

#include "DataPacket.h"
#include "ServerDatabase.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A long list's rows read on one thread and written on another: the thread that steps the
/// statement copies each row's values into a batch (a few hundred rows, some tens of
/// kilobytes) and goes on reading while a second thread writes the batches into the answer.
/// Reading and writing then take about as long as the slower of the two instead of their
/// sum. Rows are written in the order they were read; at most a few batches wait between the
/// two, so nothing grows with the list. A failure on either side stops both and is thrown
/// again on the reading thread, as if it had happened there.
class RowPipeline : public DbRowSink {
public:
    /// write runs on the writing thread for every row, in order.
    RowPipeline(const QVector<TPacketField>& fields, std::function<void(const DbRow&)> write);
    ~RowPipeline() override; // a pipeline left by an exception stops its thread

    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    /// Copies the row into the batch being filled; throws what the writing thread threw.
    void row(const DbRow& row) override;
    /// After the last row: waits until every row is written; throws what writing threw.
    void finish();

private:
    /// Rows as tagged values, in a block that is written through a pointer: no capacity check
    /// and no zero fill a value.
    struct Batch {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        size_t used = 0;
    };
    /// Room for `size` more bytes of the batch being filled.
    char* room(size_t size);
    void hand();
    void writeLoop();
    void stop();

    const QVector<TPacketField>& m_fields;
    std::function<void(const DbRow&)> m_write;
    Batch m_batch;
    int m_batchRows = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_full;
    std::vector<Batch> m_spare;
    bool m_done = false; // no more batches will come
    bool m_stopped = false; // give up: the reader failed, or the writer did
    std::exception_ptr m_failure;
    std::thread m_thread;
};
