#pragma once

#include "DeliveryStatements.h"

#include <string>
#include <thread>
#include <vector>

struct pg_conn;

/// The floors of the order list on PostgreSQL: the server's own statement run as the server
/// runs it (the unnamed statement, planned for its values at every run, on a connection with
/// `jit = off`, read row by row in libpq's single-row mode, every column of every row read),
/// and the same that also writes the answer's bytes as the rows come, through a loopback TCP
/// socket to a thread that reads them (as the raw HTTP client reads the server's answer).
class PostgresListFloor {
public:
    /// conninfo: libpq's "key=value ..." text.
    PostgresListFloor(const std::string& conninfo, const DeliveryQuery& query);
    ~PostgresListFloor();
    PostgresListFloor(const PostgresListFloor&) = delete;
    PostgresListFloor& operator=(const PostgresListFloor&) = delete;

    bool isOk() const;
    /// The rows read, row by row.
    int rowByRow();
    /// The same, writing `bytes` (the answer's body) in the rows' proportion as they come, in
    /// 64 KiB writes; returns the rows read.
    int rowByRowWriting(const std::string& bytes, int expectedRows);
    /// The whole result at once (PQexecParams), for reference.
    int wholeResult();

private:
    void send();

    pg_conn* m_conn = nullptr;
    std::string m_sql;
    std::vector<std::string> m_values;
    std::vector<const char*> m_pointers;
    int m_writer = -1; // the floor's end of the loopback connection
    std::thread m_reader;
};

/// The body of one answer of the server: the request posted, the body kept.
std::string answerBody(int port, const std::string& request);
