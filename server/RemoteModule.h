#pragma once

#include "JsonRpc.h"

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
};
