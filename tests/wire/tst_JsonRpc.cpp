#include "JsonRpc.h"
#include "PacketCodec.h"

#include <QTest>

using namespace Wire;

class tst_JsonRpc : public QObject {
    Q_OBJECT

private slots:
    void requestRoundTrip();
    void requestFaults_data();
    void requestFaults();
    void paramsThatAreNotStringsAreReportedNotThrown_data();
    void paramsThatAreNotStringsAreReportedNotThrown();
    void requestWithoutIdIsNotification();
    void resultAnswerCarriesThePacket();
    void errorAnswer();
    void malformedAnswers_data();
    void malformedAnswers();
};

void tst_JsonRpc::requestRoundTrip()
{
    const std::string text = Rpc::requestText(42, QStringLiteral("getItens"), {QStringLiteral("0001"), QStringLiteral("São ''x''")});
    const Rpc::Request r = Rpc::parseRequest(text);
    QCOMPARE(r.idText, std::string("42"));
    QVERIFY(!r.notification);
    QCOMPARE(r.method, QStringLiteral("getItens"));
    QCOMPARE(r.params, (QStringList{QStringLiteral("0001"), QStringLiteral("São ''x''")}));
    QVERIFY(r.paramsProblem.isEmpty());
}

void tst_JsonRpc::requestFaults_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("idText");
    QTest::newRow("not JSON") << QByteArray("{\"jsonrpc\":") << int(Rpc::ParseError) << QByteArray("null");
    QTest::newRow("empty body") << QByteArray() << int(Rpc::ParseError) << QByteArray("null");
    QTest::newRow("batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"getItens"}])") << int(Rpc::InvalidRequest) << QByteArray("null");
    QTest::newRow("string") << QByteArray(R"("getItens")") << int(Rpc::InvalidRequest) << QByteArray("null");
    QTest::newRow("no version") << QByteArray(R"({"id":3,"method":"getItens","params":[]})") << int(Rpc::InvalidRequest) << QByteArray("3");
    QTest::newRow("old version") << QByteArray(R"({"jsonrpc":"1.0","id":3,"method":"getItens"})") << int(Rpc::InvalidRequest) << QByteArray("3");
    QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":"a","params":[]})") << int(Rpc::InvalidRequest) << QByteArray("\"a\"");
    QTest::newRow("method not text") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":7})") << int(Rpc::InvalidRequest) << QByteArray("3");
    QTest::newRow("id an object") << QByteArray(R"({"jsonrpc":"2.0","id":{},"method":"getItens"})") << int(Rpc::InvalidRequest) << QByteArray("null");
    QTest::newRow("params a string") << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"getItens","params":"0001"})") << int(Rpc::InvalidRequest) << QByteArray("3");
}

void tst_JsonRpc::requestFaults()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QByteArray, idText);
    try {
        Rpc::parseRequest(std::string_view(body.constData(), size_t(body.size())));
        QFAIL("accepted a bad request");
    } catch (const Rpc::RpcFault& f) {
        QCOMPARE(f.code(), code);
        QCOMPARE(QByteArray::fromStdString(f.idText()), idText);
        QVERIFY(!f.message().isEmpty());
    }
}

void tst_JsonRpc::paramsThatAreNotStringsAreReportedNotThrown_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("number in params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":["0001",42]})");
    QTest::newRow("null in params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":[null]})");
    QTest::newRow("named params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"getItens","params":{"CdFilial":"0001"}})");
}

void tst_JsonRpc::paramsThatAreNotStringsAreReportedNotThrown()
{
    // The method must be looked up first (an unknown one answers -32601), so a bad params
    // value is only recorded here.
    QFETCH(QByteArray, body);
    const Rpc::Request r = Rpc::parseRequest(std::string_view(body.constData(), size_t(body.size())));
    QCOMPARE(r.method, QStringLiteral("getItens"));
    QVERIFY(!r.paramsProblem.isEmpty());
}

void tst_JsonRpc::requestWithoutIdIsNotification()
{
    const Rpc::Request r = Rpc::parseRequest(R"({"jsonrpc":"2.0","method":"getItens","params":[]})");
    QVERIFY(r.notification);
}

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
    const std::string text = Rpc::errorText("5", Rpc::InvalidParams, QStringLiteral("Filial inválida: \"12345\"."));
    const Rpc::Response r = Rpc::parseResponse(text);
    QVERIFY(!r.ok);
    QCOMPARE(r.idText, std::string("5"));
    QCOMPARE(r.errorCode, int(Rpc::InvalidParams));
    QCOMPARE(r.errorMessage, QStringLiteral("Filial inválida: \"12345\"."));
}

void tst_JsonRpc::malformedAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("mentions");
    const QByteArray packet = R"({"fields":[{"name":"A","type":"float"}],"rows":[[1]]})";
    QTest::newRow("not JSON") << QByteArray("<html>") << "JSON";
    QTest::newRow("no version") << QByteArray(R"({"id":1,"result":)" + packet + "}") << "jsonrpc";
    QTest::newRow("no id") << QByteArray(R"({"jsonrpc":"2.0","result":)" + packet + "}") << "id";
    QTest::newRow("neither result nor error") << QByteArray(R"({"jsonrpc":"2.0","id":1})") << "result";
    QTest::newRow("both result and error") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":)" + packet + R"(,"error":{"code":1,"message":"x"}})") << "error";
    QTest::newRow("result not a packet") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":"ok"})") << "result";
    QTest::newRow("error without message") << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000}})") << "message";
    QTest::newRow("error code as text") << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":"-32000","message":"x"}})") << "código";
    QTest::newRow("malformed packet") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"fields":[{"name":"A","type":"float"}],"rows":[["1"]]}})") << "coluna A";
}

void tst_JsonRpc::malformedAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, mentions);
    try {
        Rpc::parseResponse(std::string_view(body.constData(), size_t(body.size())));
        QFAIL("accepted a malformed answer");
    } catch (const WireError& e) {
        QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
    }
}

QTEST_APPLESS_MAIN(tst_JsonRpc)
#include "tst_JsonRpc.moc"
