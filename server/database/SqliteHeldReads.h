#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class SqliteDatabase;

/// The read transactions that the SQLite connections of a process keep open across calls
/// (SqliteDatabase::holdReads), taken in generations so that a writer of the file gets in.
///
/// Within one process SQLite takes the file's shared lock once: a connection that begins a
/// read while another of the process holds one only counts itself in, without asking the
/// file, and so without seeing a writer that waits for the lock. Reads held one after the
/// other on several threads would then keep the lock for ever. So the held reads begin
/// together in a generation and end with it: a generation takes new reads for `hold`; past
/// that, each read ends when its call does, a thread's next read waits until the last of
/// them ended (the lock is then dropped, and a waiting writer gets it first), and the next
/// generation begins. A thread of this class ends the reads of connections that no call
/// uses when their generation is over; it sleeps while no read is held.
class SqliteHeldReads {
public:
    using Clock = std::chrono::steady_clock;

    explicit SqliteHeldReads(Clock::duration hold);
    ~SqliteHeldReads();
    SqliteHeldReads(const SqliteHeldReads&) = delete;
    SqliteHeldReads& operator=(const SqliteHeldReads&) = delete;

    /// A connection that holds reads; it is removed, its read ended, before it closes.
    void add(SqliteDatabase* connection);
    void remove(SqliteDatabase* connection);

    /// Before `self` begins a held read (its thread holds it): counts the read in the
    /// generation, after waiting for the one past its hold to end. A wait longer than
    /// `longest` gives up waiting and counts the read in the late generation.
    void join(SqliteDatabase* self, Clock::duration longest);
    /// After a connection ended its held read on its own thread.
    void leave();

    /// Whether the generation is past its hold: its reads end with their calls.
    bool over(Clock::time_point now) const { return now.time_since_epoch().count() >= m_endsAt.load(std::memory_order_relaxed); }

    /// How many held reads are open now, for the tests.
    int held() const;

private:
    void run();
    /// Ends the reads of the connections that no call uses, but self's. m_mutex held.
    void endIdle(SqliteDatabase* self);
    void left(); // m_mutex held

    const Clock::duration m_hold;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended; // the last read of a generation ended
    std::condition_variable m_wake; // for the thread: a generation began, or the stop
    std::vector<SqliteDatabase*> m_connections;
    int m_held = 0;
    std::uint64_t m_generation = 0;
    std::atomic<Clock::rep> m_endsAt{0};
    bool m_stopping = false;
    std::thread m_thread;
};
