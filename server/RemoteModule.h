#pragma once

#include "wire/JsonRpc.h"

#include <QString>
#include <QStringList>

#include <string>

/// A remote data module that the server hosts under /rdm/<name>.
class RemoteModule {
public:
    virtual ~RemoteModule() = default;

    /// The name in the path, "Pdx47200.rdmConsDelivery".
    virtual QString name() const = 0;
    virtual QStringList methods() const = 0;

    /// Runs one request and gives the answer's JSON text, a result or an error; never throws.
    /// Called on any of the server's threads, several at once.
    virtual std::string call(const Wire::Rpc::Request& request) = 0;

    /// True when the call is short and waits on nothing but this process (a few rows from a
    /// database inside it): the server then runs it on the thread that received it, which
    /// also watches other connections, instead of handing it to a worker.
    virtual bool isShort(const Wire::Rpc::Request& request) const = 0;
};
