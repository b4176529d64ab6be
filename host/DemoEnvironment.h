#pragma once

#include <QProcess>
#include <QString>

#include <functional>

/// The demo: databases in a folder of their own, a settings file pointing at them, and an
/// application server started as a child on a free loopback port, stopped with the host.
class DemoEnvironment {
public:
    /// `orders` below 0 makes the usual demo; any other number a demo of that many orders,
    /// kept in a server database of its own so that demos of different sizes never mix.
    explicit DemoEnvironment(const QString& folder, int orders = -1);
    ~DemoEnvironment();

    /// Creates what is missing and starts the server; an error text, or empty on success.
    QString start();
    QString settingsFile() const;
    int serverPort() const { return m_port; }

    static QString defaultFolder();

    /// Hears how the first start of a demo size goes while its data are made: a line when
    /// it begins, one every few seconds, one when the data are ready.
    std::function<void(const QString& line)> OnProgress;

    /// How far the making of a demo's data is, at the first start of its size.
    struct Creation {
        qint64 made = 0; // orders made so far
        qint64 total = 0;
        qint64 elapsedMs = 0; // since the server was started
        bool done = false; // the data are ready, or the start failed
    };
    /// Hears the same as the count of orders made: once as it begins (none made), at every
    /// hundredth of the orders, and once when it is over, however it ended.
    std::function<void(const Creation& step)> OnCreation;

    /// The server's process while it runs (tests hold it still with SIGSTOP).
    qint64 serverPid() const { return m_server.processId(); }

private:
    /// How long a stop may take (the calls in flight answer) before the server is killed.
    static constexpr int StopGraceMs = 10000;

    QString m_folder;
    int m_orders;
    QProcess m_server;
    int m_port = 0;
};
