/*
 * Drives Wire::PacketWriter cell by cell and checks the text it appends to a caller's string, with
 * or without a sink that takes that text away in blocks. A row is opened with beginRow, given one
 * cell per column in order and closed with endRow; finish then completes the packet, and flush
 * hands the remainder to the sink. Results are compared as exact bytes or read back with
 * Wire::decodePacket. Refusals must arrive as WireError naming the column, and the size limits are
 * tried on the text columns of DeliveryContract as well.
 */
#include "contract/DeliveryContract.h"
#include "wire/PacketCodec.h"
#include "wire/PacketWriter.h"
#include "wire/WireError.h"

#include <QTest>

#include <cmath>
#include <limits>

using Wire::PacketWriter;

namespace {

const QVector<TPacketField> oneFloat = {TPacketField{QStringLiteral("VALOR"), TFieldType::Float, 0}};
// A size of 3 is small enough for the text table to reach the limit with short words.
const QVector<TPacketField> oneText = {TPacketField{QStringLiteral("NOME"), TFieldType::String, 3}};
const QVector<TPacketField> textAndNumber = {TPacketField{QStringLiteral("NOME"), TFieldType::String, 20},
                                             TPacketField{QStringLiteral("VALOR"), TFieldType::Float, 0}};

// Cuts the row list out of a finished packet: 7 is the length of "rows": with its quotes and
// colon, and the eighth character dropped is the closing brace. A packet ending in "rows":[[0]]}
// gives [[0]]. It relies on rows being present and last.
std::string rowsOf(const std::string& packet)
{
    const size_t start = packet.find("\"rows\":");
    return packet.substr(start + 7, packet.size() - start - 8);
}

/// Keeps every block it is handed.
struct Blocks : Wire::ByteSink {
    std::vector<std::string> blocks;
    // The view points into memory the writer goes on using, so the bytes are copied.
    void write(std::string_view bytes) override { blocks.emplace_back(bytes); }
};

// Follows the order of textAndNumber, a text and then a number. Row 3 holds "pedido 3" and 1.5.
void writeRows(PacketWriter& writer, int rows)
{
    for (int r = 0; r < rows; ++r) {
        writer.beginRow();
        const std::string name = "pedido " + std::to_string(r);
        writer.text(name);
        writer.number(r * 0.5);
        writer.endRow();
    }
}

} // namespace

class tst_PacketWriter : public QObject {
    Q_OBJECT

private slots:
    void numbersAreWrittenShortestAndMinusZeroStaysAFloat_data();
    void numbersAreWrittenShortestAndMinusZeroStaysAFloat();
    void textsAreMeasuredInCharactersAndCleanedWhenNotUtf8_data();
    void textsAreMeasuredInCharactersAndCleanedWhenNotUtf8();
    void blocksEndAtRowsAndJoinIntoTheWholePacket_data();
    void blocksEndAtRowsAndJoinIntoTheWholePacket();
    void refusalNamesColumnAndRow();
    void contractTextsTakeTheirSizeAndNoMore_data();
    void contractTextsTakeTheirSizeAndNoMore();
};

void tst_PacketWriter::numbersAreWrittenShortestAndMinusZeroStaysAFloat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("wire");

    // The fraction is kept because a bare -0 can be read as an integer, which has no sign to
    // preserve.
    QTest::newRow("minus zero") << -0.0 << QByteArray("[[-0.0]]");
    // An ordinary zero needs no fraction: the column's type makes it a double again on reading.
    QTest::newRow("zero") << 0.0 << QByteArray("[[0]]");
    QTest::newRow("money") << 12.5 << QByteArray("[[12.5]]");
    // The shortest digits that read back as the same double, not its longer exact expansion.
    QTest::newRow("tenth") << 0.1 << QByteArray("[[0.1]]");
    QTest::newRow("negative") << -3.25 << QByteArray("[[-3.25]]");
    QTest::newRow("huge") << 1e300 << QByteArray("[[1e+300]]");
    QTest::newRow("smallest") << 5e-324 << QByteArray("[[5e-324]]");
}

void tst_PacketWriter::numbersAreWrittenShortestAndMinusZeroStaysAFloat()
{
    QFETCH(double, value);
    QFETCH(QByteArray, wire);
    std::string out;
    PacketWriter writer(out, oneFloat);
    writer.beginRow();
    writer.number(value);
    writer.endRow();
    // Until finish the packet lacks its ending, and neither rowsOf nor the decoder could use it.
    writer.finish();
    QCOMPARE(QByteArray::fromStdString(rowsOf(out)), wire);
    // And it reads back as the same float, sign included.
    const TDataPacket back = Wire::decodePacket(out);
    QCOMPARE(back.values.at(0).metaType().id(), QMetaType::Double);
    // 0.0 and -0.0 compare equal, so only the sign bit shows whether the minus survived.
    QCOMPARE(std::signbit(back.values.at(0).toDouble()), std::signbit(value));
}

void tst_PacketWriter::textsAreMeasuredInCharactersAndCleanedWhenNotUtf8_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("wire"); // empty: refused

    // Three characters in five bytes: counting bytes would refuse a text that fits.
    QTest::newRow("three accented letters fit a size of three") << QByteArray("ção") << QByteArray("[[\"ção\"]]");
    QTest::newRow("four letters do not") << QByteArray("ação") << QByteArray();
    // 0xff never occurs in UTF-8. It is replaced by U+FFFD, which is ef bf bd in bytes, instead of
    // making the packet unreadable.
    QTest::newRow("stray byte becomes the replacement character") << QByteArray("a\xff") << QByteArray("[[\"a\xef\xbf\xbd\"]]");
    // 0xc3 starts a two-byte character whose second byte is absent. It counts as one replacement
    // character, so the text has exactly three.
    QTest::newRow("cut-off character too") << QByteArray("ab\xc3") << QByteArray("[[\"ab\xef\xbf\xbd\"]]");
    // Two characters become four once escaped, and still fit: the size applies to the text, not to
    // its JSON form.
    QTest::newRow("quote and newline escaped") << QByteArray("\"\n") << QByteArray("[[\"\\\"\\n\"]]");
}

void tst_PacketWriter::textsAreMeasuredInCharactersAndCleanedWhenNotUtf8()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, wire);
    std::string out;
    PacketWriter writer(out, oneText);
    writer.beginRow();
    try {
        writer.text(std::string_view(text.constData(), size_t(text.size())));
    } catch (const Wire::WireError& e) {
        // Checks both directions: a refusal is right only where no output is expected, and the
        // check after the catch fails if a text that is too long gets through.
        QVERIFY2(wire.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("NOME")), qPrintable(e.message()));
        return;
    }
    QVERIFY2(!wire.isEmpty(), "a text longer than its column was written");
    writer.endRow();
    writer.finish();
    QCOMPARE(QByteArray::fromStdString(rowsOf(out)), wire);
}

void tst_PacketWriter::blocksEndAtRowsAndJoinIntoTheWholePacket_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("rows");

    // Any row exceeds one byte, so each endRow already has enough to send.
    QTest::newRow("a block per row") << 1 << 5;
    QTest::newRow("a few rows a block") << 100 << 40;
    QTest::newRow("no rows") << 1 << 0;
    // Thirty rows stay far below a megabyte, so nothing leaves before the final flush.
    QTest::newRow("one block for all") << (1 << 20) << 30;
    QTest::newRow("many rows") << 4096 << 5000;
}

void tst_PacketWriter::blocksEndAtRowsAndJoinIntoTheWholePacket()
{
    QFETCH(int, blockSize);
    QFETCH(int, rows);

    std::string whole;
    // Without a sink the whole packet gathers in the string, which gives the reference for the
    // streamed one.
    PacketWriter plain(whole, textAndNumber);
    writeRows(plain, rows);
    plain.finish();

    // The envelope's start, written before the packet, goes out with the first block.
    const std::string start = "{\"result\":";
    std::string block = start;
    Blocks sink;
    PacketWriter streaming(block, textAndNumber, &sink, size_t(blockSize));
    writeRows(streaming, rows);
    streaming.finish();
    // The envelope's closing brace goes into the same buffer after finish and before flush, so it
    // leaves with the last block.
    block.push_back('}');
    streaming.flush();
    // A flush hands over everything and empties the buffer, so nothing is left unsent or sent
    // twice.
    QVERIFY(block.empty());

    std::string joined;
    // A generous bound: the longest row here, ,["pedido 4999",2499.5] with its comma, takes 23
    // bytes.
    const size_t longestRow = 40;
    for (size_t k = 0; k < sink.blocks.size(); ++k) {
        const std::string& b = sink.blocks[k];
        QVERIFY(!b.empty());
        // The last block is exempt: it ends with the envelope's brace and holds whatever was left,
        // however little.
        if (k + 1 < sink.blocks.size()) {
            QVERIFY2(b.back() == ']', "a block ends inside a row");
            // A block goes out at the first row end that reaches the block size. Before that row
            // the buffer was still below it, hence the upper bound of one more row.
            QVERIFY(b.size() >= size_t(blockSize));
            if (k > 0) // the first also carries the envelope's start and the field list
                QVERIFY(b.size() < size_t(blockSize) + longestRow);
        }
        joined += b;
    }
    QCOMPARE(QByteArray::fromStdString(joined), QByteArray::fromStdString(start + whole + "}"));
    // The count covers what the caller put in the buffer too, such as the envelope's start and
    // end, not just the packet.
    QCOMPARE(streaming.flushedBytes(), joined.size());
    QCOMPARE(streaming.rowCount(), rows);
}

void tst_PacketWriter::refusalNamesColumnAndRow()
{
    std::string out;
    PacketWriter writer(out, textAndNumber);
    // With two complete rows behind it, the failing one is the third, and the message counts from
    // 1.
    writeRows(writer, 2);
    writer.beginRow();
    writer.text("ok");
    try {
        writer.number(std::numeric_limits<double>::infinity());
        QFAIL("an infinite number was written");
    } catch (const Wire::WireError& e) {
        // The full sentence is compared, so a change of wording in the writer has to be made here
        // too.
        QCOMPARE(e.message(), QStringLiteral("Pacote não pôde ser escrito: a coluna VALOR na linha 3 não tem um número finito."));
    }
}

void tst_PacketWriter::contractTextsTakeTheirSizeAndNoMore_data()
{
    // Every text column of every packet of the module, at its size and one character more, in
    // letters of two bytes: the size counts characters, and a bound one off either way fails.
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("length");
    for (int m = 0; m < int(DeliveryContract::module.methods.size()); ++m) {
        const Contract::Method& method = DeliveryContract::module.methods[size_t(m)];
        const QVector<TPacketField> fields = Contract::packetFields(method);
        for (int c = 0; c < fields.size(); ++c) {
            if (fields[c].type != TFieldType::String)
                continue;
            // For a size of 10 this gives one row with 10 letters, which must pass, and one with
            // 11, which must be refused.
            for (const int length : {fields[c].size, fields[c].size + 1}) {
                QTest::addRow("%s %s %d", method.name.data(), qPrintable(fields[c].name), length) << m << c << length;
            }
        }
    }
}

void tst_PacketWriter::contractTextsTakeTheirSizeAndNoMore()
{
    QFETCH(int, method);
    QFETCH(int, column);
    QFETCH(int, length);
    // The table holds only indices, so the columns are derived again from the same contract.
    const QVector<TPacketField> fields = Contract::packetFields(DeliveryContract::module.methods[size_t(method)]);
    const QString value(length, QChar(0x00E7)); // ç
    const std::string bytes = value.toStdString();
    std::string out;
    PacketWriter writer(out, fields);
    writer.beginRow();
    try {
        // The other cells are null, so only the column under test can cause a refusal.
        for (int c = 0; c < fields.size(); ++c) {
            if (c == column)
                writer.text(bytes);
            else
                writer.null();
        }
    } catch (const Wire::WireError& e) {
        QVERIFY2(length > fields[column].size, qPrintable(e.message()));
        QVERIFY2(e.message().contains(fields[column].name), qPrintable(e.message()));
        return;
    }
    QVERIFY2(length <= fields[column].size, "a text longer than its column was written");
    writer.endRow();
    writer.finish();
    const TDataPacket packet = Wire::decodePacket(std::string_view(out));
    QCOMPARE(packet.rowCount(), 1);
    // Reading back shows that a text filling its column passes the decoder's limit as well as the
    // writer's.
    QCOMPARE(packet.value(0, column).toString(), value);
}

QTEST_APPLESS_MAIN(tst_PacketWriter)
#include "tst_PacketWriter.moc"
