#include "HangupWatch.h"

#include "AnswerSink.h"

#include <cerrno>
#include <sys/socket.h>

namespace {

/// True when the peer has closed its side: a call for it answers no one. A client that sent
/// its next request already has bytes waiting, and is still there.
bool peerHasHungUp(int fd)
{
    if (fd < 0)
        return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace

HangupWatch::~HangupWatch()
{
    stop();
}

void HangupWatch::start(std::chrono::milliseconds period)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this, period] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            // Nothing watched: nothing to wake for until a call is.
            if (m_entries.empty())
                m_wake.wait(lock, [this] { return m_stop || !m_entries.empty(); });
            else if (!m_wake.wait_for(lock, period, [this] { return m_stop; }))
                lookLocked();
        }
    });
}

void HangupWatch::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HangupWatch::look()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    lookLocked();
}

void HangupWatch::lookLocked()
{
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (peerHasHungUp(entry->second.fd)) {
            // Under the lock: the call cannot end, and its sink go, while it is cancelled.
            entry->second.sink->cancel();
            entry = m_entries.erase(entry);
        } else {
            ++entry;
        }
    }
}

HangupWatch::Watched::Watched(HangupWatch& watch, int fd, AnswerSink& sink)
    : m_watch(watch)
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(watch.m_mutex);
        m_id = watch.m_nextId++;
        first = watch.m_entries.empty();
        watch.m_entries.emplace(m_id, Entry{fd, &sink});
    }
    if (first)
        watch.m_wake.notify_all();
}

HangupWatch::Watched::~Watched()
{
    const std::lock_guard<std::mutex> lock(m_watch.m_mutex);
    m_watch.m_entries.erase(m_id);
}
