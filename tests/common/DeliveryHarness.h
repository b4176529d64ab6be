#pragma once

#include "AppServerProcess.h"
#include "HostWindow.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QMainWindow;
class QMdiArea;
class ScriptedInteraction;
class TApplication;

/// One remote call as the screen made it.
struct RecordedCall {
    QString method;
    QStringList arguments;
    bool operator==(const RecordedCall& other) const { return method == other.method && arguments == other.arguments; }
};

/// A real application server on loopback with a demo database, a real local SQLite database,
/// the host's main window with an MDI area, the person's stand-in, and a record of every
/// remote call. One per test case; the server can be stopped and started again.
class DeliveryHarness {
public:
    /// A branch that the local database knows but that has no orders on the server.
    static constexpr const char* BranchWithoutOrders = "0099";

    DeliveryHarness();
    ~DeliveryHarness();

    /// Creates the databases and starts the server; false (with the reason in error()) on failure.
    bool start(int demoOrders = 120);
    void stopServer();
    bool startServer();
    const QString& error() const { return m_error; }
    int port() const { return m_port; }
    /// The server's process id while it runs (to pause it with SIGSTOP and resume it).
    qint64 serverPid() const { return m_server.pid(); }
    QString localDatabase() const;
    QString serverDatabase() const;

    QMainWindow* mainWindow() const { return m_host->window(); }
    QMdiArea* mdiArea() const { return m_host->mdiArea(); }
    ScriptedInteraction& person() const { return *m_person; }

    QList<RecordedCall> calls;
    QList<RecordedCall> takeCalls();

private:
    bool createLocalDatabase();

    QTemporaryDir m_dir;
    AppServerProcess m_server;
    int m_port = 0;
    int m_demoOrders = 0;
    QString m_error;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<ScriptedInteraction> m_person;
};
