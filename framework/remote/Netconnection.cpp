#include "remote/Netconnection.h"

#include "remote/HttpTransport.h"
#include "remote/ServerAddress.h"
#include "remote/SlowServers.h"

#include "Errors.h"
#include "wire/JsonRpc.h"
#include "wire/PacketCodec.h"
#include "Settings.h"
#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <new>

namespace {

using Failure = HttpTransport::Failure;

/// The cause of a transport failure in the users' words: one wording per cause, never the
/// HTTP library's English names.
QString describe(Failure failure)
{
    switch (failure) {
    case Failure::Refused: return TNetConnection::tr("conexão recusada ou servidor fora de alcance");
    case Failure::ConnectTimeout: return TNetConnection::tr("tempo de conexão esgotado");
    case Failure::FirstByteTimeout: return TNetConnection::tr("a resposta não começou a tempo");
    case Failure::Deadline:
    case Failure::Read: return TNetConnection::tr("a resposta não chegou a tempo ou a conexão caiu");
    case Failure::Send: return TNetConnection::tr("a chamada não pôde ser enviada");
    case Failure::Cancelled: return TNetConnection::tr("consulta cancelada");
    case Failure::HeadersTooLarge:
        return TNetConnection::tr("os cabeçalhos da resposta passam do limite de %1 linhas ou %2 bytes")
            .arg(HttpTransport::MaxHeaderLines)
            .arg(HttpTransport::MaxHeaderBytes);
    default: return TNetConnection::tr("falha de comunicação desconhecida");
    }
}

/// The token the server asks for beyond loopback, from the file the settings name; empty when
/// none is set. False with a message when the file is named but cannot be used: not a regular
/// file (a FIFO would hang the open), empty, or holding a control byte, which no header can
/// carry. A file that others may read is used, with a warning in `warning`.
bool readToken(std::string* token, QString* error, QString* warning)
{
    const QString path = TSettings::serverTokenFile();
    const QLatin1String key(TSettings::Key::ServerTokenFile);
    token->clear();
    if (path.isEmpty())
        return true;
    const auto notRegular = [&] {
        *error = QCoreApplication::translate("TNetConnection", "o arquivo do token do servidor de aplicação %1 (%2) não é um arquivo comum")
                     .arg(path, key);
        return false;
    };
    QFile file;
    QString why;
    bool othersMayRead = false;
    switch (Platform::openSecretFile(file, path, &why, &othersMayRead)) {
    case Platform::SecretFile::NotRegular: return notRegular();
    case Platform::SecretFile::Failed:
        *error = QCoreApplication::translate("TNetConnection", "o token do servidor de aplicação em %1 (%2) não pôde ser lido: %3")
                     .arg(path, key, why);
        return false;
    case Platform::SecretFile::Opened: break;
    }
    // The server refuses such a file for its own token; here it is used, but the operator hears of it.
    if (othersMayRead) {
        *warning = QCoreApplication::translate("TNetConnection",
                                               "o arquivo do token do servidor de aplicação %1 (%2) pode ser lido por outros usuários "
                                               "desta máquina; ele deve pertencer a este usuário e ser legível só por ele (chmod 600)")
                       .arg(path, key);
    }
    *token = file.readLine(4096).trimmed().toStdString();
    if (token->empty()) {
        *error = QCoreApplication::translate("TNetConnection", "o arquivo do token do servidor de aplicação %1 está vazio").arg(path);
        return false;
    }
    if (std::any_of(token->begin(), token->end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; })) {
        token->clear();
        *error = QCoreApplication::translate("TNetConnection",
                                             "o token em %1 (%2) tem um caractere de controle, que não pode seguir numa chamada")
                     .arg(path, key);
        return false;
    }
    return true;
}

/// A failure that says nothing about the other servers of the list: the connection did not
/// stand, or it fell before a byte of the answer arrived, so the call was not answered and
/// (the methods only read) may go to the next server.
bool neverConnected(const HttpTransport::Result& r)
{
    return !r.connected && (r.failure == Failure::Refused || r.failure == Failure::ConnectTimeout || r.failure == Failure::Send);
}

bool cutBeforeAnswer(const HttpTransport::Result& r)
{
    return r.connected && !r.answerStarted && (r.failure == Failure::Send || r.failure == Failure::Read);
}

} // namespace

/// The times of a call: its deadline over every server tried, and the bounds of each server's
/// connect and first byte.
struct TNetConnection::CallTimes {
    int deadlineMs;
    int connectMs;
    int firstByteMs;

    /// The bounds of the attempt on the next server, with `left` of the deadline and `serversLeft`
    /// servers still to try (that one included); false once the deadline has passed. A connect
    /// that is not answered gets at most its share of the time left, so that one silent machine
    /// cannot take the whole deadline from the others; so does the wait for the first byte while
    /// another server is left to take the call. The last one waits to the deadline.
    bool share(HttpTransport::Request* request, qint64 left, qsizetype serversLeft) const
    {
        if (left <= 0)
            return false;
        const qint64 each = std::max<qint64>(1, left / serversLeft);
        request->connectTimeoutMs = int(std::min<qint64>(connectMs, each));
        request->firstByteTimeoutMs = serversLeft > 1 ? int(std::min<qint64>(firstByteMs, each)) : 0;
        request->totalTimeoutMs = int(left);
        return true;
    }
};

struct TNetConnection::Transport {
    HttpTransport http;
    QList<ServerAddress> servers;
    std::string token;
};

/// One HTTP exchange as the connection makes it: under the call's deadline, with the answer
/// bounded and never compressed. A JSON-RPC answer is decoded while its body arrives, so the
/// body is never held whole; a malformed one is still read to its end (and counted against
/// the bound) so that the connection stays usable and the failures keep their precedence.
struct TNetConnection::Exchange {
    Exchange(qint64 bound, bool decode, const TFirstRows* firstRows)
        : bound(bound)
        , decode(decode)
        , firstRows(firstRows)
    {
    }

    HttpTransport::Result result;
    ServerAddress server; // the server that was asked last
    QStringList unreachable; // servers of the list tried before it, each with why
    std::unique_ptr<Wire::Rpc::ResponseStream> answer; // decoding a 200 answer to a call
    qint64 received = 0; // body bytes so far
    qint64 discarded = 0; // body bytes read without being decoded
    bool malformed = false; // the answer stream refused the body; the rest is only counted
    bool decodeOutOfMemory = false; // the decoded answer did not fit in memory
    bool tooLarge = false; // the answer passed the bound
    bool firstRowsShown = false;
    std::string encoding; // the answer came compressed, which was not asked for
    bool outOfMemory = false;
    qint64 tookMs = 0; // how long the last server's attempt took

    const qint64 bound; // the most an answer may hold (server/max-answer-bytes)
    const bool decode; // a call, whose 200 answer is JSON-RPC; else only a status is wanted
    const TFirstRows* const firstRows;

    bool answered() const { return result.failure == Failure::None; }
    /// Forgets what the last server sent before the next one is asked.
    void startOver(const ServerAddress& next);
    bool headersArrived(int status, qint64 length, const std::string& contentEncoding);
    bool bodyArrived(const char* data, size_t size);

private:
    void showFirstRows();
};

void TNetConnection::Exchange::startOver(const ServerAddress& next)
{
    server = next;
    received = 0;
    discarded = 0;
    tooLarge = false;
    malformed = false;
    encoding.clear();
    answer.reset();
}

bool TNetConnection::Exchange::headersArrived(int status, qint64 length, const std::string& contentEncoding)
{
    if (!contentEncoding.empty() && contentEncoding != "identity") {
        encoding = contentEncoding;
        return false;
    }
    // A length beyond the bound is refused before a byte of the body is waited for: the server
    // declares one only for a short answer and streams the long ones, so this is no answer of
    // ours, and its body may never come.
    if (length > bound) {
        tooLarge = true;
        return false;
    }
    if (decode && status == 200) {
        // An answer to a call is bounded by what its decoding holds, not by its bytes: the rows
        // of a large branch fit, a value that never ends does not.
        answer = std::make_unique<Wire::Rpc::ResponseStream>(size_t(std::max<qint64>(0, length)), size_t(bound));
        return true;
    }
    // Any other body is only read and thrown away; its bytes are what is bounded.
    return true;
}

bool TNetConnection::Exchange::bodyArrived(const char* data, size_t size)
{
    received += qint64(size);
    if (answer && !malformed) {
        try {
            malformed = !answer->feed(std::string_view(data, size));
        } catch (const std::bad_alloc&) {
            decodeOutOfMemory = true;
            malformed = true;
            answer.reset();
        }
        if (answer && answer->overBound()) {
            tooLarge = true;
            return false;
        }
        if (answer && !malformed)
            showFirstRows();
        return true;
    }
    // Not decoded, or malformed and read on so that the connection stays usable: the bytes read
    // this way count against the bound.
    discarded += qint64(size);
    if (discarded > bound) {
        tooLarge = true;
        return false;
    }
    return true;
}

void TNetConnection::Exchange::showFirstRows()
{
    if (!firstRows || firstRowsShown || answer->wholeRowsArriving() < std::max(1, firstRows->rows))
        return;
    firstRowsShown = true;
    // The look is a copy of the rows read so far: only taken where it fits beside them.
    if (answer->heldBytes() > size_t(bound) / 2)
        return;
    try {
        firstRows->show(answer->firstRows(firstRows->rows));
    } catch (...) {
        // Only a look at the rows: the call goes on whatever showing them did.
    }
}

TRemoteValue TServerObject::call(const QString& method, const QStringList& arguments, const QString& what,
                                 const TFirstRows* firstRows) const
{
    return m_connection->invoke(method, arguments, what, firstRows);
}

TNetConnection::TNetConnection(QObject* owner)
    : QObject(owner)
{
}

TNetConnection::~TNetConnection() = default;

/// One call as WhileWaiting sees it: its clock starts with it, and whoever watched its wait
/// hears that it is over, however it ends.
struct TNetConnection::CallWatch {
    explicit CallWatch(TNetConnection* c)
        : connection(c)
    {
        connection->m_callClock.start();
        connection->m_cancelled = false;
        connection->m_waitAsked = false;
    }
    ~CallWatch()
    {
        if (connection->m_waitAsked && connection->WaitOver)
            connection->WaitOver();
        connection->m_waitAsked = false;
    }
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;
    TNetConnection* connection;
};

void TNetConnection::Open()
{
    if (m_connected)
        return;
    bool opened = false;
    {
        const CallWatch watch(this);
        opened = connectWithSettings();
    }
    if (!opened && ThrowException)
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

QString TNetConnection::CurrentServer() const
{
    return m_remembered;
}

bool TNetConnection::connectNow()
{
    ++m_connectCount;
    m_connected = false;
    m_transport.reset();
    auto transport = std::make_unique<Transport>();
    const std::optional<QList<ServerAddress>> servers = ServerAddress::parseList(m_host, m_port, &m_lastError);
    if (!servers)
        return false;
    transport->servers = *servers;
    QString warning;
    if (!readToken(&transport->token, &m_lastError, &warning))
        return false;
    // Once a connection and file, on standard error, where the operator who set it up looks:
    // the user at the screen can do nothing about it, and the calls work.
    if (!warning.isEmpty() && m_warnedTokenFile != TSettings::serverTokenFile()) {
        m_warnedTokenFile = TSettings::serverTokenFile();
        qWarning().noquote() << tr("Aviso: %1.").arg(warning);
    }
    try {
        m_transport = std::move(transport);
    } catch (const std::bad_alloc&) {
        m_lastError = tr("memória insuficiente para conectar ao servidor de aplicação");
        return false;
    }

    // The server answers for the modules it hosts: an unknown one is a wrong setting, not an outage.
    const Exchange check = exchange("GET", {});
    if (const QString problem = exchangeProblem(check); !problem.isEmpty()) {
        m_lastError = problem;
        m_transport.reset();
        return false;
    }
    const QString at = check.server.shown();
    const int status = check.result.status;
    if (status == 404) {
        m_lastError = tr("o servidor de aplicação em %1 não oferece o módulo %2").arg(at, ServerName);
        return false;
    }
    if (status == 401) {
        m_lastError = accessRefused(check.server);
        return false;
    }
    if (status != 200) {
        m_lastError = tr("o servidor de aplicação em %1 recusou a conexão (HTTP %2)").arg(at).arg(status);
        return false;
    }
    m_connected = true;
    m_lastError.clear();
    return true;
}

QString TNetConnection::unreachable(const ServerAddress& server, const QString& cause) const
{
    // One wording for the server being out of reach, whether the connect or the answer failed.
    return tr("o servidor de aplicação em %1 não respondeu (%2)").arg(server.shown(), cause);
}

QString TNetConnection::accessRefused(const ServerAddress& server) const
{
    return tr("o servidor de aplicação em %1 recusou o acesso: token ausente ou inválido (veja %2)")
        .arg(server.shown(), QLatin1String(TSettings::Key::ServerTokenFile));
}

TNetConnection::Exchange TNetConnection::exchange(const char* method, const std::string& body, const TFirstRows* firstRows)
{
    Exchange x(TSettings::maxAnswerBytes(), !body.empty(), firstRows);
    const CallTimes times{std::max(1, TSettings::readTimeoutMs()), std::max(1, TSettings::connectTimeoutMs()),
                          std::max(1, TSettings::firstByteTimeoutMs())};
    QElapsedTimer clock;
    clock.start();
    try {
        HttpTransport::Request request;
        request.method = method;
        request.path = Wire::Rpc::modulePath(ServerName.toStdString());
        request.body = body;
        request.token = m_transport->token;
        if (WhileWaiting)
            request.goOn = [this] { return callGoesOn(); };
        const HttpTransport::HeadersDone headers = [&x](int status, qint64 length, const std::string& encoding) {
            return x.headersArrived(status, length, encoding);
        };
        const HttpTransport::BodyPiece piece = [&x](const char* data, size_t size) { return x.bodyArrived(data, size); };

        const QList<ServerAddress> servers = serversInTurn();
        bool retried = false;
        for (qsizetype k = 0; k < servers.size(); ++k) {
            if (!times.share(&request, times.deadlineMs - clock.elapsed(), servers.size() - k)) {
                x.result.failure = x.result.connected ? Failure::Deadline : Failure::ConnectTimeout;
                break;
            }
            x.startOver(servers[k]);
            const qint64 started = clock.elapsed();
            x.result = m_transport->http.exchange(servers[k], request, headers, piece);
            x.tookMs = clock.elapsed() - started;
            if (x.result.failure == Failure::Cancelled)
                break; // the user gave it up: no other server is asked
            if (!goesToNextServer(x, k + 1 < servers.size(), &retried))
                break;
        }
    } catch (const std::bad_alloc&) {
        x.outOfMemory = true;
        x.answer.reset();
    }
    return x;
}

QList<ServerAddress> TNetConnection::serversInTurn() const
{
    // From the server that answered last; the ones that lately did not start answering in
    // time, for any connection of the process, at the end.
    const QList<ServerAddress>& servers = m_transport->servers;
    qsizetype first = 0;
    for (qsizetype k = 0; k < servers.size(); ++k)
        if (servers[k].shown() == m_remembered)
            first = k;
    return SlowServers::process().inTurn(servers, first);
}

bool TNetConnection::goesToNextServer(Exchange& x, bool anotherLeft, bool* retried)
{
    if (x.answered()) {
        m_remembered = x.server.shown();
        SlowServers::process().answered(x.server);
        return false;
    }
    const Failure failure = x.result.failure;
    // Alone in its list, a server has no place to give up.
    if ((failure == Failure::ConnectTimeout || failure == Failure::FirstByteTimeout) && m_transport->servers.size() > 1)
        askLastForAWhile(x.server, x.tookMs);
    // Not answered, and the methods only read: the next server may take the call. A server
    // that did not start answering in time gives way as one that never connected does.
    if (neverConnected(x.result) || failure == Failure::FirstByteTimeout) {
        x.unreachable.append(tr("%1 (%2)").arg(x.server.shown(), describe(failure)));
        return true;
    }
    // Connected, and cut before a byte of the answer: the next server may take it, once.
    if (cutBeforeAnswer(x.result) && !*retried && anotherLeft) {
        *retried = true;
        x.unreachable.append(tr("%1 (%2)").arg(x.server.shown(), describe(failure)));
        return true;
    }
    return false;
}

void TNetConnection::askLastForAWhile(const ServerAddress& server, qint64 waitedMs)
{
    if (!SlowServers::process().failed(server))
        return;
    // Once a server and while, on standard error, for the operator: the calls went on to
    // the next server, and the person at the screen only waited a little longer.
    qWarning().noquote() << tr("Aviso: o servidor de aplicação em %1 não começou a responder em %2 ms; nos próximos %3 s as "
                               "chamadas deste programa vão primeiro aos outros servidores da lista.")
                                .arg(server.shown())
                                .arg(waitedMs)
                                .arg(SlowServers::AskedLastFor.count());
}

bool TNetConnection::callGoesOn()
{
    m_waitAsked = true;
    if (!m_cancelled && !WhileWaiting(m_callClock.isValid() ? m_callClock.elapsed() : 0))
        m_cancelled = true;
    return !m_cancelled;
}

QString TNetConnection::exchangeProblem(const Exchange& x) const
{
    if (x.outOfMemory || x.result.failure == Failure::OutOfMemory)
        return tr("memória insuficiente para receber a resposta do servidor de aplicação");
    if (x.tooLarge)
        return tr("a resposta do servidor de aplicação passa do limite de %1 bytes de dados recebidos (%2)")
            .arg(TSettings::maxAnswerBytes())
            .arg(QLatin1String(TSettings::Key::MaxAnswerBytes));
    if (!x.encoding.empty())
        return tr("o servidor de aplicação respondeu comprimido (%1), o que não foi pedido").arg(QString::fromStdString(x.encoding));
    if (x.result.failure == Failure::HeadersTooLarge)
        return tr("a resposta do servidor de aplicação em %1 foi recusada: %2").arg(x.server.shown(), describe(x.result.failure));
    if (!x.answered()) {
        // With a list, every server that was tried, each with why.
        if (x.unreachable.size() > 1 && !x.result.connected)
            return tr("nenhum dos servidores de aplicação respondeu: %1").arg(x.unreachable.join(QStringLiteral("; ")));
        return unreachable(x.server, describe(x.result.failure));
    }
    return {};
}

TRemoteValue TNetConnection::invoke(const QString& method, const QStringList& arguments, const QString& what,
                                    const TFirstRows* firstRows)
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
    const CallWatch watch(this);
    const auto cancelled = [this, &value] {
        // Given up half-way, the connection is in no state for the next call: it starts afresh.
        Close();
        m_lastError = tr("consulta cancelada");
        value.kind = TRemoteValue::Kind::Cancelled;
        value.message = tr("Consulta cancelada.");
        return value;
    };
    // A connection that did not open, or that broke, is tried again at every call.
    if (!m_connected && !connectWithSettings()) {
        if (m_cancelled)
            return cancelled();
        value.message = failed(m_lastError);
        return value;
    }
    const qint64 id = m_nextId++;
    try {
        Exchange x = exchange("POST", Wire::Rpc::requestText(id, method, arguments), firstRows);
        if (x.result.failure == Failure::Cancelled)
            return cancelled();
        if (const QString problem = exchangeProblem(x); !problem.isEmpty()) {
            // The socket is in an unknown state (cut, or an answer left half read): start afresh.
            Close();
            m_lastError = problem;
            value.message = failed(m_lastError);
            return value;
        }
        if (x.result.status == 401) {
            m_lastError = accessRefused(x.server);
            value.message = failed(m_lastError);
            return value;
        }
        if (x.result.status != 200) {
            m_lastError = tr("o servidor de aplicação respondeu com HTTP %1").arg(x.result.status);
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
            // A refused request is this program's fault, not the user's: the user reads that the
            // server refused the query. For refused arguments the server's own Portuguese text
            // follows, since only it says which value was refused (a damaged list, a bad day).
            // A failure inside the method (the database) is worded by the server for the user.
            const bool refusedRequest = response.errorCode <= -32600 && response.errorCode >= -32700;
            m_lastError = refusedRequest ? tr("o servidor de aplicação recusou a consulta (código %1)").arg(response.errorCode)
                                         : response.errorMessage;
            if (response.errorCode == Wire::Rpc::InvalidParams && !response.errorMessage.trimmed().isEmpty())
                m_lastError += QStringLiteral(". ") + response.errorMessage.trimmed();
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
