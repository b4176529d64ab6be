#include "Netconnection.h"

#include "Errors.h"

#include <QCoreApplication>

struct TNetConnection::Transport {};

TRemoteValue TServerObject::call(const QString& method, const QStringList& arguments) const
{
    return m_connection->invoke(method, arguments);
}

TNetConnection::TNetConnection(QObject* owner)
    : QObject(owner)
{
}

TNetConnection::~TNetConnection() = default;

void TNetConnection::Open()
{
    if (m_connected)
        return;
    if (BeforeConnect)
        BeforeConnect(this);
    if (!connectNow() && ThrowException)
        throw EFrameworkError(m_lastError);
}

void TNetConnection::Close()
{
    m_connected = false;
    m_transport.reset();
}

bool TNetConnection::connectNow()
{
    ++m_connectCount;
    m_lastError = QCoreApplication::translate("TNetConnection", "Não foi possível conectar ao servidor de aplicação em %1:%2.")
                      .arg(m_host)
                      .arg(m_port);
    return false;
}

TRemoteValue TNetConnection::invoke(const QString&, const QStringList&)
{
    TRemoteValue value;
    if (!m_connected && !connectNow()) {
        value.kind = TRemoteValue::Kind::TransportError;
        value.message = m_lastError;
    }
    return value;
}
