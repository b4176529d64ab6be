#pragma once

#include "AnswerSink.h"
#include "wire/JsonRpc.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

/// A remote data module that the server hosts under /rdm/<name>.
class RemoteModule {
public:
    virtual ~RemoteModule() = default;

    /// The name in the path, "Pdx47200.rdmConsDelivery".
    virtual QString name() const = 0;
    virtual QStringList methods() const = 0;

    /// Runs one request and writes the answer's JSON text, a result or an error, into the
    /// sink, row by row. Throws only AnswerCut, when the answer had started to go out and
    /// cannot be finished. Called on any of the server's threads, several at once.
    virtual void call(const Wire::Rpc::Request& request, AnswerSink& answer) = 0;

    /// True when the call is short and waits on nothing but this process (a few rows from a
    /// database inside it): the server then runs it on the thread that received it, which
    /// also watches other connections, instead of handing it to a worker.
    virtual bool isShort(const Wire::Rpc::Request& request) const = 0;

    /// A call's whole answer, given once, on whichever thread has it.
    using Answered = std::function<void(std::string&& answer)>;

    /// True when the module answers the call later, on threads of its own (queue): it waits on
    /// the database alone, and no thread of the server need wait with it.
    virtual bool isQueued(const Wire::Rpc::Request& request) const
    {
        (void)request;
        return false;
    }
    /// Takes a call for which isQueued() is true; answered() may come before this returns.
    virtual void queue(const Wire::Rpc::Request& request, Answered answered)
    {
        AnswerSink sink;
        call(request, sink);
        answered(std::move(sink.text()));
    }
};
