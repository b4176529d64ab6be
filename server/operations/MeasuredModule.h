#pragma once

#include "CallMetrics.h"
#include "RemoteModule.h"

/// A hosted module whose calls are counted and timed for /metrics; it answers as the module it
/// wraps does.
class MeasuredModule : public RemoteModule {
public:
    MeasuredModule(RemoteModule& module, CallMetrics& metrics) : m_module(module), m_metrics(metrics) {}

    QString name() const override { return m_module.name(); }
    QStringList methods() const override { return m_module.methods(); }
    bool isShort(const Wire::Rpc::Request& request) const override { return m_module.isShort(request); }
    void call(const Wire::Rpc::Request& request, AnswerSink& answer) override;
    bool isQueued(const Wire::Rpc::Request& request) const override { return m_module.isQueued(request); }
    void queue(const Wire::Rpc::Request& request, Answered answered) override;

    /// The JSON-RPC error code of an answer, 0 for a result.
    static int outcome(const std::string& answer, const std::string& idText);

private:
    RemoteModule& m_module;
    CallMetrics& m_metrics;
};
