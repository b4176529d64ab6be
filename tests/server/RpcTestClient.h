#pragma once

#include "wire/JsonRpc.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

/// A blocking HTTP client for the server tests, over one keep-alive connection.
class RpcTestClient {
public:
    static constexpr const char* modulePath = "/rdm/Pdx47200.rdmConsDelivery";

    struct Reply {
        int status = 0; // 0: no answer at all
        QByteArray body;
    };

    explicit RpcTestClient(int port);
    ~RpcTestClient();

    Reply post(const QByteArray& body, const char* path = modulePath);
    Reply get(const char* path = modulePath);

    /// Calls a method and reads the answer through the codec; a malformed answer throws
    /// Wire::WireError, an HTTP status other than 200 throws std::runtime_error.
    Wire::Rpc::Response call(const QString& method, const QStringList& params);
    /// The same call, the answer's raw text.
    QByteArray callText(const QString& method, const QStringList& params);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    qint64 m_nextId = 1;
};
