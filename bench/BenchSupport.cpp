/*
 * Gives the benchmarks their shared tools: a server process to measure, SQLite floors to compare
 * it with, timing in rounds and memory readings from Linux. BenchServer creates a demo database
 * when its file is absent, starts the program and learns the port from its output, which a
 * RawRpcClient can then post to. The SQLite floors prepare their statement once and reset it after
 * each run, so one object serves many rounds. Rounds keeps work and times under the same index;
 * add the measures first, then run, then ask for figures.
 */
#include "BenchSupport.h"

#include "PacketRows.h"
#include "SqliteDatabase.h"
#include "StreamedAnswer.h"
#include "wire/JsonRpc.h"
#include "wire/PacketWriter.h"

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

DeliveryQuery unfilteredOrderList(ServerDb::Dialect dialect)
{
    return DeliveryStatements(dialect).getDelivery({QStringLiteral("0001"), QStringLiteral("PFC"), QString(), QStringLiteral("T"),
                                                    QString(), QStringLiteral("T")});
}

sqlite3* openSqliteLikeTheServer(const QString& file)
{
    // As SqliteDatabase opens the server's connections, with its own settings.
    sqlite3* db = nullptr;
    // Without the connection mutex, a handle and its statements must stay with one thread at a
    // time.
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, SqliteDatabase::busyTimeoutMs);
    // The map size is a setting of the connection, not of the file, so it is set at each opening.
    const std::string mmap = "PRAGMA mmap_size=" + std::to_string(SqliteDatabase::mappedBytes);
    sqlite3_exec(db, mmap.c_str(), nullptr, nullptr, nullptr);
    return db;
}

// Copies the values, because run binds them by pointer; SQLite keeps its own copy of the
// statement's text.
SqliteSelectFloor::SqliteSelectFloor(const QString& file, const DeliveryQuery& query)
    : m_values(query.values)
    , m_db(openSqliteLikeTheServer(file))
{
    sqlite3_prepare_v3(m_db, query.sql.c_str(), int(query.sql.size()), SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
}

SqliteSelectFloor::~SqliteSelectFloor()
{
    // The statement goes first: sqlite3_close refuses a connection that still has an unfinalized
    // statement.
    sqlite3_finalize(m_statement);
    sqlite3_close(m_db);
}

int SqliteSelectFloor::run()
{
    sqlite3_stmt* st = m_statement;
    // SQLite numbers parameters from 1, so value k goes to k + 1. SQLITE_STATIC makes no copy: the
    // strings must stay unchanged while bound.
    for (size_t k = 0; k < m_values.size(); ++k)
        sqlite3_bind_text(st, int(k + 1), m_values[k].data(), int(m_values[k].size()), SQLITE_STATIC);
    int rows = 0;
    size_t bytes = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // The type is asked before the value, since SQLite leaves it undefined after a
            // conversion.
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                bytes += size_t(sqlite3_column_double(st, c) != 0);
                break;
            default:
                // A text adds its length plus 1 for its pointer: "PFC" adds 4, an empty text still
                // 1. The sum shows that values were read; it is not a size.
                bytes += size_t(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) != nullptr);
                break;
            }
        }
        ++rows;
    }
    // A statement that has been stepped takes no new bindings until it is reset; the reset also
    // ends its read of the database.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // Gives 0 when the rows held nothing but nulls and zeros, or when there were none.
    return bytes > 0 ? rows : 0;
}

namespace {

/// The current row of a statement, read as the server's connection reads it.
class StatementRow : public DbRow {
public:
    explicit StatementRow(sqlite3_stmt* statement) : m_statement(statement) {}
    bool isNull(int column) const override { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    // The view points into SQLite's own memory and holds only until the statement is stepped or
    // reset, so a row must be used before the next one.
    std::string_view text(int column) const override
    {
        // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8
        // form just produced.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return data ? std::string_view(data, size_t(sqlite3_column_bytes(m_statement, column))) : std::string_view();
    }
    // Accepts only values stored as numbers: a text such as "12" gives false and leaves *value
    // untouched.
    bool number(int column, double* value) const override
    {
        const int type = sqlite3_column_type(m_statement, column);
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            return false;
        *value = sqlite3_column_double(m_statement, column);
        return true;
    }

private:
    sqlite3_stmt* m_statement;
};

/// Takes each full block and drops it, counting its bytes.
struct DroppedBlocks : Wire::ByteSink {
    size_t bytes = 0;
    void write(std::string_view block) override { bytes += block.size(); }
};

} // namespace

// Keeps the whole query, as run needs both its values, bound by pointer, and its fields for the
// packet writer.
SqliteWritingFloor::SqliteWritingFloor(const QString& file, const DeliveryQuery& query)
    : m_query(query)
    , m_db(openSqliteLikeTheServer(file))
{
    sqlite3_prepare_v3(m_db, query.sql.c_str(), int(query.sql.size()), SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
}

SqliteWritingFloor::~SqliteWritingFloor()
{
    sqlite3_finalize(m_statement);
    sqlite3_close(m_db);
}

size_t SqliteWritingFloor::run()
{
    sqlite3_stmt* st = m_statement;
    for (size_t k = 0; k < m_query.values.size(); ++k)
        sqlite3_bind_text(st, int(k + 1), m_query.values[k].data(), int(m_query.values[k].size()), SQLITE_STATIC);
    DroppedBlocks sent;
    std::string block;
    // The spare 4096 bytes let the block run that far past blockBytes without a reallocation.
    block.reserve(StreamedAnswer::blockBytes + 4096);
    Wire::Rpc::appendResultStart(block, "1");
    {
        // The writer appends to the block that already holds the envelope's start. It is finished
        // and gone before the envelope's end is appended to the same string.
        Wire::PacketWriter writer(block, *m_query.fields, &sent, StreamedAnswer::blockBytes);
        PacketRows rows(writer);
        const StatementRow row(st);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.row(row);
        writer.finish();
    }
    Wire::Rpc::appendResultEnd(block);
    // Counts what the block still holds. The total thus covers envelope and packet, and
    // bench_getdelivery checks it against the size of the server's body.
    sent.write(block);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return sent.bytes;
}

// Both vectors grow together, so the index fits either. A measure added after a run would have
// fewer times than the others, and the ratios pair times by round.
int Rounds::add(const std::function<void()>& work)
{
    m_work.push_back(work);
    m_times.emplace_back();
    return int(m_work.size()) - 1;
}

void Rounds::run(int rounds)
{
    for (int r = 0; r < rounds; ++r) {
        for (size_t m = 0; m < m_work.size(); ++m) {
            QElapsedTimer timer;
            timer.start();
            m_work[m]();
            // Nanoseconds become milliseconds: 2500000 is stored as 2.5. A second run appends to
            // the times of the first.
            m_times[m].push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
}

namespace {

// Sorts its own copy, so the caller's times stay in round order. {3, 1, 2} gives 2; {4, 1, 2, 3}
// gives (2 + 3) / 2 = 2.5; no values give 0.
double middle(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

double Rounds::median(int measure) const
{
    return middle(m_times[size_t(measure)]);
}

double Rounds::least(int measure) const
{
    const auto& t = m_times[size_t(measure)];
    return t.empty() ? 0 : *std::min_element(t.begin(), t.end());
}

double Rounds::most(int measure) const
{
    const auto& t = m_times[size_t(measure)];
    return t.empty() ? 0 : *std::max_element(t.begin(), t.end());
}

// Divides within each round, then takes the median, which is not the ratio of the medians: {10,
// 40, 20} over {10, 10, 5} gives 1, 4, 4 and so 4, where the medians 20 and 10 would give 2.
double Rounds::ratioMedian(int numerator, int denominator) const
{
    std::vector<double> r;
    for (size_t k = 0; k < m_times[size_t(numerator)].size(); ++k)
        r.push_back(m_times[size_t(numerator)][k] / m_times[size_t(denominator)][k]);
    return middle(r);
}

QString Rounds::ratio(int numerator, int denominator) const
{
    std::vector<double> r;
    for (size_t k = 0; k < m_times[size_t(numerator)].size(); ++k)
        r.push_back(m_times[size_t(numerator)][k] / m_times[size_t(denominator)][k]);
    if (r.empty())
        return {};
    // These iterators point into r, which stays unsorted because middle works on a copy.
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    return QStringLiteral("%1 (%2-%3)").arg(middle(r), 0, 'f', 2).arg(*lo, 0, 'f', 2).arg(*hi, 0, 'f', 2);
}

QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The first field is the one-minute average; if the file cannot be opened, the number is left
    // empty.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return QStringLiteral("load %1/%2 cores").arg(QString::fromLatin1(text.split(' ').value(0))).arg(QThread::idealThreadCount());
}

struct RawRpcClient::Impl {
    explicit Impl(int port) : client("127.0.0.1", port) { client.set_keep_alive(true);
        // Sends a small request at once instead of letting the system hold it back to join it with
        // later data.
        client.set_tcp_nodelay(true);
    }
    httplib::Client client;
};

RawRpcClient::RawRpcClient(int port) : d(new Impl(port)) {}
RawRpcClient::~RawRpcClient() { delete d; }

size_t RawRpcClient::call(const std::string& body)
{
    httplib::Request request;
    request.method = "POST";
    request.path = "/rdm/Pdx47200.rdmConsDelivery";
    request.headers.emplace("Content-Type", "application/json");
    request.body = body;
    size_t bytes = 0;
    unsigned char last = 0;
    // The body comes in pieces: each adds its size, and last carries the final byte seen so far,
    // which an empty piece leaves alone. Returning true asks for more.
    request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
        bytes += size;
        last = size > 0 ? static_cast<unsigned char>(data[size - 1]) : last;
        return true;
    };
    const auto res = d->client.send(request);
    // A failed transfer, another status or a body that does not end in a closing brace gives 0.
    return res && res->status == 200 && last == '}' ? bytes : 0;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped outside the heap's arenas and counted apart in hblkhd, so both
    // figures are needed.
    return info.uordblks + info.hblkhd;
}

QString appserverProgram()
{
    if (qEnvironmentVariableIsSet("BENCH_APPSERVER"))
        return qEnvironmentVariable("BENCH_APPSERVER");
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("appserver"));
}

void endWithParent(QProcess& process)
{
    // Taken before the fork, since in the child getpid would give the child's own number.
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec, so it must be set before start and keep to plain
    // system calls. Linux ties the death signal to the thread that started the child.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the parent ended before the line above
            ::_exit(1);
    });
}

// Waits without a time limit; -1 stands for a program that did not start or that crashed.
int runChild(const QString& program, const QStringList& arguments)
{
    QProcess process;
    endWithParent(process);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {

/// Whether the server program takes --stop-delay (an A/B run may measure an older build).
bool announcesItsStop(const QString& program)
{
    // Remembers the answer by program path, so --help runs once for each program in this process.
    static QHash<QString, bool> known;
    const auto found = known.constFind(program);
    if (found != known.constEnd())
        return *found;
    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    const bool takes = help.waitForFinished(10000) && help.readAllStandardOutput().contains("--stop-delay");
    known.insert(program, takes);
    return takes;
}

} // namespace

QString BenchServer::program() const
{
    return m_program.isEmpty() ? appserverProgram() : m_program;
}

// Asks the server to end and gives it five seconds before killing it; one already stopped is left
// alone.
BenchServer::~BenchServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
}

bool BenchServer::start(const QString& folder, int totalOrders)
{
    QDir().mkpath(folder);
    m_database = QDir(folder).filePath(QStringLiteral("server-%1.sqlite").arg(totalOrders));
    // The size is in the file's name, so 4000 orders use server-4000.sqlite. Existence alone
    // decides: delete the file to have the demo built again.
    if (!QFileInfo::exists(m_database)) {
        const int code = runChild(program(), {QStringLiteral("--db"), QStringLiteral("sqlite:") + m_database,
                                                                QStringLiteral("--create-only"), QStringLiteral("--demo-orders"),
                                                                QString::number(totalOrders)});
        if (code != 0) {
            m_error = QStringLiteral("demo creation failed (%1)").arg(code);
            return false;
        }
    }
    return startOn(QStringLiteral("sqlite:") + m_database);
}

int BenchServer::stop(int signal, int timeoutMs)
{
    // An ended process has the number 0, and kill with 0 would signal this process's own group.
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    ::kill(pid_t(m_process.processId()), signal);
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool BenchServer::startOn(const QString& dbUrl, const QStringList& launcher, const QStringList& extraArguments)
{
    // With a launcher, its first word becomes the program and ours an argument: {taskset, -c,
    // "0,1"} runs taskset with -c 0,1, the server's path and then the server's options.
    QStringList arguments = launcher.mid(1);
    if (!launcher.isEmpty())
        arguments.append(program());
    // Port 0 lets the system choose a free port, which is read from the server's output below.
    arguments.append({QStringLiteral("--db"), dbUrl, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    // No balancer waits for a bench's stop; a build from before the stop delay has none.
    if (announcesItsStop(program()))
        arguments.append({QStringLiteral("--stop-delay"), QStringLiteral("0")});
    arguments.append(extraArguments);
    m_process.setProgram(launcher.isEmpty() ? program() : launcher.first());
    m_process.setArguments(arguments);
    // Only errors are forwarded; standard output stays piped, as the ready line is read from it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithParent(m_process);
    m_process.start();
    static const QRegularExpression ready(QStringLiteral("ouvindo em [0-9.]+:(\\d+)"));
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // Gives up after 60 seconds, or sooner if the server ends; the 200 ms waits let both be
    // checked again.
    while (timer.elapsed() < 60000 && m_process.state() != QProcess::NotRunning) {
        if (!m_process.waitForReadyRead(200))
            continue;
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
    }
    m_error = QStringLiteral("server did not start");
    return false;
}

BenchArguments benchArguments(const QStringList& arguments, const QString& scratchFolder)
{
    QStringList rest = arguments.mid(1);
    BenchArguments result;
    // A first argument that starts with a digit is a size, not a folder; a folder named 2024 must
    // be given as ./2024.
    result.folder = !rest.isEmpty() && !rest.first().at(0).isDigit() ? rest.takeFirst() : scratchFolder;
    for (const QString& size : std::as_const(rest))
        result.ordersPerBranch.append(size.toInt());
    if (result.ordersPerBranch.isEmpty())
        result.ordersPerBranch = {1000, 10000, 100000};
    return result;
}

// Needs at least one run. An even count takes the upper of the two middle times, the third of
// four, where Rounds::median averages them.
double medianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double peakRssMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB: 204800 becomes 200 MiB.
    return double(usage.ru_maxrss) / 1024.0;
}

// The key must include the colon, as "VmRSS:", since the number is read right after it: 20480 kB
// gives 20971520. A missing line gives 0.
double statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toDouble() * 1024.0;
    }
    return 0;
}

void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
