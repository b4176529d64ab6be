#pragma once

#include "FrameworkExport.h"
#include "remote/ServerAddress.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <mutex>

/// The servers of a list that lately did not start answering in time (a frozen process, a
/// machine that takes connects and answers nothing): for a while every connection of the
/// process asks them last, so that each new screen does not wait on the same server again.
/// Thread-safe: the connections of every screen and worker share it.
class FW_API SlowServers {
public:
    using Clock = std::chrono::steady_clock;
    /// How long a server that failed so is asked last.
    static constexpr std::chrono::seconds AskedLastFor{60};

    /// The one of this process.
    static SlowServers& process();

    /// The server did not start answering in time; true when it was not already asked last.
    bool failed(const ServerAddress& server, Clock::time_point now = Clock::now());
    /// The server answered: it takes its place in the list again.
    void answered(const ServerAddress& server);
    /// The servers in the order to ask them: from the one at `first` on, round the list, with
    /// those that failed lately moved to the end, each group in its own order.
    QList<ServerAddress> inTurn(const QList<ServerAddress>& servers, qsizetype first, Clock::time_point now = Clock::now()) const;
    /// Forgets every server (tests).
    void clear();

private:
    mutable std::mutex m_mutex;
    QHash<QString, Clock::time_point> m_askedLastUntil; // by ServerAddress::shown()
};
