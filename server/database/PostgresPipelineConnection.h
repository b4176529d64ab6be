/*
 * Adapts a leased PostgresDatabase to the PipelineConnection interface that a PipelineRun drives;
 * PostgresPipelines::serve builds a new one for each lease, on the pipeline's own thread.
 */
#pragma once

#include "PipelineConnection.h"

#include <memory>

class PostgresDatabase;
struct pg_result;

/// A pipeline's connection on libpq: a PostgresDatabase leased from the pool, driven in
/// pipeline mode.
class PostgresPipelineConnection : public PipelineConnection {
public:
    explicit PostgresPipelineConnection(PostgresDatabase& db);
    ~PostgresPipelineConnection() override;

    bool isPrepared(const std::string& sql) const override;
    void prepare(const std::string& sql, int parameters) override;
    void enterPipeline() override;
    void leavePipeline() override;
    bool send(const std::string& sql, const std::vector<std::string>& values) override;
    bool endGroup() override;
    int flush() override;
    Readiness wait(bool writing, int ms) override;
    bool consumeInput() override;
    bool resultReady() override;
    PipelineResult nextResult() override;
    bool isOk() const override;
    DbFailure failure() const override;
    int statementBoundMs() const override;
    void markStoppedAnswering() override;

private:
    // libpq allocates its results itself, so they must be released with PQclear, not delete.
    struct ResultDeleter {
        void operator()(pg_result* r) const;
    };

    // Not owned: serve() declares the lease first, so this object is destroyed while the database
    // is still leased.
    PostgresDatabase& m_db;
    bool m_inPipeline = false;
    std::unique_ptr<pg_result, ResultDeleter> m_result; // the last one read, held for its rows
    // Declared after m_result, so the rows are destroyed before the result held for them.
    std::unique_ptr<DbRows> m_rows;
    std::vector<const char*> m_values;
    std::vector<int> m_lengths;
};
