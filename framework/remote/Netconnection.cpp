#include "remote/Netconnection.h"

#include "remote/CallDeadline.h"

#include "Errors.h"
#include "wire/JsonRpc.h"
#include "wire/PacketCodec.h"
#include "Settings.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QFile>

#include <new>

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

/// The token the server asks for beyond loopback, from the file the settings name; empty when
/// none is set. False with a message when the file is named but cannot be read.
bool readToken(std::string* token, QString* error)
{
    const QString path = TSettings::serverTokenFile();
    token->clear();
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QCoreApplication::translate("TNetConnection", "o token do servidor de aplicação em %1 (%2) não pôde ser lido: %3")
                     .arg(path, QLatin1String(TSettings::Key::ServerTokenFile), file.errorString());
        return false;
    }
    *token = file.readLine(4096).trimmed().toStdString();
    if (token->empty()) {
        *error = QCoreApplication::translate("TNetConnection", "o arquivo do token do servidor de aplicação %1 está vazio").arg(path);
        return false;
    }
    return true;
}

} // namespace

struct TNetConnection::Transport {
    std::unique_ptr<httplib::Client> client;
    CallDeadline deadline;
};

/// One HTTP exchange as the connection makes it: under the call's deadline, with the answer
/// bounded and never compressed. A JSON-RPC answer is decoded while its body arrives, so the
/// body is never held whole; a malformed one is still read to its end (and counted against
/// the bound) so that the connection stays usable and the failures keep their precedence.
struct TNetConnection::Exchange {
    httplib::Result result{nullptr, httplib::Error::Unknown};
    std::unique_ptr<Wire::Rpc::ResponseStream> answer; // decoding a 200 answer to a call
    qint64 received = 0; // body bytes so far
    qint64 discarded = 0; // body bytes read without being decoded
    bool malformed = false; // the answer stream refused the body; the rest is only counted
    bool decodeOutOfMemory = false; // the decoded answer did not fit in memory
    bool expired = false; // the whole call took longer than the deadline
    bool tooLarge = false; // the answer passed the bound
    std::string encoding; // the answer came compressed, which was not asked for
    bool outOfMemory = false;
};

TRemoteValue TServerObject::call(const QString& method, const QStringList& arguments, const QString& what) const
{
    return m_connection->invoke(method, arguments, what);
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
    if (!connectWithSettings() && ThrowException)
        throw EFrameworkError(tr("Não foi possível conectar ao servidor de aplicação: %1.").arg(m_lastError));
}

bool TNetConnection::connectWithSettings()
{
    // Every connect, the first one and each one a call makes again, takes host and port from
    // the before-connect step, so settings changed meanwhile are the ones used.
    if (BeforeConnect)
        BeforeConnect(this);
    return connectNow();
}

void TNetConnection::Close()
{
    m_connected = false;
    m_transport.reset();
}

bool TNetConnection::connectNow()
{
    ++m_connectCount;
    m_connected = false;
    std::string token;
    if (!readToken(&token, &m_lastError))
        return false;
    m_transport = std::make_unique<Transport>();
    m_transport->client = std::make_unique<httplib::Client>(m_host.toStdString(), m_port);
    httplib::Client& client = *m_transport->client;
    const int connectMs = std::max(1, TSettings::connectTimeoutMs());
    const int readMs = std::max(1, TSettings::readTimeoutMs());
    client.set_connection_timeout(connectMs / 1000, (connectMs % 1000) * 1000);
    client.set_read_timeout(readMs / 1000, (readMs % 1000) * 1000);
    client.set_write_timeout(readMs / 1000, (readMs % 1000) * 1000);
    client.set_keep_alive(true);
    // Small requests on a kept-alive connection would otherwise wait for delayed ACKs.
    client.set_tcp_nodelay(true);
    // Answers come as plain JSON: a compressed one could inflate far beyond the answer bound.
    client.set_decompress(false);
    if (!token.empty())
        client.set_bearer_token_auth(token);

    // The server answers for the modules it hosts: an unknown one is a wrong setting, not an outage.
    const Exchange check = exchange("GET", {});
    if (QString problem = exchangeProblem(check); !problem.isEmpty()) {
        if (!check.result)
            problem = unreachable(describe(check.expired ? httplib::Error::ConnectionTimeout : check.result.error()));
        m_lastError = problem;
        m_transport.reset();
        return false;
    }
    const int status = check.result->status;
    if (status == 404) {
        m_lastError = tr("o servidor de aplicação em %1:%2 não oferece o módulo %3").arg(m_host).arg(m_port).arg(ServerName);
        return false;
    }
    if (status == 401) {
        m_lastError = accessRefused();
        return false;
    }
    if (status != 200) {
        m_lastError = tr("o servidor de aplicação em %1:%2 recusou a conexão (HTTP %3)").arg(m_host).arg(m_port).arg(status);
        return false;
    }
    m_connected = true;
    m_lastError.clear();
    return true;
}

QString TNetConnection::accessRefused() const
{
    return tr("o servidor de aplicação em %1:%2 recusou o acesso: token ausente ou inválido (veja %3)")
        .arg(m_host)
        .arg(m_port)
        .arg(QLatin1String(TSettings::Key::ServerTokenFile));
}

TNetConnection::Exchange TNetConnection::exchange(const char* method, const std::string& body)
{
    Exchange x;
    httplib::Client* client = m_transport->client.get();
    const qint64 bound = TSettings::maxAnswerBytes();
    try {
        httplib::Request request;
        request.method = method;
        request.path = Wire::Rpc::modulePath(ServerName.toStdString());
        request.headers.emplace("Accept-Encoding", "identity");
        if (!body.empty()) {
            request.headers.emplace("Content-Type", "application/json");
            request.body = body;
        }
        const bool decode = !body.empty();
        request.response_handler = [&x, bound, decode](const httplib::Response& response) {
            const std::string encoding = response.get_header_value("Content-Encoding");
            if (!encoding.empty() && encoding != "identity") {
                x.encoding = encoding;
                return false;
            }
            const std::string length = response.get_header_value("Content-Length");
            const quint64 expected = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
            if (decode && response.status == 200) {
                // An answer to a call is bounded by what its decoding holds, not by its bytes:
                // the rows of a large branch fit, a value that never ends does not.
                x.answer = std::make_unique<Wire::Rpc::ResponseStream>(size_t(expected), size_t(bound));
                return true;
            }
            // Any other body is only read and thrown away; its bytes are what is bounded.
            if (expected > quint64(bound)) {
                x.tooLarge = true;
                return false;
            }
            return true;
        };
        request.content_receiver = [&x, bound](const char* data, size_t size, uint64_t, uint64_t) {
            x.received += qint64(size);
            if (x.answer && !x.malformed) {
                try {
                    x.malformed = !x.answer->feed(std::string_view(data, size));
                } catch (const std::bad_alloc&) {
                    x.decodeOutOfMemory = true;
                    x.malformed = true;
                    x.answer.reset();
                }
                if (x.answer && x.answer->overBound()) {
                    x.tooLarge = true;
                    return false;
                }
                return true;
            }
            // Not decoded, or malformed and read on so that the connection stays usable: the
            // bytes read this way count against the bound.
            x.discarded += qint64(size);
            if (x.discarded > bound) {
                x.tooLarge = true;
                return false;
            }
            return true;
        };
        CallDeadline::Scope deadline(m_transport->deadline, std::max(1, TSettings::readTimeoutMs()), [client]() { client->stop(); });
        x.result = client->send(request);
        x.expired = deadline.expired();
    } catch (const std::bad_alloc&) {
        x.outOfMemory = true;
        x.answer.reset();
    }
    return x;
}

QString TNetConnection::unreachable(const QString& cause) const
{
    // One wording for the server being out of reach, whether the connect or the answer failed.
    return tr("o servidor de aplicação em %1:%2 não respondeu (%3)").arg(m_host).arg(m_port).arg(cause);
}

QString TNetConnection::exchangeProblem(const Exchange& x) const
{
    if (x.outOfMemory)
        return tr("memória insuficiente para receber a resposta do servidor de aplicação");
    if (x.tooLarge)
        return tr("a resposta do servidor de aplicação passa do limite de %1 bytes de dados recebidos (%2)")
            .arg(TSettings::maxAnswerBytes())
            .arg(QLatin1String(TSettings::Key::MaxAnswerBytes));
    if (!x.encoding.empty())
        return tr("o servidor de aplicação respondeu comprimido (%1), o que não foi pedido").arg(QString::fromStdString(x.encoding));
    if (x.expired) // the same words as a read that timed out: to the user it is the same
        return unreachable(describe(httplib::Error::Read));
    if (!x.result)
        return unreachable(describe(x.result.error()));
    return {};
}

TRemoteValue TNetConnection::invoke(const QString& method, const QStringList& arguments, const QString& what)
{
    // The user reads what could not be fetched, in their words, and why; never a method's name.
    const QString fetched = what.isEmpty() ? tr("os dados pedidos") : what;
    const auto failed = [&fetched](QString why) {
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        return tr("Não foi possível buscar %1: %2.").arg(fetched, why);
    };
    TRemoteValue value;
    value.kind = TRemoteValue::Kind::TransportError;
    // A connection that did not open, or that broke, is tried again at every call.
    if (!m_connected && !connectWithSettings()) {
        value.message = failed(m_lastError);
        return value;
    }
    const qint64 id = m_nextId++;
    try {
        Exchange x = exchange("POST", Wire::Rpc::requestText(id, method, arguments));
        if (const QString problem = exchangeProblem(x); !problem.isEmpty()) {
            // The socket is in an unknown state (cut, or an answer left half read): start afresh.
            Close();
            m_lastError = problem;
            value.message = failed(m_lastError);
            return value;
        }
        if (x.result->status == 401) {
            m_lastError = accessRefused();
            value.message = failed(m_lastError);
            return value;
        }
        if (x.result->status != 200) {
            m_lastError = tr("o servidor de aplicação respondeu com HTTP %1").arg(x.result->status);
            value.message = failed(m_lastError);
            return value;
        }
        if (x.decodeOutOfMemory || !x.answer)
            throw std::bad_alloc();
        Wire::Rpc::Response response = x.answer->finish();
        x.answer.reset();
        if (response.idText != std::to_string(id))
            throw Wire::WireError(tr("ela não corresponde à chamada feita"));
        if (!response.ok) {
            value.kind = TRemoteValue::Kind::ServerError;
            value.code = response.errorCode;
            // A refused request is this program's fault, not the user's, and the server words it
            // for programs (argument names): the user reads that the server refused the query.
            // A failure inside the method (the database) is worded by the server for the user.
            const bool refusedRequest = response.errorCode <= -32600 && response.errorCode >= -32700;
            m_lastError = refusedRequest ? tr("o servidor de aplicação recusou a consulta (código %1)").arg(response.errorCode)
                                         : response.errorMessage;
            value.message = failed(m_lastError);
            return value;
        }
        value.kind = TRemoteValue::Kind::Packet;
        value.packet = std::move(response.packet);
        m_lastError.clear();
    } catch (const Wire::WireError& error) {
        value.kind = TRemoteValue::Kind::MalformedPacket;
        m_lastError = tr("a resposta do servidor de aplicação é inválida (%1)").arg(error.message());
        value.message = failed(m_lastError);
    } catch (const std::bad_alloc&) {
        value = TRemoteValue{};
        value.kind = TRemoteValue::Kind::TransportError;
        m_lastError = tr("memória insuficiente para ler a resposta do servidor de aplicação");
        value.message = failed(m_lastError);
    }
    return value;
}
