#include "PostgresPipelines.h"

#include "PostgresDatabase.h"
#include "PostgresPipelineConnection.h"

#include <utility>

PostgresPipelines::PostgresPipelines(DatabaseConnections& connections, int count)
    : m_connections(connections)
{
    for (int k = 0; k < std::max(1, count); ++k) {
        m_pipelines.push_back(std::make_unique<Pipeline>());
        Pipeline& pipeline = *m_pipelines.back();
        pipeline.thread = std::thread([this, &pipeline] { serve(pipeline); });
    }
}

PostgresPipelines::~PostgresPipelines()
{
    for (auto& pipeline : m_pipelines) {
        {
            const std::lock_guard<std::mutex> lock(pipeline->mutex);
            pipeline->stopping = true;
        }
        pipeline->wake.notify_one();
    }
    for (auto& pipeline : m_pipelines)
        pipeline->thread.join();
}

void PostgresPipelines::run(std::unique_ptr<QueuedStatement> statement)
{
    Pipeline& pipeline = *m_pipelines[m_next.fetch_add(1, std::memory_order_relaxed) % m_pipelines.size()];
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(pipeline.mutex);
        pipeline.queue.push_back(std::move(statement));
        // A pipeline that waits for the database takes the statement up with the results it
        // reads next, together with whatever else came meanwhile: waking it for each one would
        // cost what the pipeline saves.
        wake = std::exchange(pipeline.idle, false);
    }
    if (wake)
        pipeline.wake.notify_one();
}

PostgresPipelines::Queue PostgresPipelines::Pipeline::take()
{
    Queue taken;
    const std::lock_guard<std::mutex> lock(mutex);
    taken.swap(queue);
    return taken;
}

void PostgresPipelines::Pipeline::putBack(Queue statements)
{
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto it = statements.rbegin(); it != statements.rend(); ++it)
        queue.push_front(std::move(*it));
}

PostgresPipelines::Queue PostgresPipelines::Pipeline::awaitStatements()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (queue.empty() && !stopping) {
        idle = true;
        wake.wait(lock);
    }
    idle = false;
    Queue taken;
    taken.swap(queue);
    return taken;
}

void PostgresPipelines::failAll(Queue& statements, const DbFailure& failure)
{
    for (auto& statement : statements)
        statement->fail(failure);
    statements.clear();
}

void PostgresPipelines::serve(Pipeline& pipeline)
{
    for (;;) {
        Queue pending = pipeline.awaitStatements();
        if (pending.empty())
            return; // stopping, and nothing left
        try {
            DatabaseConnections::Lease lease(m_connections);
            PostgresPipelineConnection connection(static_cast<PostgresDatabase&>(lease.db()));
            PipelineRun run(connection, pipeline, lease.fresh(), std::move(pending));
            if (!run.drive())
                lease.setBroken();
        } catch (const DbFailure& failure) {
            // No connection to be had (every one busy, or the database away): what waits now
            // gets the failure, as a call that waited for a connection would.
            failAll(pending, failure);
            Queue rest = pipeline.take();
            failAll(rest, failure);
        }
    }
}
