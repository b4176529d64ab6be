/*
 * Maps each endpoint to the moment its exclusion ends, under one mutex; readers compare that with
 * the clock, so expired entries stay but no longer count.
 */
#include "HostsAside.h"

void HostsAside::setAside(const std::string& endpoint)
{
    if (endpoint.empty())
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Setting an endpoint aside again restarts its full period from now.
    m_until[endpoint] = Clock::now() + m_period;
}

std::vector<std::string> HostsAside::current() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    const Clock::time_point now = Clock::now();
    for (const auto& [endpoint, until] : m_until)
        if (until > now)
            out.push_back(endpoint);
    return out;
}

bool HostsAside::isAside(const std::string& endpoint) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_until.find(endpoint);
    // An endpoint whose end is exactly now is no longer aside, as in current().
    return found != m_until.end() && found->second > Clock::now();
}
