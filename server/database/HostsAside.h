#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

/// The database hosts of a URL's list that stopped answering (a frozen machine: its port takes
/// the connect and nothing comes back), left out of the next connects for a while so that a
/// call goes straight to the next host instead of waiting on that one again. Shared by the
/// threads of one pool.
class HostsAside {
public:
    using Clock = std::chrono::steady_clock;

    explicit HostsAside(Clock::duration period = std::chrono::seconds(30)) : m_period(period) {}

    /// endpoint: "host:port", as the connection names it.
    void setAside(const std::string& endpoint);
    /// The endpoints left out now.
    std::vector<std::string> current() const;
    bool isAside(const std::string& endpoint) const;

private:
    const Clock::duration m_period;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Clock::time_point> m_until;
};
