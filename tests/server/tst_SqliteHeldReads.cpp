// The server's SQLite reads held open across calls: held for the hold, ended for a writer
// whether calls keep coming or none comes, never left open by a failure, and what the writer
// wrote is what the next call reads. A real file, real connections, a writer on its own
// connection as another program of the suite would be.

#include "JoinedThreads.h"
#include "SqliteDatabase.h"
#include "SqliteHeldReads.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

/// The one value of table T, as a call reads it.
struct Value : DbRowSink {
    double value = -1;
    int rows = 0;
    void row(const DbRow& row) override
    {
        row.number(0, &value);
        ++rows;
    }
};

double valueOf(ServerDatabase& db)
{
    Value v;
    db.run("SELECT v FROM T", {}, v);
    return v.value;
}

/// Another program's connection that writes the file.
class Writer {
public:
    Writer(const QString& file, int busyMs)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, busyMs);
    }
    ~Writer() { sqlite3_close(m_db); }
    /// Sets T's value in a transaction of its own; the result of its COMMIT.
    int set(int value)
    {
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const std::string update = "UPDATE T SET v = " + std::to_string(value);
        sqlite3_exec(m_db, update.c_str(), nullptr, nullptr, nullptr);
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

class tst_SqliteHeldReads : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readStaysOpenAcrossCallsWithinTheHold();
    void idleReadEndsForAWriter();
    void callsThatNeverStopLetAWriterIn();
    void walWriteShowsOnceTheGenerationEnds();
    void failedStatementLeavesNoReadOpen();
    void longListReadsOutsideTheGenerations();

private:
    QTemporaryDir m_dir;
    QString m_file;
};

void tst_SqliteHeldReads::init()
{
    m_file = m_dir.filePath(QStringLiteral("held-%1.sqlite").arg(QTest::currentTestFunction()));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(m_file.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE T (v INTEGER); INSERT INTO T VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void tst_SqliteHeldReads::readStaysOpenAcrossCallsWithinTheHold()
{
    // A hold longer than the test: the read stays open, and a writer that does not wait is
    // refused, until the connection closes.
    auto reads = std::make_shared<SqliteHeldReads>(1h);
    auto db = std::make_unique<SqliteDatabase>(m_file);
    db->holdReads(reads);
    QCOMPARE(valueOf(*db), 1.0);
    QCOMPARE(valueOf(*db), 1.0);
    QCOMPARE(reads->held(), 1);
    Writer impatient(m_file, 0);
    QCOMPARE(impatient.set(2), SQLITE_BUSY);
    db.reset();
    QCOMPARE(reads->held(), 0);
    QCOMPARE(impatient.set(2), SQLITE_OK);
}

void tst_SqliteHeldReads::idleReadEndsForAWriter()
{
    // No call comes after the first: the generation's end ends the read all the same, and
    // the next call reads what the writer wrote.
    auto reads = std::make_shared<SqliteHeldReads>(1ms);
    SqliteDatabase db(m_file);
    db.holdReads(reads);
    QCOMPARE(valueOf(db), 1.0);
    Writer writer(m_file, 30000);
    QCOMPARE(writer.set(7), SQLITE_OK);
    QCOMPARE(reads->held(), 0);
    QCOMPARE(valueOf(db), 7.0);
}

void tst_SqliteHeldReads::callsThatNeverStopLetAWriterIn()
{
    // Two threads read back to back, each on its own connection, until the writer is done:
    // their reads overlap all the time, and within the process SQLite lets a read join the
    // lock another holds without asking the file. The generations end them together, so the
    // writer gets in, and every read after its commit sees the new value.
    auto reads = std::make_shared<SqliteHeldReads>(SqliteDatabase::readHold);
    std::atomic<bool> written{false};
    std::atomic<int> staleAfterWrite{0};
    std::atomic<int> callsAfterWrite{0};
    std::atomic<int> started{0};
    {
        JoinedThreads readers([&] { written = true; });
        for (int t = 0; t < 2; ++t) {
            readers.start([&] {
                SqliteDatabase db(m_file);
                db.holdReads(reads);
                ++started;
                for (;;) {
                    const bool after = written;
                    const double v = valueOf(db);
                    if (after) {
                        staleAfterWrite += v != 9.0;
                        if (++callsAfterWrite >= 200)
                            return;
                    }
                }
            });
        }
        QTRY_COMPARE(started.load(), 2);
        Writer writer(m_file, 30000);
        QCOMPARE(writer.set(9), SQLITE_OK);
        written = true;
        readers.join();
    }
    QCOMPARE(staleAfterWrite.load(), 0);
    QCOMPARE(reads->held(), 0);
}

void tst_SqliteHeldReads::walWriteShowsOnceTheGenerationEnds()
{
    // In WAL mode a writer does not wait for the readers: the held read keeps its snapshot
    // until its generation ends, with no call to end it, and the next call reads the write.
    Writer writer(m_file, 0);
    sqlite3* wal = nullptr;
    QCOMPARE(sqlite3_open(m_file.toUtf8().constData(), &wal), SQLITE_OK);
    QCOMPARE(sqlite3_exec(wal, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    auto reads = std::make_shared<SqliteHeldReads>(1ms);
    SqliteDatabase db(m_file);
    db.holdReads(reads);
    QCOMPARE(valueOf(db), 1.0);
    QCOMPARE(writer.set(5), SQLITE_OK);
    QTRY_COMPARE(reads->held(), 0);
    QCOMPARE(valueOf(db), 5.0);
    sqlite3_close(wal);
}

void tst_SqliteHeldReads::failedStatementLeavesNoReadOpen()
{
    // A statement that fails while it steps (an integer overflow) ends the read it began: a
    // writer that does not wait gets in.
    auto reads = std::make_shared<SqliteHeldReads>(1h);
    SqliteDatabase db(m_file);
    db.holdReads(reads);
    Value v;
    QVERIFY_THROWS_EXCEPTION(DbFailure, db.run("SELECT v FROM T WHERE abs(-9223372036854775807 - v) > 0", {}, v));
    QCOMPARE(reads->held(), 0);
    QCOMPARE(Writer(m_file, 0).set(3), SQLITE_OK);
    QCOMPARE(valueOf(db), 3.0);
}

void tst_SqliteHeldReads::longListReadsOutsideTheGenerations()
{
    // A long list ends the connection's held read and reads on its own: the other threads'
    // reads never wait for its end.
    auto reads = std::make_shared<SqliteHeldReads>(1h);
    SqliteDatabase db(m_file);
    db.holdReads(reads);
    QCOMPARE(valueOf(db), 1.0);
    QCOMPARE(reads->held(), 1);
    struct HeldDuringRows : DbRowSink {
        SqliteHeldReads* reads;
        int held = -1;
        void row(const DbRow&) override { held = reads->held(); }
    } rows;
    rows.reads = reads.get();
    db.runStreamed("SELECT v FROM T", {}, rows);
    QCOMPARE(rows.held, 0);
    QCOMPARE(reads->held(), 0);
    QCOMPARE(Writer(m_file, 0).set(4), SQLITE_OK);
}

QTEST_GUILESS_MAIN(tst_SqliteHeldReads)
#include "tst_SqliteHeldReads.moc"
