/*
 * Runs SQL over one libpq connection and hands the rows to a sink. Both ways of running get the
 * statement's name from a table, preparing the text on first use, then send the values as text
 * parameters. One fetches the whole result before the first row goes out; the other passes rows on
 * as they arrive and must read the query to its end before the connection can take another.
 * Failures come out as DbFailure, with a flag for a lost connection.
 */
#include "PostgresDatabase.h"

#include <libpq-fe.h>

#include <charconv>
#include <memory>

namespace {

// A cursor over a result it does not own. The texts it gives point into that result and end with
// it, so a sink must copy what it keeps.
class PostgresRow : public DbRow {
public:
    explicit PostgresRow(const PGresult* result) : m_result(result) {}
    void moveTo(int row) { m_row = row; }
    void take(const PGresult* result)
    {
        m_result = result;
        m_row = 0;
    }

    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }

    std::string_view text(int column) const override
    {
        return std::string_view(PQgetvalue(m_result, m_row, column), size_t(PQgetlength(m_result, m_row, column)));
    }

    // True only when the whole text is a number: "12.5" passes, while "12abc" and the empty text
    // of a NULL fail, though "12abc" has by then put 12 in value.
    bool number(int column, double* value) const override
    {
        const std::string_view t = text(column);
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *value);
        return ec == std::errc() && end == t.data() + t.size();
    }

private:
    const PGresult* m_result;
    int m_row = 0;
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

} // namespace

PostgresDatabase::PostgresDatabase(const std::string& conninfo)
{
    m_conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString detail = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        // A constructor that throws gets no destructor call, so the connection is released here,
        // after its message has been copied.
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbFailure(detail.isEmpty() ? QStringLiteral("o banco não abriu") : detail);
    }
    // The texts travel as UTF-8 whatever the database's default.
    PQsetClientEncoding(m_conn, "UTF8");
}

PostgresDatabase::~PostgresDatabase()
{
    PQfinish(m_conn);
}

void PostgresDatabase::fail(const char* what) const
{
    throw DbFailure(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()),
                    PQstatus(m_conn) != CONNECTION_OK);
}

// For example, "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
std::string PostgresDatabase::numberedPlaceholders(const std::string& sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    bool quoted = false;
    for (const char c : sql) {
        if (c == '\'')
            quoted = !quoted; // a doubled quote flips twice and stays inside
        if (c == '?' && !quoted) {
            out.push_back('$');
            out.append(std::to_string(next++));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

const std::string& PostgresDatabase::statement(const std::string& sql, int parameters)
{
    const auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    // Entries are not removed, so the count gives a name still free on this connection: s1, s2 and
    // so on. A failed prepare stores nothing, and the next attempt takes the same name.
    const std::string name = "s" + std::to_string(m_statements.size() + 1);
    const Result prepared(PQprepare(m_conn, name.c_str(), numberedPlaceholders(sql).c_str(), parameters, nullptr));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        fail("preparar");
    return m_statements.emplace(sql, name).first->second;
}

void PostgresDatabase::run(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
{
    const std::string& name = statement(sql, int(params.size()));
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const std::string& p : params) {
        values.push_back(p.c_str());
        lengths.push_back(int(p.size()));
    }
    // Without a format array every value goes as text, which libpq reads up to its closing zero,
    // not by the lengths. The last 0 asks for text results, which PostgresRow::number parses.
    const Result result(PQexecPrepared(m_conn, name.c_str(), int(params.size()), values.data(), lengths.data(), nullptr, 0));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        fail("consultar");
    PostgresRow row(result.get());
    const int rows = PQntuples(result.get());
    for (int r = 0; r < rows; ++r) {
        row.moveTo(r);
        sink.row(row);
    }
}

void PostgresDatabase::runStreamed(const std::string& sql, const std::vector<std::string>& params, DbRowSink& sink)
{
    const std::string& name = statement(sql, int(params.size()));
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const std::string& p : params) {
        values.push_back(p.c_str());
        lengths.push_back(int(p.size()));
    }
    if (!PQsendQueryPrepared(m_conn, name.c_str(), int(params.size()), values.data(), lengths.data(), nullptr, 0))
        fail("consultar");
    PQsetSingleRowMode(m_conn); // refused only when the query is already gone: then it runs whole
    // Every result of the query is read to its end, whatever happens, so that the connection
    // is ready for the next statement; a sink that gives up (the client gone) cancels it.
    auto drain = [this] {
        while (PGresult* rest = PQgetResult(m_conn))
            PQclear(rest);
    };
    PostgresRow row(nullptr);
    bool failed = false;
    QString error;
    try {
        while (PGresult* next = PQgetResult(m_conn)) {
            const Result result(next);
            switch (PQresultStatus(next)) {
            case PGRES_SINGLE_TUPLE:
            case PGRES_TUPLES_OK:
                if (failed)
                    break;
                row.take(next);
                // In single-row mode a result holds one row and the closing one none; without it
                // one result holds them all. The loop serves both.
                for (int r = 0, rows = PQntuples(next); r < rows; ++r) {
                    row.moveTo(r);
                    sink.row(row);
                }
                break;
            default:
                if (!failed)
                    error = QString::fromUtf8(PQresultErrorMessage(next)).trimmed();
                // Reading goes on after an error until no result is left, and only then is the
                // failure thrown. Rows handed over before it stay with the sink.
                failed = true;
                break;
            }
        }
    } catch (...) {
        // The cancel goes first, since the drain would otherwise have to read through all the rows
        // still to come.
        if (PGcancel* cancel = PQgetCancel(m_conn)) {
            char ignored[256];
            PQcancel(cancel, ignored, int(sizeof ignored));
            PQfreeCancel(cancel);
        }
        drain();
        throw;
    }
    if (failed)
        throw DbFailure(QStringLiteral("consultar: %1").arg(error), PQstatus(m_conn) != CONNECTION_OK);
}
