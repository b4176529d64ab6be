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

private:
    /// How long a stop may take (the calls in flight answer) before the server is killed.
    static constexpr int StopGraceMs = 10000;

    QString m_folder;
    int m_orders;
    QProcess m_server;
    int m_port = 0;
};
