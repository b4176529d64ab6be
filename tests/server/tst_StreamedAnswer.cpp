// The two hand-overs of a long list inside the server: rows read on one thread and written on
// another (RowPipeline), and the answer's blocks between the worker and the connection
// (StreamedAnswer). Each keeps the order, holds a bounded amount, and stops both sides when
// either gives up.

#include "JoinedThreads.h"
#include "RowPipeline.h"
#include "StreamedAnswer.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// A row of two columns: 0 is the name, any other the value. The pipeline's order test overwrites
// one instance after each hand-over, so the pipeline must have taken the contents over before
// row() returns.
class TextRow : public DbRow {
public:
    std::optional<std::string> name;
    std::optional<std::string> value;
    bool isNull(int column) const override { return column == 0 ? !name : !value; }
    std::string_view text(int column) const override { return column == 0 ? *name : *value; }
    bool number(int, double* out) const override
    {
        if (value->find_first_not_of("0123456789.-") != std::string::npos)
            return false; // a text where a number belongs
        *out = std::stod(*value);
        return true;
    }
};

const QVector<TPacketField> fields = {TPacketField{QStringLiteral("NMCLIENTE"), TFieldType::String, 50},
                                      TPacketField{QStringLiteral("VRPEDIDO"), TFieldType::Float, 0}};

/// Reads everything the connection would send, pausing as the connection does.
std::string drain(StreamedAnswer& answer)
{
    std::string sent;
    char buffer[5000];
    for (;;) {
        // The result is a byte count or one of three markers, so the markers are sorted out before
        // it is used as a size.
        const long n = answer.read(buffer, sizeof buffer, [] {});
        if (n == StreamedAnswer::Ended)
            return sent;
        // The mark makes a broken answer differ from a complete one with the same bytes.
        if (n == StreamedAnswer::Failed)
            return sent + "<cut>";
        if (n == StreamedAnswer::Paused)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            sent.append(buffer, size_t(n));
    }
}

} // namespace

class tst_StreamedAnswer : public QObject {
    Q_OBJECT

private slots:
    void pipelineWritesEveryRowInOrder();
    void writerFailureStopsTheReader();
    void blocksArriveWholeAndInOrder();
    void answerWithinItsFirstBlockNeverStarts();
    void abandonedAnswerStopsItsWriter();
    void writerThatCannotHandOverGivesUpAtTheStallBound();
    void stalledAnswersShareOneBudget();
};

void tst_StreamedAnswer::pipelineWritesEveryRowInOrder()
{
    std::string written;
    std::thread::id writer;
    RowPipeline pipeline(fields, [&](const DbRow& row) {
        writer = std::this_thread::get_id();
        double d = 0;
        written += (row.isNull(0) ? std::string("null") : std::string(row.text(0))) + "=" +
                   (row.number(1, &d) ? std::to_string(int(d)) : std::string("?")) + ";";
    });
    TextRow row;
    std::string expected;
    for (int k = 0; k < 2000; ++k) {
        row.name = k % 7 == 0 ? std::nullopt : std::optional<std::string>("cliente " + std::to_string(k));
        if (k == 1500)
            row.name = std::string(300000, 'z'); // longer than a whole batch
        row.value = k % 11 == 0 ? std::string("x") : std::to_string(k);
        pipeline.row(row);
        expected += (row.name ? *row.name : std::string("null")) + "=" + (k % 11 == 0 ? std::string("?") : std::to_string(k)) + ";";
    }
    pipeline.finish();
    QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(expected));
    QVERIFY(writer != std::this_thread::get_id()); // written on a thread of its own
}

void tst_StreamedAnswer::writerFailureStopsTheReader()
{
    std::atomic<int> written{0};
    RowPipeline pipeline(fields, [&](const DbRow&) {
        // Counts before it throws, so the total stays at 300 only if no further row is written
        // after the failure.
        if (++written == 300)
            throw std::runtime_error("valor inválido na linha 300");
    });
    TextRow row;
    row.name = std::string("cliente");
    row.value = std::string("1");
    bool thrown = false;
    try {
        // The million is only a ceiling: the loop should be left by the exception, thrown by row()
        // or at the latest by finish().
        for (int k = 0; k < 1000000; ++k)
            pipeline.row(row); // the reader learns of the failure at a later hand-over
        pipeline.finish();
    } catch (const std::runtime_error& e) {
        // The writer's own exception has to come out on the reader's thread with its message
        // unchanged.
        thrown = std::string(e.what()) == "valor inválido na linha 300";
    }
    QVERIFY(thrown);
    QCOMPARE(written.load(), 300);
}

void tst_StreamedAnswer::blocksArriveWholeAndInOrder()
{
    int started = 0;
    StreamedAnswer answer([&] { ++started; }, [] {}, std::chrono::seconds(30));
    std::string expected;
    JoinedThreads worker;
    worker.start([&] {
        for (int k = 0; k < 20000; ++k) {
            const std::string row = "[\"linha " + std::to_string(k) + "\"],";
            answer.text() += row;
            answer.rowWritten();
        }
        answer.finish();
    });
    for (int k = 0; k < 20000; ++k)
        expected += "[\"linha " + std::to_string(k) + "\"],";
    const std::string sent = drain(answer);
    worker.join();
    QVERIFY(answer.started());
    QCOMPARE(started, 1);
    QCOMPARE(sent.size(), expected.size());
    QVERIFY(sent == expected);
}

void tst_StreamedAnswer::answerWithinItsFirstBlockNeverStarts()
{
    int started = 0;
    StreamedAnswer answer([&] { ++started; }, [] {}, std::chrono::seconds(30));
    // One byte short of a full block, so rowWritten() has nothing to hand over yet.
    answer.text() += std::string(StreamedAnswer::blockBytes - 1, 'x');
    answer.rowWritten();
    QVERIFY(!answer.started());
    QCOMPARE(started, 0);
    QCOMPARE(answer.text().size(), StreamedAnswer::blockBytes - 1); // still whole: the caller sends it
}

void tst_StreamedAnswer::abandonedAnswerStopsItsWriter()
{
    StreamedAnswer answer([] {}, [] {}, std::chrono::seconds(600));
    std::atomic<bool> cut{false};
    std::atomic<int> blocks{0};
    JoinedThreads worker([&] { answer.abandon(); }); // the connection is gone
    worker.start([&] {
        try {
            for (;;) {
                answer.text() += std::string(StreamedAnswer::blockBytes, 'x');
                answer.rowWritten();
                ++blocks;
            }
        } catch (const AnswerCut&) {
            cut = true;
        }
    });
    // Nobody reads: the worker fills the blocks that may wait, then waits for room.
    QTRY_COMPARE(blocks.load(), int(StreamedAnswer::waitingBlocks));
    QVERIFY(!cut);
    worker.join();
    QVERIFY(cut);
    QCOMPARE(blocks.load(), int(StreamedAnswer::waitingBlocks));
}

void tst_StreamedAnswer::writerThatCannotHandOverGivesUpAtTheStallBound()
{
    StreamedAnswer answer([] {}, [] {}, std::chrono::milliseconds(50));
    bool cut = false;
    try {
        // The bound is inclusive: one block more than may wait. The last finds no room, and after
        // 50 ms its rowWritten() throws AnswerCut.
        for (size_t k = 0; k <= StreamedAnswer::waitingBlocks; ++k) {
            answer.text() += std::string(StreamedAnswer::blockBytes, 'x');
            answer.rowWritten();
        }
    } catch (const AnswerCut&) {
        cut = true;
    }
    QVERIFY(cut);
    char buffer[16];
    QCOMPARE(answer.read(buffer, sizeof buffer, [] {}), long(sizeof buffer)); // what was handed over still goes
    answer.fail();
    // Most of the first block is still unread, yet after fail() the next read reports the failure
    // instead of more bytes.
    QCOMPARE(answer.read(buffer, sizeof buffer, [] {}), long(StreamedAnswer::Failed));
}

void tst_StreamedAnswer::stalledAnswersShareOneBudget()
{
    const size_t block = StreamedAnswer::blockBytes;
    StallBudget budget(1, 3 * block);
    // A's client reads nothing: its worker takes the one place to wait.
    StreamedAnswer a([] {}, [] {}, std::chrono::seconds(600), nullptr, &budget);
    std::atomic<bool> aCut{false};
    std::thread worker([&] {
        try {
            for (;;) {
                a.text() += std::string(block, 'a');
                a.rowWritten();
            }
        } catch (const AnswerCut&) {
            aCut = true;
        }
    });
    QTRY_COMPARE(budget.waiting(), 1);
    // Nor does B's: its blocks wait in the budget's memory while its worker goes on, and past
    // that memory the answer is cut instead of holding a second worker.
    StreamedAnswer b([] {}, [] {}, std::chrono::seconds(600), nullptr, &budget);
    size_t bBlocks = 0;
    bool bCut = false;
    try {
        for (;;) {
            b.text() += std::string(block, 'b');
            b.rowWritten();
            ++bBlocks;
        }
    } catch (const AnswerCut&) {
        bCut = true;
    }
    QVERIFY(bCut);
    QCOMPARE(bBlocks, StreamedAnswer::waitingBlocks + 3);
    QCOMPARE(budget.heldBytes(), 3 * block);
    QCOMPARE(budget.cut(), 1ull);
    // A block that is sent gives its memory back; so does an answer its connection dropped.
    char buffer[4096];
    while (budget.heldBytes() == 3 * block)
        QVERIFY(b.read(buffer, sizeof buffer, [] {}) > 0);
    QCOMPARE(budget.heldBytes(), 2 * block);
    b.abandon();
    QCOMPARE(budget.heldBytes(), size_t(0));
    QVERIFY(!aCut);
    a.abandon();
    worker.join();
    QVERIFY(aCut);
    QCOMPARE(budget.waiting(), 0);
}

QTEST_GUILESS_MAIN(tst_StreamedAnswer)
#include "tst_StreamedAnswer.moc"
