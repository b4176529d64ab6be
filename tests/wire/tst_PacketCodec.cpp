/*
 * Checks that packets survive the trip to JSON text and back through Wire::encodePacket and
 * Wire::decodePacket, and that TPacketValues, which holds their cells, returns what was put in.
 * Packets are built in memory or given as literal JSON, then compared by type, null state and sign
 * of zero as well as by value. Input that cannot be decoded or encoded must raise WireError with a
 * message containing an expected word. Cells lie in one flat list, row after row, so their place
 * follows from the column count. A slot ending in _data fills the table from which its namesake
 * fetches one row per run.
 */
#include "wire/PacketCodec.h"

#include <QDateTime>
#include <QTest>

#include <cmath>
#include <limits>

using Wire::WireError;

// QTest keeps table cells by metatype, so a packet needs one before it can be a column of a data
// table.
Q_DECLARE_METATYPE(TDataPacket)

namespace {

// Size stays 0 for types that have none, which is also what the decoder reports when the member is
// absent, so both sides compare equal.
TPacketField field(const char* name, TFieldType type, int size = 0)
{
    return TPacketField{QString::fromLatin1(name), type, size};
}

// QDateTime built from a date and a time alone is in local time, the spec that decoded values are
// expected to have.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

/// A packet with one column of each type.
TDataPacket allTypes(std::vector<QVariant> values)
{
    TDataPacket p;
    p.fields = {field("TEXTO", TFieldType::String, 10), field("VALOR", TFieldType::Float),
                field("QTD", TFieldType::Integer), field("QUANDO", TFieldType::DateTime)};
    // Value k belongs to row k / 4 and column k % 4, so twelve values make three rows. The count
    // is not checked here, which lets the encoding test pass three values and leave a row
    // unfilled.
    p.values = std::move(values);
    return p;
}

// Stricter than QVariant's own comparison, which can convert between numeric types and would hide
// a cell that came back with another type or lost its sign.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // A null cell is an invalid QVariant. It must match only another null, not an empty text or a
    // zero.
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // Without this, qlonglong(1) and 1.0 could pass as equal after numeric conversion.
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == QMetaType::Double) {
        // 0.0 == -0.0 is true, so the sign bit is compared as well. A NaN would equal nothing
        // here, not even itself.
        const double x = a.toDouble(), y = b.toDouble();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    // Two QDateTimes are equal when they mean the same instant, whatever their time spec. Tests
    // that care about the spec check it separately.
    return a == b;
}

} // namespace

// QtTest runs the private slots as tests and calls a slot with a _data twin once for each row of
// that table.
class tst_PacketCodec : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void decodesTheWireExample();
    void datetimeCarriesMillisecondsOnlyWhenNotZero_data();
    void datetimeCarriesMillisecondsOnlyWhenNotZero();
    void rowsBeforeFieldsDecodeTheSame();
    void unknownMembersAreIgnored();
    void integralFloatFillsIntegerColumn();
    void wallClockTimesDecodeAsWritten_data();
    void wallClockTimesDecodeAsWritten();
    void decodedRowsTakeLittleMoreThanThePacket();
    void storedValuesReadBackAsTheyWere_data();
    void storedValuesReadBackAsTheyWere();
    void malformed_data();
    void malformed();
    void encodeRefusesWhatThePacketCannotCarry_data();
    void encodeRefusesWhatThePacketCannotCarry();
};

void tst_PacketCodec::roundTrip_data()
{
    QTest::addColumn<TDataPacket>("packet");

    // Only the field list is carried, so the columns must survive without any cell to show their
    // types.
    QTest::newRow("no rows") << allTypes({});
    QTest::newRow("plain values") << allTypes({QStringLiteral("P"), 12.5, qlonglong(3), local(2026, 12, 18, 10, 15)});
    QTest::newRow("all null") << allTypes({QVariant(), QVariant(), QVariant(), QVariant()});
    // Each cell holds the emptiest value of its type and still has to come back valid, distinct
    // from the nulls of the row before.
    QTest::newRow("empty text is not null") << allTypes({QString(""), 0.0, qlonglong(0), local(2026, 1, 1)});
    // "Conceição!" has 10 characters but 12 bytes in UTF-8. It fits TEXTO's size of 10 only if the
    // size counts characters.
    QTest::newRow("accents at the size limit") << allTypes({QStringLiteral("Conceição!"), -0.0, qlonglong(-1), local(2025, 2, 28, 23, 59, 59, 999)});
    // The text mixes characters that JSON must escape. The largest qlonglong, 9223372036854775807,
    // has no exact double, so a detour through floating point would change it.
    QTest::newRow("quotes, backslashes, controls")
        << allTypes({QStringLiteral("a\"b\\c\nd\te\x01"), 0.1, std::numeric_limits<qlonglong>::max(), local(1999, 12, 31, 0, 0, 0, 1)});
    // The lowest qlonglong and the year 1 sit at the far end of their ranges. The next row takes
    // the year to 9999.
    QTest::newRow("extreme numbers")
        << allTypes({QStringLiteral("x"), 1e300, std::numeric_limits<qlonglong>::min(), local(1, 1, 1)});
    // 5e-324 is the smallest positive double: written with too few digits or rounded down, it
    // would come back as zero.
    QTest::newRow("tiny float") << allTypes({QStringLiteral("y"), 5e-324, qlonglong(42), local(9999, 12, 31, 23, 59, 59)});
    // Three rows in which each column is null once, so a null that shifted its neighbours or kept
    // the previous row's value would show.
    QTest::newRow("several rows")
        << allTypes({QStringLiteral("um"), 1.0, qlonglong(1), local(2026, 3, 1),
                     QStringLiteral("dois"), QVariant(), qlonglong(2), QVariant(),
                     QVariant(), 3.25, QVariant(), local(2026, 3, 3, 12)});
    TDataPacket wide;
    wide.fields = {field("DSOBSVENDAPV", TFieldType::String, 2000)};
    // With a single column, each value is a row. The first fills the size of 2000 exactly with
    // 4000 bytes of UTF-8; the emoji takes two UTF-16 units and four UTF-8 bytes.
    wide.values = {QString(2000, QChar(0x00E7)), QStringLiteral("Linha 1\r\nLinha 2 – ação"), QStringLiteral("😀 emoji")};
    QTest::newRow("long text and non-BMP") << wide;
}

void tst_PacketCodec::roundTrip()
{
    QFETCH(TDataPacket, packet);
    const std::string text = Wire::encodePacket(packet);
    const TDataPacket back = Wire::decodePacket(text);
    // A failed QCOMPARE leaves the function, so the loop below never indexes past the decoded
    // fields. The values' sizes are compared first for the same reason.
    QCOMPARE(back.fields.size(), packet.fields.size());
    for (int c = 0; c < packet.columnCount(); ++c) {
        QCOMPARE(back.fields[c].name, packet.fields[c].name);
        QCOMPARE(back.fields[c].type, packet.fields[c].type);
        QCOMPARE(back.fields[c].size, packet.fields[c].size);
    }
    QCOMPARE(back.values.size(), packet.values.size());
    for (size_t k = 0; k < packet.values.size(); ++k) {
        // sameValue decides instead of QCOMPARE because it also tells null, type and zero's sign
        // apart. For k in the message, the row is k / columnCount() and the column k %
        // columnCount(), both from zero.
        if (!sameValue(back.values[k], packet.values[k]))
            QFAIL(qPrintable(QStringLiteral("value %1: %2 became %3").arg(k).arg(packet.values[k].toString(), back.values[k].toString())));
    }
    // Encoding what was decoded gives the same text: nothing drifts over repeated trips.
    QCOMPARE(Wire::encodePacket(back), text);
}

void tst_PacketCodec::decodesTheWireExample()
{
    // The text is written by hand rather than encoded, so a mistake shared by encoder and decoder
    // cannot cancel itself out here. It also has line breaks and blanks between tokens, which the
    // decoder must skip.
    const TDataPacket p = Wire::decodePacket(QByteArrayLiteral(
        R"({"fields":[{"name":"IDSITUVENDPV","type":"string","size":1},
                      {"name":"DTVENDAPV","type":"datetime"},
                      {"name":"VRMOVIVEND2","type":"float"}],
            "rows":[["P","2026-12-18T10:15:00",12.5],
                    [null,null,null]]})"));
    QCOMPARE(p.columnCount(), 3);
    QCOMPARE(p.rowCount(), 2);
    QCOMPARE(p.fields[0].size, 1);
    QCOMPARE(p.fields[1].type, TFieldType::DateTime);
    // Only the string column states a size. For the others the absent member reads as 0.
    QCOMPARE(p.fields[1].size, 0);
    QCOMPARE(p.value(0, 0), QVariant(QStringLiteral("P")));
    QCOMPARE(p.value(0, 1).toDateTime(), local(2026, 12, 18, 10, 15));
    // The comparison above looks at the instant only and would accept a UTC value, so the spec
    // needs its own check.
    QCOMPARE(p.value(0, 1).toDateTime().timeSpec(), Qt::LocalTime);
    QCOMPARE(p.value(0, 2), QVariant(12.5));
    // A null decodes to an invalid variant whatever the column's type, not to an empty text, a
    // zero or an empty date-time.
    for (int c = 0; c < 3; ++c)
        QVERIFY(!p.value(1, c).isValid());
}

void tst_PacketCodec::datetimeCarriesMillisecondsOnlyWhenNotZero_data()
{
    QTest::addColumn<QDateTime>("value");
    // QTestData turns a plain literal into a QString, so the expected texts can stand unwrapped.
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << local(2026, 5, 1) << "2026-05-01T00:00:00";
    QTest::newRow("whole seconds") << local(2026, 5, 1, 9, 8, 7) << "2026-05-01T09:08:07";
    // 40 milliseconds must be padded to ".040"; ".40" would read as 400 to most parsers, and the
    // decoder refuses fewer than three digits.
    QTest::newRow("milliseconds") << local(2026, 5, 1, 9, 8, 7, 40) << "2026-05-01T09:08:07.040";
    // toUTC() keeps the instant but changes the clock reading. The formatter has to turn it back
    // to local time, so the text is 09:08:07 in whatever zone the test runs.
    QTest::newRow("utc shown in local time") << local(2026, 5, 1, 9, 8, 7).toUTC() << "2026-05-01T09:08:07";
}

void tst_PacketCodec::datetimeCarriesMillisecondsOnlyWhenNotZero()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    QCOMPARE(Wire::formatDateTime(value), text);
    TDataPacket p;
    p.fields = {field("D", TFieldType::DateTime)};
    p.values = {value};
    // Comparing the whole text also pins the layout: fields before rows, name before type, no
    // blanks, and no size for a column whose size is 0.
    QCOMPARE(QString::fromStdString(Wire::encodePacket(p)),
             QStringLiteral(R"({"fields":[{"name":"D","type":"datetime"}],"rows":[["%1"]]})").arg(text));
}

void tst_PacketCodec::rowsBeforeFieldsDecodeTheSame()
{
    // The cells arrive before their column types are known, yet they must end up typed: the bare 1
    // becomes the double 1.0 because B is a float column.
    const TDataPacket a = Wire::decodePacket(QByteArrayLiteral(R"({"rows":[["x",1],[null,2.5]],"fields":[{"name":"A","type":"string","size":3},{"name":"B","type":"float"}]})"));
    QCOMPARE(a.rowCount(), 2);
    QCOMPARE(a.value(0, 0), QVariant(QStringLiteral("x")));
    QCOMPARE(a.value(0, 1), QVariant(1.0));
    QCOMPARE(a.value(1, 1), QVariant(2.5));
    // Arriving early does not excuse rows from the checks: a boolean in a float column and a row
    // one cell short are still refused.
    QVERIFY_THROWS_EXCEPTION(WireError, Wire::decodePacket(QByteArrayLiteral(R"({"rows":[["x",true]],"fields":[{"name":"A","type":"string","size":3},{"name":"B","type":"float"}]})")));
    QVERIFY_THROWS_EXCEPTION(WireError, Wire::decodePacket(QByteArrayLiteral(R"({"rows":[["x"]],"fields":[{"name":"A","type":"string","size":3},{"name":"B","type":"float"}]})")));
}

void tst_PacketCodec::unknownMembersAreIgnored()
{
    // The unknown members sit before, inside and after the known ones, and one is nested, so it
    // has to be skipped as a whole. A size of 0 on an integer column is accepted.
    const TDataPacket p = Wire::decodePacket(QByteArrayLiteral(
        R"({"versao":{"a":[1,{"b":2}]},"fields":[{"name":"A","type":"integer","rotulo":"x","size":0}],"extra":null,"rows":[[7]]})"));
    QCOMPARE(p.rowCount(), 1);
    QCOMPARE(p.value(0, 0), QVariant(qlonglong(7)));
    QCOMPARE(p.fields[0].size, 0);
}

void tst_PacketCodec::integralFloatFillsIntegerColumn()
{
    // JSON reads these three as floating-point numbers. Having no fraction and fitting the range,
    // they become qlonglong: 1e3 gives 1000, and -0.0 gives 0, since an integer zero has no sign.
    // A 2.5 or 1e30 is refused in the malformed table.
    const TDataPacket p = Wire::decodePacket(QByteArrayLiteral(R"({"fields":[{"name":"N","type":"integer"}],"rows":[[3.0],[1e3],[-0.0]]})"));
    QCOMPARE(p.value(0, 0), QVariant(qlonglong(3)));
    QCOMPARE(p.value(1, 0), QVariant(qlonglong(1000)));
    QCOMPARE(p.value(2, 0), QVariant(qlonglong(0)));
}

void tst_PacketCodec::wallClockTimesDecodeAsWritten_data()
{
    QTest::addColumn<QString>("text");
    // Under America/Sao_Paulo (the suite's zone) 2018-11-04 00:00 to 00:59:59 never showed on
    // the clock: daylight-saving time began there. Orders of that night still carry it.
    QTest::newRow("daylight-saving gap") << "2018-11-04T00:30:00";
    // The two rows from here straddle the end of the gap: this is the last reading the clock
    // skipped, the next is the first it showed.
    QTest::newRow("gap, last millisecond") << "2018-11-04T00:59:59.999";
    QTest::newRow("first hour after the gap") << "2018-11-04T01:00:00";
    // Clocks went back from midnight to 23:00 that night, so 23:30 happened twice. Either instant
    // passes, as only the clock reading is compared.
    QTest::newRow("repeated hour") << "2019-02-16T23:30:00";
    QTest::newRow("ordinary") << "2026-12-18T10:15:00";
}

void tst_PacketCodec::wallClockTimesDecodeAsWritten()
{
    QFETCH(QString, text);
    // Laid out exactly as the encoder writes, without blanks, so that the last check can compare
    // the re-encoded packet byte for byte.
    const QByteArray packet = QStringLiteral(R"({"fields":[{"name":"D","type":"datetime"}],"rows":[["%1"]]})").arg(text).toUtf8();
    const TDataPacket p = Wire::decodePacket(packet);
    const QDateTime value = p.value(0, 0).toDateTime();
    QVERIFY(value.isValid());
    // Date and time are compared apart because an expected QDateTime built from a time in the gap
    // could itself be moved by Qt.
    QCOMPARE(value.date(), QDate::fromString(text.left(10), Qt::ISODate));
    // A time without milliseconds makes a text of 19 characters. Position 11 is just past the date
    // and the T, and anything longer than 19 carries ".zzz".
    QCOMPARE(value.time(), QTime::fromString(text.mid(11), text.size() > 19 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")));
    QCOMPARE(Wire::encodePacket(p), packet.toStdString());
}

void tst_PacketCodec::decodedRowsTakeLittleMoreThanThePacket()
{
    // Rows shaped like the order list: short codes, names, a date-time, notes, some nulls.
    TDataPacket p;
    p.fields = {field("IDSITUVENDPV", TFieldType::String, 1), field("NRSEQVENDAPV", TFieldType::String, 10),
                field("DTVENDAPV", TFieldType::DateTime), field("NMRAZSOCCLIE", TFieldType::String, 50),
                field("VRTOTAL", TFieldType::Float), field("DSOBSVENDAPV", TFieldType::String, 2000)};
    // 5000 rows of 6 cells give 30000 values, enough for the cost per cell to outweigh any fixed
    // overhead.
    for (int r = 0; r < 5000; ++r) {
        // The cells must follow the order of the field list. For r = 7 the number is "0000000007",
        // the day is the 8th at 07:07, and the note is null because only multiples of 3 have one.
        for (const QVariant& v : {QVariant(QStringLiteral("P")), QVariant(QStringLiteral("%1").arg(r, 10, 10, QLatin1Char('0'))),
                                  QVariant(local(2026, 6, 1 + r % 28, r % 24, r % 60)), QVariant(QStringLiteral("Supermercado São João")),
                                  QVariant(12.5 + r), r % 3 ? QVariant() : QVariant(QStringLiteral("Entregar após as 18h"))})
            p.values.push_back(v);
    }
    const std::string text = Wire::encodePacket(p);
    const TDataPacket back = Wire::decodePacket(text);
    QCOMPARE(back.rowCount(), 5000);
    // Ties memory to the text: for each byte of the packet, the decoded values may hold at most
    // two. A container of separate heap-allocated cells could easily exceed that.
    QVERIFY2(back.values.bytes() <= 2 * text.size(), qPrintable(QStringLiteral("%1 bytes held for a packet of %2").arg(back.values.bytes()).arg(text.size())));
    QCOMPARE(Wire::encodePacket(back), text);
}

// These values go straight into TPacketValues without the codec, so they include types and specs
// that decoding does not produce.
void tst_PacketCodec::storedValuesReadBackAsTheyWere_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    // A null QString inside a valid variant is still a text, and must not be read back as a null
    // cell.
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("text beyond the BMP") << QVariant(QStringLiteral("😀 ação"));
    QTest::newRow("long text") << QVariant(QString(100000, QLatin1Char('x')));
    QTest::newRow("negative zero") << QVariant(-0.0);
    // This is -(2^53 + 1), the first negative integer a double cannot hold; stored as one, it
    // would come back ending in 992.
    QTest::newRow("large integer") << QVariant(qlonglong(-9007199254740993LL));
    QTest::newRow("local date-time with ms") << QVariant(local(2026, 12, 31, 23, 59, 59, 999));
    QTest::newRow("date-time in UTC") << QVariant(local(2026, 5, 1, 9).toUTC());
    // No column type decodes to int or bool. They must still keep their own metatype, as sameValue
    // refuses an int that returns as qlonglong.
    QTest::newRow("int") << QVariant(7);
    QTest::newRow("bool") << QVariant(true);
}

void tst_PacketCodec::storedValuesReadBackAsTheyWere()
{
    QFETCH(QVariant, value);
    // Texts on both sides of the value show whether storing it disturbs its neighbours.
    TPacketValues values = {QVariant(QStringLiteral("antes")), value, QVariant(QStringLiteral("depois"))};
    QVERIFY(sameValue(values[1], value));
    QVERIFY(sameValue(values[0], QVariant(QStringLiteral("antes"))));
    QVERIFY(sameValue(values[2], QVariant(QStringLiteral("depois"))));
    if (value.typeId() == QMetaType::QDateTime)
        QCOMPARE(values[1].toDateTime().timeSpec(), value.toDateTime().timeSpec());
    // Removing the last cell must leave the one before it readable, including a long text or a
    // value of an unusual type.
    values.pop_back();
    QCOMPARE(values.size(), size_t(2));
    QVERIFY(sameValue(values[1], value));
    // Kinds are kept two a byte: what a value leaves behind does not stay with the next one.
    values.pop_back();
    // The null now takes slot 1, where the value stood, and the value moves to slot 2. A leftover
    // kind would make the null read as something else.
    values.push_back(QVariant());
    values.push_back(value);
    QCOMPARE(values.size(), size_t(3));
    QVERIFY(sameValue(values[0], QVariant(QStringLiteral("antes"))));
    QVERIFY(values[1].isNull());
    QVERIFY(sameValue(values[2], value));
}

void tst_PacketCodec::malformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("mentions"); // what the message must name

    // Four columns, one of each type, so a full row needs four cells. The first has size 1, which
    // makes a two-letter text already too long.
    const QByteArray f = R"("fields":[{"name":"IDSITUVENDPV","type":"string","size":1},{"name":"DTVENDAPV","type":"datetime"},{"name":"VRMOVIVEND2","type":"float"},{"name":"QTD","type":"integer"}])";
    // Wraps the given rows in an otherwise valid packet, so that the only fault is the one the row
    // of the table is about.
    auto rows = [&](const char* r) { return QByteArray("{") + f + ",\"rows\":" + r + "}"; };

    QTest::newRow("empty text") << QByteArray() << "JSON";
    QTest::newRow("not JSON") << QByteArray("{\"fields\":[") << "JSON";
    // The packet before the stray x is complete, so the decoder must insist on reaching the end of
    // the text.
    QTest::newRow("trailing garbage") << QByteArray(rows("[]") + " x") << "JSON";
    QTest::newRow("array, not object") << QByteArray("[]") << "objeto";
    QTest::newRow("number, not object") << QByteArray("42") << "objeto";
    QTest::newRow("missing fields") << QByteArray(R"({"rows":[]})") << "fields";
    QTest::newRow("missing rows") << QByteArray("{" + f + "}") << "rows";
    QTest::newRow("fields not a list") << QByteArray(R"({"fields":{},"rows":[]})") << "fields";
    QTest::newRow("rows not a list") << QByteArray("{" + f + R"(,"rows":{}})") << "rows";
    // A repeated member is an error; neither the first nor the last one silently wins.
    QTest::newRow("fields twice") << QByteArray("{" + f + "," + f + R"(,"rows":[]})") << "fields";
    QTest::newRow("no columns") << QByteArray(R"({"fields":[],"rows":[]})") << "colunas";
    QTest::newRow("field not an object") << QByteArray(R"({"fields":["A"],"rows":[]})") << "nº 1";
    QTest::newRow("field without name") << QByteArray(R"({"fields":[{"type":"float"}],"rows":[]})") << "nº 1";
    QTest::newRow("field without type") << QByteArray(R"({"fields":[{"name":"VRX"}],"rows":[]})") << "VRX";
    QTest::newRow("unknown type") << QByteArray(R"({"fields":[{"name":"VRX","type":"money"}],"rows":[]})") << "money";
    // A string column has to state a whole size above zero. Absent, 0, 1.5 and -1 are each refused
    // with the column's name.
    QTest::newRow("string without size") << QByteArray(R"({"fields":[{"name":"NMPRODUTO","type":"string"}],"rows":[]})") << "NMPRODUTO";
    QTest::newRow("string of size zero") << QByteArray(R"({"fields":[{"name":"NMPRODUTO","type":"string","size":0}],"rows":[]})") << "NMPRODUTO";
    QTest::newRow("size not integral") << QByteArray(R"({"fields":[{"name":"NMPRODUTO","type":"string","size":1.5}],"rows":[]})") << "NMPRODUTO";
    QTest::newRow("negative size") << QByteArray(R"({"fields":[{"name":"NMPRODUTO","type":"string","size":-1}],"rows":[]})") << "NMPRODUTO";
    // A and a count as the same column, since names are compared without regard to case.
    QTest::newRow("duplicate column") << QByteArray(R"({"fields":[{"name":"A","type":"float"},{"name":"a","type":"float"}],"rows":[]})") << "aparece mais";
    QTest::newRow("row not a list") << rows(R"([{"a":1}])") << "linha 1";
    // Messages count rows from 1. With four columns, three cells and five cells are both refused,
    // and the empty second row below is reported as "linha 2".
    QTest::newRow("row too short") << rows(R"([["P","2026-01-01T00:00:00",1]])") << "linha 1";
    QTest::newRow("row too long") << rows(R"([["P","2026-01-01T00:00:00",1,2,3]])") << "linha 1";
    QTest::newRow("second row too short") << rows(R"([["P",null,1,2],[]])") << "linha 2";
    QTest::newRow("number in string column") << rows(R"([[1,null,null,null]])") << "IDSITUVENDPV";
    QTest::newRow("text too long") << rows(R"([["PF",null,null,null]])") << "IDSITUVENDPV";
    QTest::newRow("boolean in string column") << rows(R"([[true,null,null,null]])") << "IDSITUVENDPV";
    // Cells are not converted between text and number, even when the text looks like one.
    QTest::newRow("text in float column") << rows(R"([[null,null,"12.5",null]])") << "VRMOVIVEND2";
    QTest::newRow("list in float column") << rows(R"([[null,null,[1],null]])") << "VRMOVIVEND2";
    QTest::newRow("number in datetime column") << rows(R"([[null,20260101,null,null]])") << "DTVENDAPV";
    // A date-time takes one shape only: date, T, time to the second, then nothing or exactly three
    // digits of milliseconds. The day and the hour must also exist.
    QTest::newRow("date without time") << rows(R"([[null,"2026-01-01",null,null]])") << "DTVENDAPV";
    QTest::newRow("blank instead of T") << rows(R"([[null,"2026-01-01 10:00:00",null,null]])") << "DTVENDAPV";
    QTest::newRow("day that does not exist") << rows(R"([[null,"2026-02-30T10:00:00",null,null]])") << "DTVENDAPV";
    QTest::newRow("hour 24") << rows(R"([[null,"2026-02-03T24:00:00",null,null]])") << "DTVENDAPV";
    QTest::newRow("two-digit milliseconds") << rows(R"([[null,"2026-02-03T10:00:00.12",null,null]])") << "DTVENDAPV";
    QTest::newRow("time zone suffix") << rows(R"([[null,"2026-02-03T10:00:00Z",null,null]])") << "DTVENDAPV";
    QTest::newRow("letters in date") << rows(R"([[null,"2026-0a-03T10:00:00",null,null]])") << "DTVENDAPV";
    QTest::newRow("fraction in integer column") << rows(R"([[null,null,null,2.5]])") << "QTD";
    // This is 2^63, one above the largest qlonglong. The next row is a whole number too, but far
    // outside the range, so having no fraction is not enough.
    QTest::newRow("integer beyond range") << rows(R"([[null,null,null,9223372036854775808]])") << "QTD";
    QTest::newRow("huge float in integer column") << rows(R"([[null,null,null,1e30]])") << "QTD";
    QTest::newRow("text in integer column") << rows(R"([[null,null,null,"3"]])") << "QTD";
}

void tst_PacketCodec::malformed()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, mentions);
    try {
        const TDataPacket p = Wire::decodePacket(text);
        // Getting here means no exception came. An exception of another type is not caught below,
        // so it fails the test as well.
        QFAIL(qPrintable(QStringLiteral("decoded %1 rows from a malformed packet").arg(p.rowCount())));
    } catch (const WireError& e) {
        // The fixed opening marks the error as a decoding failure; the second check makes sure it
        // also names the culprit.
        QVERIFY2(e.message().startsWith(QStringLiteral("Pacote inválido")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
    }
}

void tst_PacketCodec::encodeRefusesWhatThePacketCannotCarry_data()
{
    QTest::addColumn<TDataPacket>("packet");
    QTest::addColumn<QString>("mentions");

    // Eleven characters for a size of 10, one more than the longest text the round trip accepts.
    QTest::newRow("text longer than size") << allTypes({QStringLiteral("12345678901"), QVariant(), QVariant(), QVariant()}) << "TEXTO";
    // JSON has no notation for NaN or infinity, so neither can be written as a number.
    QTest::newRow("not a number") << allTypes({QVariant(), std::nan(""), QVariant(), QVariant()}) << "VALOR";
    QTest::newRow("infinity") << allTypes({QVariant(), HUGE_VAL, QVariant(), QVariant()}) << "VALOR";
    QTest::newRow("text in float column") << allTypes({QVariant(), QStringLiteral("abc"), QVariant(), QVariant()}) << "VALOR";
    QTest::newRow("text in datetime column") << allTypes({QVariant(), QVariant(), QVariant(), QStringLiteral("ontem")}) << "QUANDO";
    // Three cells for four columns do not make a whole row, and the encoder must not write a short
    // one.
    QTest::newRow("values do not fill the last row") << allTypes({QVariant(), QVariant(), QVariant()}) << "colunas";
    TDataPacket sizeless;
    // Refused even without rows: the decoder would reject a string column of size 0, so the
    // encoder must not produce it.
    sizeless.fields = {field("NOME", TFieldType::String, 0)};
    QTest::newRow("string column without size") << sizeless << "NOME";
    QTest::newRow("no columns") << TDataPacket() << "colunas";
}

void tst_PacketCodec::encodeRefusesWhatThePacketCannotCarry()
{
    QFETCH(TDataPacket, packet);
    QFETCH(QString, mentions);
    try {
        // The returned text is dropped, because only the exception counts.
        Wire::encodePacket(packet);
        QFAIL("encoded a packet it cannot carry");
    } catch (const WireError& e) {
        QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
    }
}

// Neither the codec nor its tests need an event loop, so no application object is created. Since
// the class with Q_OBJECT lives in this source file, the moc output has to be included after it.
QTEST_APPLESS_MAIN(tst_PacketCodec)
#include "tst_PacketCodec.moc"
