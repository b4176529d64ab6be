#pragma once

#include "FrameworkExport.h"
#include "remote/RemoteValue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class TNetConnection;

/// The first rows of a list, handed over while the rest of the answer still arrives, so that
/// they can be shown at once: `show` runs once, when `rows` whole rows are in and more are to
/// come. A look only: the call's result is the whole answer, as without it.
struct TFirstRows {
    int rows = 0;
    std::function<void(TDataPacket firstRows)> show;
};

/// The late-bound object that stands for the remote data module on an open connection.
/// Cheap to take: callers take it anew for every call.
class FW_API TServerObject {
public:
    explicit TServerObject(TNetConnection* connection)
        : m_connection(connection)
    {
    }
    /// Calls a method of the remote data module by name with text arguments. `what` says, in the
    /// user's words, what the call fetches ("os itens do pedido"): a failure's message names it.
    TRemoteValue call(const QString& method, const QStringList& arguments, const QString& what = {},
                      const TFirstRows* firstRows = nullptr) const;

private:
    TNetConnection* m_connection;
};

struct ServerAddress;

/// Connection to the application server: JSON-RPC over HTTP/1.1 keep-alive to the host and
/// port that BeforeConnect sets, at the path of the remote data module named by ServerName.
///
/// The host may name several servers ("loja1:8047,loja2,[::1]:8047"; an entry without a port
/// takes Port()). Each exchange tries them in order, from the one that answered last, within
/// the call's one deadline: a server whose connect is refused or not answered gives way to the
/// next (each connect gets its share of the time left), so does one that has not started to
/// answer within server/first-byte-timeout-ms while another is left to try, and a call whose
/// connection fell before a byte of its answer arrived goes once to the next server, since the
/// methods only read. A server that did not start answering in time is asked last for a while
/// by every connection of the process (SlowServers).
class FW_API TNetConnection : public QObject {
    Q_OBJECT
public:
    explicit TNetConnection(QObject* owner = nullptr);
    ~TNetConnection() override;

    QString ServerName;
    /// With false, a failed Open is not raised; every later call tries the server again.
    bool ThrowException = true;
    std::function<void(QObject* sender)> BeforeConnect;
    /// Asked now and then while a call (or the connect it makes) waits on the server, with the
    /// milliseconds the call has taken so far; false gives the call up: the connection hangs
    /// up, so the server stops its work, and the call ends Cancelled. WaitOver follows every
    /// call that asked it, however the call ended.
    std::function<bool(qint64 waitedMs)> WhileWaiting;
    std::function<void()> WaitOver;

    void SetHost(const QString& host) { m_host = host; }
    const QString& Host() const { return m_host; }
    void SetPort(int port) { m_port = port; }
    int Port() const { return m_port; }

    void Open();
    void Close();
    bool Connected() const { return m_connected; }
    /// Why the last open or call failed, as a clause ("o servidor ... não respondeu (...)"); empty
    /// after a success.
    const QString& LastError() const { return m_lastError; }

    TServerObject AppServer() { return TServerObject(this); }

    /// How many times this connection has connected (tests and tools).
    int ConnectCount() const { return m_connectCount; }
    /// The server that answered last, as "host:port"; empty before any answer.
    QString CurrentServer() const;

    // Used by the server object.
    TRemoteValue invoke(const QString& method, const QStringList& arguments, const QString& what,
                        const TFirstRows* firstRows = nullptr);

private:
    struct Exchange;
    struct CallTimes;
    struct CallWatch;
    bool connectWithSettings();
    bool connectNow();
    Exchange exchange(const char* method, const std::string& body, const TFirstRows* firstRows = nullptr);
    /// The servers of the list in the order this call asks them.
    QList<ServerAddress> serversInTurn() const;
    /// After one server's attempt: true when the call goes on to the next server.
    bool goesToNextServer(Exchange& exchange, bool anotherLeft, bool* retried);
    void askLastForAWhile(const ServerAddress& server, qint64 waitedMs);
    /// Whether the call goes on, as WhileWaiting says; remembers a no for the call's result.
    bool callGoesOn();
    /// Why an exchange failed as HTTP (no answer, deadline, bound, encoding, memory), as a clause
    /// for the user's message; empty when it did not.
    QString exchangeProblem(const Exchange& exchange) const;
    QString unreachable(const ServerAddress& server, const QString& cause) const;
    QString accessRefused(const ServerAddress& server) const;

    struct Transport;
    std::unique_ptr<Transport> m_transport;
    QString m_host;
    int m_port = 0;
    bool m_connected = false;
    int m_connectCount = 0;
    int m_nextId = 1;
    QString m_remembered; // the server that answered last, kept across reconnects
    QString m_lastError;
    QString m_warnedTokenFile; // the token file last warned about, so each is named once
    QElapsedTimer m_callClock; // since the call in progress began, for WhileWaiting
    bool m_waitAsked = false; // WhileWaiting was asked during this call: WaitOver is owed
    bool m_cancelled = false; // WhileWaiting said no during this call
};
