/*
 * Checks the JSON-RPC 2.0 layer from both ends: requests are written, parsed, refused or split out
 * of a batch, and answers are built, parsed whole or fed to a stream in pieces. Requests fail with
 * an RpcFault that carries a code and the id to answer with, answers with a WireError that is
 * known by its message. Most tests run over a table of bodies in which each row isolates one rule.
 * The streaming tests take the whole-text parser as their reference, so a change to one reader
 * must be matched in the other.
 */
#include "wire/JsonRpc.h"
#include "wire/PacketCodec.h"

#include <QDateTime>
#include <QTest>

#include <functional>
#include <limits>

using namespace Wire;

// Qt Test pairs each test with the slot of the same name ending in _data and runs it once for each
// row of that table. The slots share no state, so their order does not matter.
class tst_JsonRpc : public QObject {
    Q_OBJECT

private slots:
    void requestRoundTrip();
    void requestFaults_data();
    void requestFaults();
    void paramsThatAreNotStringsAreReportedNotThrown_data();
    void paramsThatAreNotStringsAreReportedNotThrown();
    void requestWithoutIdIsNotification();
    void requestIdIsEchoedAsJson_data();
    void requestIdIsEchoedAsJson();
    void requestKeyGivenTwiceKeepsTheLast();
    void batchIsSplitIntoItsCalls_data();
    void batchIsSplitIntoItsCalls();
    void resultAnswerCarriesThePacket();
    void errorAnswer();
    void malformedAnswers_data();
    void malformedAnswers();
    void longTextsWithinTheirBoundsAreRead();
    void answerReadInPiecesIsTheSame_data();
    void answerReadInPiecesIsTheSame();
    void firstRowsAreReadableWhileTheRestArrives();
};

void tst_JsonRpc::requestRoundTrip()
{
    // The doubled quotes and the accented letter must come back unchanged: the parser hands over
    // the text of a parameter and interprets nothing in it.
    const std::string text = Rpc::requestText(42, QStringLiteral("getItens"), {QStringLiteral("0001"), QStringLiteral("São ''x''")});
    const Rpc::Request r = Rpc::parseRequest(text);
    // idText holds the id as JSON text, so the number 42 reads 42 while a text id would keep its
    // quotes.
    QCOMPARE(r.idText, std::string("42"));
    QVERIFY(!r.notification);
    QCOMPARE(r.method, QStringLiteral("getItens"));
    QCOMPARE(r.params, (QStringList{QStringLiteral("0001"), QStringLiteral("São ''x''")}));
    QVERIFY(r.paramsProblem.isEmpty());
}

// The third column is the id that the error answer has to carry: the request's own where a usable
// one was read, null where the text is not JSON or the id is of a kind that cannot be echoed.
void tst_JsonRpc::requestFaults_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("idText");
    QTest::newRow("not JSON") << QByteArray("{\"jsonrpc\":") << int(Rpc::ParseError) << QByteArray("null");
    QTest::newRow("empty body") << QByteArray() << int(Rpc::ParseError) << QByteArray("null");
    // An array is sound JSON, hence InvalidRequest and not ParseError; parseRequest() takes a
    // single call, and batches go through splitBatch() first.
    QTest::newRow("batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"getItens"}])") << int(Rpc::InvalidRequest) << QByteArray("null");
    QTest::newRow("string") << QByteArray(R"("getItens")") << int(Rpc::InvalidRequest) << QByteArray("null");
    QTest::newRow("no version") << QByteArray(R"({"id":3,"method":"getItens","params":[]})") << int(Rpc::InvalidRequest) << QByteArray("3");
    QTest::newRow("old version") << QByteArray(R"({"jsonrpc":"1.0","id":3,"method":"getItens"})") << int(Rpc::InvalidRequest) << QByteArray("3");
    // The expected id keeps its quotes, since it is put into the answer as it stands.
    QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":"a","params":[]})") << int(Rpc::InvalidRequest) << QByteArray("\"a\"");
    QTest::newRow("method not text") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":7})") << int(Rpc::InvalidRequest) << QByteArray("3");
    QTest::newRow("id an object") << QByteArray(R"({"jsonrpc":"2.0","id":{},"method":"getItens"})") << int(Rpc::InvalidRequest) << QByteArray("null");
    QTest::newRow("params a string") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"getItens","params":"0001"})") << int(Rpc::InvalidRequest) << QByteArray("3");
    // The whole text must be JSON before anything else is judged.
    QTest::newRow("bad JSON after a params problem") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"getItens","params":[1],})") << int(Rpc::ParseError) << QByteArray("null");
    // The length is given because a QByteArray made from a plain literal stops at the NUL, which
    // would leave a valid request. The request has 44 bytes, the NUL and the word add 8, which
    // makes 52.
    QTest::newRow("NUL byte, then anything") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"getItens"})" "\0garbage", 52) << int(Rpc::ParseError) << QByteArray("null");
    // 0xC3 opens a two-byte sequence, but the closing quote follows it, so the key is not valid
    // UTF-8. The fault counts although the key is one that no call uses.
    QTest::newRow("bad UTF-8 in a key") << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"getItens\",\"\xC3\":1}") << int(Rpc::ParseError) << QByteArray("null");
    QTest::newRow("lone surrogate in the id") << QByteArray(R"({"jsonrpc":"2.0","id":"\uD800","method":"getItens"})") << int(Rpc::ParseError) << QByteArray("null");
    // The last of two equal keys counts, even when it is the worse one: the array replaces the 3,
    // and with it goes the id that could have been echoed.
    QTest::newRow("id given twice, the last an array") << QByteArray(R"({"id":3,"id":[],"jsonrpc":"2.0","method":"getItens"})") << int(Rpc::InvalidRequest) << QByteArray("null");
    // The id comes after the bad version and is still reported, so the version can only be judged
    // once the whole object has been read.
    QTest::newRow("version given twice, the last old") << QByteArray(R"({"jsonrpc":"2.0","jsonrpc":"1.0","id":3,"method":"getItens"})") << int(Rpc::InvalidRequest) << QByteArray("3");
    // Only members of the outermost object count, so a method nested in x does not stand in for
    // the missing one.
    QTest::newRow("method only inside another value") << QByteArray(R"({"jsonrpc":"2.0","id":3,"x":{"method":"getItens"}})") << int(Rpc::InvalidRequest) << QByteArray("3");
}

void tst_JsonRpc::requestFaults()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QByteArray, idText);
    try {
        // The view takes its length from the array and not from a terminator, so the row with the
        // NUL byte reaches the parser whole.
        Rpc::parseRequest(std::string_view(body.constData(), size_t(body.size())));
        QFAIL("accepted a bad request");
    } catch (const Rpc::RpcFault& f) {
        QCOMPARE(f.code(), code);
        QCOMPARE(QByteArray::fromStdString(f.idText()), idText);
        QVERIFY(!f.message().isEmpty());
    }
}

// Every row is a well-formed call whose params are not a plain list of texts: an element of
// another type, a nested list, or an object with names.
void tst_JsonRpc::paramsThatAreNotStringsAreReportedNotThrown_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("number in params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",42]})");
    QTest::newRow("null in params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":[null]})");
    QTest::newRow("named params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":{"CdFilial":"0001"}})");
    QTest::newRow("list in params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",["2"]]})");
}

void tst_JsonRpc::paramsThatAreNotStringsAreReportedNotThrown()
{
    // The method must be looked up first (an unknown one answers -32601), so a bad params
    // value is only recorded here.
    QFETCH(QByteArray, body);
    // No exception may leave this call, as the caller needs the method name before it can choose
    // which error to answer.
    const Rpc::Request r = Rpc::parseRequest(std::string_view(body.constData(), size_t(body.size())));
    QCOMPARE(r.method, QStringLiteral("getItens"));
    QVERIFY(!r.paramsProblem.isEmpty());
}

// Only a missing id makes a notification. An id that is present and null does not, as the null row
// of the id table shows.
void tst_JsonRpc::requestWithoutIdIsNotification()
{
    const Rpc::Request r = Rpc::parseRequest(R"({"jsonrpc":"2.0","method":"getItens","params":[]})");
    QVERIFY(r.notification);
}

void tst_JsonRpc::requestIdIsEchoedAsJson_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("echoed");
    QTest::newRow("number") << QByteArray("7") << QByteArray("7");
    // Numbers come back exactly as written: a client matches its answers by the id it sent.
    QTest::newRow("negative zero") << QByteArray("-0") << QByteArray("-0");
    QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << QByteArray("18446744073709551615");
    // This is 2^64 + 1. A parser that went through a double would send back 18446744073709551616,
    // and the client would find no call with that id.
    QTest::newRow("beyond 64 bits") << QByteArray("18446744073709551617") << QByteArray("18446744073709551617");
    QTest::newRow("fraction") << QByteArray("1.50") << QByteArray("1.50");
    QTest::newRow("exponent") << QByteArray("1e2") << QByteArray("1e2");
    // A double would overflow to infinity here, which JSON cannot write at all.
    QTest::newRow("beyond a double") << QByteArray("1E400") << QByteArray("1E400");
    QTest::newRow("text") << QByteArray(R"("abc")") << QByteArray(R"("abc")");
    QTest::newRow("text with escapes") << QByteArray(R"("a\u00e9\"b\/\n")") << QByteArray("\"a\xC3\xA9\\\"b/\\n\"");
    QTest::newRow("null") << QByteArray("null") << QByteArray("null");
}

void tst_JsonRpc::requestIdIsEchoedAsJson()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, echoed);
    // The id is pasted in without quotes of its own, so each row decides whether it is a number, a
    // text or null.
    const QByteArray body = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"getItens","params":["0001"]})";
    const Rpc::Request r = Rpc::parseRequest(std::string_view(body.constData(), size_t(body.size())));
    QCOMPARE(QByteArray::fromStdString(r.idText), echoed);
    QVERIFY(!r.notification);
}

void tst_JsonRpc::requestKeyGivenTwiceKeepsTheLast()
{
    // The byte-order mark needs an ordinary literal, since a raw one would keep the backslashes as
    // text. The first id, method and params are all replaced by later ones.
    const Rpc::Request r = Rpc::parseRequest(
        "\xEF\xBB\xBF" R"({"id":1,"method":"x","params":[2],"jsonrpc":"2.0","id":"b","method":"getItens","params":["0001","2"]})");
    QCOMPARE(r.idText, std::string("\"b\""));
    QCOMPARE(r.method, QStringLiteral("getItens"));
    QCOMPARE(r.params, (QStringList{QStringLiteral("0001"), QStringLiteral("2")}));
    // The first params, [2], would have been a problem; replacing the list has to clear what was
    // noted about it.
    QVERIFY(r.paramsProblem.isEmpty());
}

void tst_JsonRpc::batchIsSplitIntoItsCalls_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("calls"); // the texts of the calls; empty with a fault or no batch
    QTest::addColumn<int>("fault"); // 0: none; -1: not a batch
    const QByteArray a = R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001","1"]})";
    // The id and the params hold commas, brackets and an escaped quote, so a splitter that counted
    // brackets without following the texts would cut this call in the wrong place.
    const QByteArray b = R"({"jsonrpc":"2.0","id":"x,]\"}","method":"q","params":["[",","]})";
    QTest::newRow("one request, no batch") << a << QByteArrayList() << -1;
    QTest::newRow("two calls") << "[" + a + "," + a + "]" << QByteArrayList{a, a} << 0;
    // The blanks and line breaks around the members belong to the batch, so the expected texts
    // begin and end exactly with each call.
    QTest::newRow("commas and brackets inside texts") << " [ " + b + " ,\n" + a + " ] " << QByteArrayList{b, a} << 0;
    // Splitting does not judge the members: a 1 or a list comes out as a text of its own, and a
    // single bad member does not spoil the batch.
    QTest::newRow("members of any kind") << QByteArray(R"([1,[2,3],{"a":[4]}])") << QByteArrayList{"1", "[2,3]", R"({"a":[4]})"} << 0;
    QTest::newRow("empty") << QByteArray("[ ]") << QByteArrayList() << int(Rpc::InvalidRequest);
    // The test passes a bound of 3, so these four members are one too many.
    QTest::newRow("beyond the bound") << QByteArray("[1,2,3,4]") << QByteArrayList() << int(Rpc::InvalidRequest);
    QTest::newRow("not JSON") << "[" + a + "," << QByteArrayList() << int(Rpc::ParseError);
}

void tst_JsonRpc::batchIsSplitIntoItsCalls()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, calls);
    QFETCH(int, fault);
    try {
        // A body that is no array gives an empty optional and not a fault, which leaves the caller
        // to parse it as a single request.
        const auto split = Rpc::splitBatch(std::string_view(body.constData(), size_t(body.size())), 3);
        QCOMPARE(split.has_value(), fault != -1);
        QCOMPARE(fault <= 0, true);
        QByteArrayList texts;
        // The views own no text, so each one is copied before the comparison. For a body that is
        // no batch the loop runs over an empty vector and texts stays empty.
        for (const std::string_view text : split.value_or(std::vector<std::string_view>()))
            texts.append(QByteArray(text.data(), qsizetype(text.size())));
        QCOMPARE(texts, calls);
    } catch (const Rpc::RpcFault& e) {
        // A row that expects calls has fault 0, so an unexpected RpcFault fails here on its code.
        QCOMPARE(e.code(), fault);
        QVERIFY(!e.message().isEmpty());
    }
}

// Runs the answer's path from end to end: encodePacket() writes the packet, resultText() wraps it,
// and parseResponse() must give back the same row. The id goes in as JSON text, quotes included.
void tst_JsonRpc::resultAnswerCarriesThePacket()
{
    TDataPacket p;
    p.fields = {TPacketField{QStringLiteral("NMTIPORECE"), TFieldType::String, 40}};
    p.values = {QStringLiteral("Cartão")};
    const std::string text = Rpc::resultText("\"abc\"", encodePacket(p));
    const Rpc::Response r = Rpc::parseResponse(text);
    QVERIFY(r.ok);
    QCOMPARE(r.idText, std::string("\"abc\""));
    QCOMPARE(r.packet.rowCount(), 1);
    QCOMPARE(r.packet.value(0, 0), QVariant(QStringLiteral("Cartão")));
}

void tst_JsonRpc::errorAnswer()
{
    // The quotes inside the message have to be escaped on the way out; otherwise the answer would
    // end early and not parse.
    const std::string text = Rpc::errorText("5", Rpc::InvalidParams, QStringLiteral("Filial inválida: \"12345\"."));
    const Rpc::Response r = Rpc::parseResponse(text);
    QVERIFY(!r.ok);
    QCOMPARE(r.idText, std::string("5"));
    QCOMPARE(r.errorCode, int(Rpc::InvalidParams));
    QCOMPARE(r.errorMessage, QStringLiteral("Filial inválida: \"12345\"."));
}

// The second column is a fragment that the error message must contain, so that each body is
// refused for its own reason and not by some other check. Changing the wording of those messages
// means changing these fragments.
void tst_JsonRpc::malformedAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("mentions");
    const QByteArray packet = R"({"fields":[{"name":"A","type":"float"}],"rows":[[1]]})";
    QTest::newRow("not JSON") << QByteArray("<html>") << "JSON";
    QTest::newRow("no version") << QByteArray(R"({"id":1,"result":)" + packet + "}") << "jsonrpc";
    QTest::newRow("no id") << QByteArray(R"({"jsonrpc":"2.0","result":)" + packet + "}") << "id";
    QTest::newRow("neither result nor error") << QByteArray(R"({"jsonrpc":"2.0","id":1})") << "result";
    // Each of the two members is valid by itself; the answer is refused for having both.
    QTest::newRow("both result and error") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":)" + packet + R"(,"error":{"code":1,"message":"x"}})") << "error";
    QTest::newRow("result not a packet") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":"ok"})") << "result";
    QTest::newRow("error without message") << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000}})") << "message";
    QTest::newRow("error code as text") << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":"-32000","message":"x"}})") << "código";
    // The column is a float and the value a text, "1". The message has to name the column, which
    // tells the reader where in a wide packet the fault lies.
    QTest::newRow("malformed packet") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"fields":[{"name":"A","type":"float"}],"rows":[["1"]]}})") << "coluna A";
    // A text outside the rows is refused once it passes 64 KiB, before the rest is held.
    const QByteArray past(64 * 1024 + 1, 'x');
    // The filler has 65537 bytes, one more than the bound of 65536. An error's message has a
    // refusal of its own, while names and ids share the general one for texts outside the rows.
    QTest::newRow("error message beyond its bound")
        << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":")" + past + R"("}})") << "mensagem do erro passa de 65536 bytes";
    QTest::newRow("column name beyond its bound")
        << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"fields":[{"name":")" + past + R"(","type":"float"}],"rows":[]}})") << "fora das linhas";
    QTest::newRow("string id beyond its bound") << QByteArray(R"({"jsonrpc":"2.0","id":")" + past + R"(","error":{"code":1,"message":"x"}})")
                                                << "fora das linhas";
}

void tst_JsonRpc::longTextsWithinTheirBoundsAreRead()
{
    // At its bound an error's message is read whole; a value of the rows has none of its own.
    const QByteArray message(64 * 1024, 'x');
    const Rpc::Response error = Rpc::parseResponse(
        (R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":")" + message + R"("}})").toStdString());
    // The filler is plain ASCII, so the number of characters in the QString equals the number of
    // bytes sent.
    QCOMPARE(error.errorMessage.size(), message.size());
    const QByteArray value(1024 * 1024, 'y');
    // The value has 1048576 bytes, sixteen times the bound for texts outside the rows. The column
    // declares a size of 2000000 so that its own limit is not what decides.
    const Rpc::Response result = Rpc::parseResponse(
        (R"({"jsonrpc":"2.0","id":1,"result":{"fields":[{"name":"A","type":"string","size":2000000}],"rows":[[")" + value + R"("]]}})")
            .toStdString());
    QVERIFY(result.ok);
    QCOMPARE(result.packet.values.text(0).size(), size_t(value.size()));
}

void tst_JsonRpc::malformedAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, mentions);
    try {
        // Only a WireError is expected; another type of exception would escape the handler below
        // and fail the test.
        Rpc::parseResponse(std::string_view(body.constData(), size_t(body.size())));
        QFAIL("accepted a malformed answer");
    } catch (const WireError& e) {
        QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
    }
}

namespace {

/// What reading an answer gave: the packet written back as text, or the error's message.
QString outcome(const std::function<Rpc::Response()>& read)
{
    // Turns success, error answer and refusal into one comparable text, so two ways of reading
    // agree only when their ids, values and error messages all do. Writing the packet back as text
    // makes one comparison cover every field and row.
    try {
        const Rpc::Response r = read();
        if (!r.ok)
            return QStringLiteral("error %1 %2").arg(r.errorCode).arg(r.errorMessage);
        return QStringLiteral("id %1 ").arg(QString::fromStdString(r.idText)) + QString::fromStdString(encodePacket(r.packet));
    } catch (const WireError& e) {
        return e.message();
    }
}

} // namespace

// The table has no expected result: the test compares the reading in pieces with the reading of
// the whole, whatever that gives. A row name tells what the body exercises and is not itself
// checked.
void tst_JsonRpc::answerReadInPiecesIsTheSame_data()
{
    QTest::addColumn<QByteArray>("body");
    TDataPacket p;
    p.fields = {TPacketField{QStringLiteral("NMCONSUMIDOR"), TFieldType::String, 40}, TPacketField{QStringLiteral("VRPEDIDO"), TFieldType::Float, 0},
                TPacketField{QStringLiteral("NRSEQ"), TFieldType::Integer, 0}, TPacketField{QStringLiteral("DTVENDA"), TFieldType::DateTime, 0}};
    // Three rows of four columns, stored one after another. They hold values that are easily lost:
    // -9007199254740993 is -(2^53 + 1), which no double can hold, 5e-324 is the smallest positive
    // double, and the emoji takes four UTF-8 bytes that small pieces split.
    p.values = {QStringLiteral("Conceição \"Cida\" 😀\\\t"), -1234.5e-3, qlonglong(-9007199254740993LL), QDateTime(QDate(2026, 12, 18), QTime(10, 15, 0, 40)),
                QVariant(), 1e300, qlonglong(0), QVariant(),
                QString(), 5e-324, std::numeric_limits<qlonglong>::max(), QDateTime(QDate(2026, 1, 1), QTime(0, 0))};
    const QByteArray good = QByteArray::fromStdString(Rpc::resultText("7", encodePacket(p)));
    // Stops inside the list of rows. The rows of the table built on it add one row, then "]]}}" to
    // close that row, the list, the result and the answer, so the fault sits in a value and not in
    // the frame.
    const QByteArray head = R"({"jsonrpc":"2.0","id":7,"result":{"fields":[{"name":"T","type":"string","size":9},{"name":"V","type":"float"}],"rows":[)";
    QTest::newRow("packet of every type") << good;
    // The rows come before the fields here, so their values arrive while the column types are
    // still unknown.
    QTest::newRow("spaced out, unknown members, byte-order mark")
        << QByteArray("\xEF\xBB\xBF { \"extra\" : [ {\"a\": [1, 2.5e3, true, false, null]} ] ,\r\n\t\"jsonrpc\" : \"2.0\" , \"id\" : \"x\\u00e7\" , \"result\" : "
                      "{ \"rows\" : [ [ \"\\ud83d\\ude00\\/\" , -0 ] ] , \"fields\" : [ { \"name\" : \"T\" , \"type\" : \"string\" , \"size\" : 9 } , "
                      "{ \"name\" : \"V\" , \"type\" : \"float\" } ] } } \n");
    QTest::newRow("error answer") << QByteArray::fromStdString(Rpc::errorText("3", Rpc::ServerError, QStringLiteral("Banco de dados indisponível.")));
    QTest::newRow("cut short") << good.left(good.size() - 3);
    // The text ends within null, so the stream is left holding half a literal when it is told to
    // finish.
    QTest::newRow("literal cut short") << QByteArray(head + "[\"a\",nul");
    QTest::newRow("trailing garbage") << QByteArray(good + " }");
    QTest::newRow("leading zero") << QByteArray(head + "[\"a\",01]]}}");
    QTest::newRow("fraction without digits") << QByteArray(head + "[\"a\",1.]]}}");
    QTest::newRow("float overflow") << QByteArray(head + "[\"a\",1e400]]}}");
    QTest::newRow("float underflow is zero") << QByteArray(head + "[\"a\",1e-400]]}}");
    // This is ten times 2^64, far outside the range of a 64-bit integer.
    QTest::newRow("integer beyond 64 bits is a float") << QByteArray(head + "[\"a\",184467440737095516160]]}}");
    QTest::newRow("lone low surrogate") << QByteArray(head + "[\"\\udc00\",1]]}}");
    QTest::newRow("high surrogate without its pair") << QByteArray(head + "[\"\\ud83dx\",1]]}}");
    QTest::newRow("unknown escape") << QByteArray(head + "[\"\\x\",1]]}}");
    QTest::newRow("short unicode escape") << QByteArray(head + "[\"\\u12\",1]]}}");
    QTest::newRow("control character in text") << QByteArray(head + "[\"a\tb\",1]]}}");
    // C0 AF is a two-byte spelling of the slash, which UTF-8 allows only as the single byte 2F.
    QTest::newRow("overlong UTF-8") << QByteArray(head + "[\"\xC0\xAF\",1]]}}");
    // ED A0 80 would decode to U+D800, half of a surrogate pair and no character in UTF-8.
    QTest::newRow("UTF-8 surrogate") << QByteArray(head + "[\"\xED\xA0\x80\",1]]}}");
    // E2 announces three bytes, but the closing quote comes after the second.
    QTest::newRow("UTF-8 cut inside a text") << QByteArray(head + "[\"\xE2\x82\",1]]}}");
    // These four bytes would decode to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray(head + "[\"\xF4\x90\x80\x80\",1]]}}");
    QTest::newRow("missing comma") << QByteArray(head + "[\"a\" 1]]}}");
    QTest::newRow("comma before the end") << QByteArray(head + "[\"a\",1,]]}}");
    QTest::newRow("key without colon") << QByteArray(R"({"jsonrpc" "2.0"})");
    QTest::newRow("mismatched brackets") << QByteArray(head + "[\"a\",1}]}}");
    // The mark is EF BB BF; here its last byte is missing and an object follows. With pieces of
    // one byte the stream must hold back its judgement until the third byte.
    QTest::newRow("half a byte-order mark") << QByteArray("\xEF\xBB{}");
    QTest::newRow("single quotes") << QByteArray("{'jsonrpc':'2.0'}");
    QTest::newRow("empty") << QByteArray();
}

void tst_JsonRpc::answerReadInPiecesIsTheSame()
{
    QFETCH(QByteArray, body);
    const std::string_view text(body.constData(), size_t(body.size()));
    const QString whole = outcome([&] { return Rpc::parseResponse(text); });
    // Pieces of one byte put a break at every position, inside escapes, numbers and multi-byte
    // characters; 2, 3 and 7 shift the breaks around, and 4096 takes each of these bodies in one
    // go.
    for (const size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(4096)}) {
        const QString inPieces = outcome([&] {
            Rpc::ResponseStream stream;
            for (size_t at = 0; at < text.size(); at += piece) {
                // feed() returns false when it wants no more. Feeding stops there, and finish()
                // has to report the outcome, just as it does for the empty body, for which this
                // loop never runs.
                if (!stream.feed(text.substr(at, piece)))
                    break;
            }
            return stream.finish();
        });
        QVERIFY2(inPieces == whole, qPrintable(QStringLiteral("pieces of %1 bytes: %2\nwhole: %3").arg(piece).arg(inPieces, whole)));
    }
    // Shows what each row gave, as the comparison alone does not tell whether a body was accepted
    // or refused.
    qDebug().noquote() << whole.left(160);
}

void tst_JsonRpc::firstRowsAreReadableWhileTheRestArrives()
{
    const std::string body = R"({"jsonrpc":"2.0","id":1,"result":{"fields":[{"name":"N","type":"string","size":5},)"
                             R"({"name":"V","type":"float"},{"name":"D","type":"datetime"}],)"
                             R"("rows":[["um",1.5,"2026-12-18T10:15:00"],["dois",null,null],["três",3,"2026-12-19T00:00:00"]]}})";
    // The text before the first occurrence of the marker. A marker that is not in the body would
    // yield the whole body, so each has to be spelled exactly as it appears there.
    const auto upTo = [&](std::string_view marker) { return body.substr(0, body.find(marker)); };
    // How many rows are whole when the body stops just before a marker.
    const std::vector<std::pair<std::string_view, int>> cuts = {
        {R"("fields")", 0}, {R"("rows")", 0}, {R"(["um")", 0}, {"1.5", 0}, {R"(,["dois")", 1}, {R"(["três")", 2}, {"]]}}", 2},
    };
    // A row counts once its closing bracket has arrived: before "1.5" there are 0, before the
    // comma ahead of "dois" 1. The last marker starts with the third row's own bracket, so that
    // row is still open and the count stays at 2.
    for (const auto& [marker, whole] : cuts) {
        Rpc::ResponseStream stream;
        // The fed text is a temporary that is gone after this line, so the stream has to keep
        // whatever it still needs.
        QVERIFY(stream.feed(upTo(marker)));
        QVERIFY2(stream.wholeRowsArriving() == whole, marker.data());
    }

    Rpc::ResponseStream stream;
    QVERIFY(stream.feed(upTo(R"(["três")")));
    // Asks for five rows while the third has not begun, so the two that are whole come back.
    const TDataPacket first = stream.firstRows(5); // no more than are whole
    QCOMPARE(first.columnCount(), 3);
    QCOMPARE(first.fields[0].size, 5);
    QCOMPARE(first.rowCount(), 2);
    QVERIFY(first.checked);
    QCOMPARE(first.value(0, 0).toString(), QStringLiteral("um"));
    QCOMPARE(first.value(0, 1).toDouble(), 1.5);
    QCOMPARE(first.value(0, 2).toDateTime(), QDateTime(QDate(2026, 12, 18), QTime(10, 15)));
    // A null in the rows is read as an invalid QVariant, not as zero.
    QVERIFY(!first.value(1, 1).isValid());
    // The rows can be asked for again, and a smaller number than are there is respected.
    QCOMPARE(stream.firstRows(1).rowCount(), 1);

    // The copy is the stream's no more: the answer goes on to the end whole.
    QVERIFY(stream.feed(std::string_view(body).substr(body.find(R"(["três")"))));
    QCOMPARE(stream.wholeRowsArriving(), 0); // the list has ended
    const Rpc::Response response = stream.finish();
    // The rows handed out early are not missing from the final packet: it has all three.
    QCOMPARE(response.packet.rowCount(), 3);
    QCOMPARE(response.packet.value(2, 0).toString(), QStringLiteral("três"));
    // The early copy is still readable after the stream has gone on and finished, so it does not
    // depend on the stream's buffers.
    QCOMPARE(first.value(1, 0).toString(), QStringLiteral("dois"));
}

// No application object is created, as nothing here needs an event loop. The generated moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_APPLESS_MAIN(tst_JsonRpc)
#include "tst_JsonRpc.moc"
