/*
 * Calls methods of the application server as JSON-RPC over HTTP, on one kept-alive client. Open
 * checks that the server offers the module; invoke posts a request, matches the reply to it and
 * returns a TRemoteValue whose kind tells how the call went. Failures in invoke come back as
 * values, with the text also in m_lastError, and only Open turns a failed connection into an
 * exception.
 */
#include "Netconnection.h"

#include "Errors.h"
#include "JsonRpc.h"
#include "PacketCodec.h"
#include "Settings.h"

#include <httplib.h>

#include <QCoreApplication>

namespace {


/// The cause of a transport failure in the users' words: one wording per cause, never the
/// HTTP library's English names.
QString describe(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection: return TNetConnection::tr("conexão recusada ou servidor fora de alcance");
    case httplib::Error::ConnectionTimeout: return TNetConnection::tr("tempo de conexão esgotado");
    case httplib::Error::Read: return TNetConnection::tr("a resposta não chegou a tempo ou a conexão caiu");
    case httplib::Error::Write: return TNetConnection::tr("a chamada não pôde ser enviada");
    case httplib::Error::BindIPAddress: return TNetConnection::tr("endereço local indisponível");
    case httplib::Error::Canceled: return TNetConnection::tr("chamada cancelada");
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification: return TNetConnection::tr("falha na conexão segura");
    case httplib::Error::Compression: return TNetConnection::tr("resposta compactada inválida");
    case httplib::Error::ExceedRedirectCount: return TNetConnection::tr("redirecionamentos em excesso");
    default: return TNetConnection::tr("falha de comunicação desconhecida");
    }
}

} // namespace

// Defined here so that the HTTP library's types stay in this source file.
struct TNetConnection::Transport {
    std::unique_ptr<httplib::Client> client;
};

TRemoteValue TServerObject::call(const QString& method, const QStringList& arguments) const
{
    return m_connection->invoke(method, arguments);
}

TNetConnection::TNetConnection(QObject* owner)
    : QObject(owner)
{
    // Packets carry local times: read the zone once, not once per decoded value.
    static const bool pinned = (Wire::pinLocalTimeZone(), true);
    Q_UNUSED(pinned);
}

// Defaulted here, where Transport is a complete type, as its owning pointer needs in order to
// delete it.
TNetConnection::~TNetConnection() = default;

// Does nothing when already connected. With ThrowException off, a failure leaves only its text in
// m_lastError, and the next invoke tries again.
void TNetConnection::Open()
{
    if (m_connected)
        return;
    if (BeforeConnect)
        BeforeConnect(this);
    if (!connectNow() && ThrowException)
        throw EFrameworkError(m_lastError);
}

// Drops the client and its socket. This is not final: a later invoke connects again.
void TNetConnection::Close()
{
    m_connected = false;
    m_transport.reset();
}

// Builds a new client each time, so a changed host, port or timeout takes effect on the next
// connection. m_connected stays false until the server has answered 200 for the module.
bool TNetConnection::connectNow()
{
    ++m_connectCount;
    m_connected = false;
    m_transport = std::make_unique<Transport>();
    m_transport->client = std::make_unique<httplib::Client>(m_host.toStdString(), m_port);
    httplib::Client& client = *m_transport->client;
    // A timeout of zero or less becomes 1 ms.
    const int connectMs = std::max(1, TSettings::connectTimeoutMs());
    const int readMs = std::max(1, TSettings::readTimeoutMs());
    // The client wants seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    client.set_connection_timeout(connectMs / 1000, (connectMs % 1000) * 1000);
    client.set_read_timeout(readMs / 1000, (readMs % 1000) * 1000);
    client.set_write_timeout(readMs / 1000, (readMs % 1000) * 1000);
    client.set_keep_alive(true);
    // Small requests on a kept-alive connection would otherwise wait for delayed ACKs.
    client.set_tcp_nodelay(true);

    // The server answers for the modules it hosts: an unknown one is a wrong setting, not an outage.
    const std::string path = "/rdm/" + ServerName.toStdString();
    const httplib::Result result = client.Get(path);
    // No result means no HTTP answer arrived at all; the status checks below need one.
    if (!result) {
        m_lastError = tr("Não foi possível conectar ao servidor de aplicação em %1:%2 (%3).")
                          .arg(m_host)
                          .arg(m_port)
                          .arg(describe(result.error()));
        return false;
    }
    if (result->status == 404) {
        m_lastError = tr("O servidor de aplicação em %1:%2 não oferece o módulo %3.").arg(m_host).arg(m_port).arg(ServerName);
        return false;
    }
    if (result->status != 200) {
        m_lastError = tr("O servidor de aplicação em %1:%2 recusou a conexão (HTTP %3).").arg(m_host).arg(m_port).arg(result->status);
        return false;
    }
    m_connected = true;
    m_lastError.clear();
    return true;
}

TRemoteValue TNetConnection::invoke(const QString& method, const QStringList& arguments)
{
    TRemoteValue value;
    // Set first, so that each early return below already carries this kind unless it sets another.
    value.kind = TRemoteValue::Kind::TransportError;
    // A connection that did not open, or that broke, is tried again at every call.
    if (!m_connected && !connectNow()) {
        value.message = m_lastError;
        return value;
    }
    // Each request that is sent takes a new id, which the reply must repeat.
    const qint64 id = m_nextId++;
    const std::string body = Wire::Rpc::requestText(id, method, arguments);
    const std::string path = "/rdm/" + ServerName.toStdString();
    const httplib::Result result = m_transport->client->Post(path, body, "application/json");
    if (!result) {
        // Makes the next call connect afresh. This call is not sent again: after a read timeout it
        // is unknown whether the server has already carried it out.
        m_connected = false;
        m_lastError = tr("O servidor de aplicação em %1:%2 não respondeu a %3 (%4).")
                          .arg(m_host)
                          .arg(m_port)
                          .arg(method, describe(result.error()));
        value.message = m_lastError;
        return value;
    }
    // The server did answer, so the connection is kept, but the kind remains TransportError.
    if (result->status != 200) {
        m_lastError = tr("O servidor de aplicação respondeu a %1 com HTTP %2.").arg(method).arg(result->status);
        value.message = m_lastError;
        return value;
    }
    try {
        Wire::Rpc::Response response = Wire::Rpc::parseResponse(result->body);
        // The ids are compared as text, so request 7 needs a reply with 7. A mismatch is thrown to
        // the catch below and ends as MalformedPacket, like a reply that cannot be parsed.
        if (response.idText != std::to_string(id))
            throw Wire::WireError(tr("A resposta do servidor de aplicação não corresponde à chamada %1.").arg(method));
        // The exchange worked but the server reports an error; its code and message are passed on
        // unchanged.
        if (!response.ok) {
            value.kind = TRemoteValue::Kind::ServerError;
            value.code = response.errorCode;
            value.message = response.errorMessage;
            m_lastError = value.message;
            return value;
        }
        value.kind = TRemoteValue::Kind::Packet;
        value.packet = std::move(response.packet);
        m_lastError.clear();
    } catch (const Wire::WireError& error) {
        value.kind = TRemoteValue::Kind::MalformedPacket;
        value.message = tr("Resposta inválida do servidor de aplicação para %1: %2").arg(method, error.message());
        m_lastError = value.message;
    }
    return value;
}
