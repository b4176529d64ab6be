// The text routines and error reporting of Consiste, the message catalogue and name=value lists.

#include "PacketFor.h"

#include "services/Consiste.h"
#include "Errors.h"
#include "runtime/HandlerBoundary.h"
#include "services/Mrv_msg.h"
#include "ScriptedInteraction.h"
#include "runtime/Strings.h"

#include <QtTest>

// Lets the enum travel through a QVariant, which QTest::addColumn and QFETCH need for the kind
// column.
Q_DECLARE_METATYPE(TRemoteValue::Kind)

using namespace TestPackets;

class TestConsiste : public QObject {
    Q_OBJECT

private slots:
    void emptyStringCountsOnlyBlanksAsEmpty_data();
    void emptyStringCountsOnlyBlanksAsEmpty();
    void ajustaPadsCodeToWidth_data();
    void ajustaPadsCodeToWidth();
    void mensErroShowsTextThenEndsAction();
    void mensErroWithoutAbortReturns();
    void checkResultServPassesPacketOn();
    void checkResultServRaisesReasonOfFailure_data();
    void checkResultServRaisesReasonOfFailure();

    void msgGivesTextOfKey_data();
    void msgGivesTextOfKey();

    void valuesAndSetValuesKeepNameValueLines_data();
    void valuesAndSetValuesKeepNameValueLines();
};

// Empty means no characters or whitespace alone. The first two rows keep the null QString apart
// from the zero-length one, and the underscore row shows that a mask's blank character counts as
// content.
void TestConsiste::emptyStringCountsOnlyBlanksAsEmpty_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");

    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks of an untouched mask") << "    " << true;
    QTest::newRow("tab and newline") << "\t\n " << true;
    QTest::newRow("one digit") << "1   " << false;
    QTest::newRow("digit after blanks") << "   1" << false;
    QTest::newRow("list text") << "'0001'" << false;
    QTest::newRow("mask blank character is text") << "____" << false;
}

void TestConsiste::emptyStringCountsOnlyBlanksAsEmpty()
{
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QCOMPARE(EmptyString(text), empty);
}

// The expected results follow three steps: trim, return an empty text as it is, else pad with
// zeros on the left up to the width. " 12 " with width 4 becomes "12" and then "0012"; "12345" is
// already longer than 4 and comes back whole.
void TestConsiste::ajustaPadsCodeToWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("adjusted");

    QTest::newRow("one digit") << "1" << 4 << "0001";
    QTest::newRow("typed into the mask") << "1   " << 4 << "0001";
    QTest::newRow("blanks around") << " 12 " << 4 << "0012";
    QTest::newRow("already full") << "0001" << 4 << "0001";
    QTest::newRow("longer is never cut") << "12345" << 4 << "12345";
    // Padding an empty text would give "0000", a code nobody typed, so blank input has to stay
    // empty.
    QTest::newRow("nothing stays nothing") << "" << 4 << "";
    QTest::newRow("blanks stay nothing") << "    " << 4 << "";
    QTest::newRow("other width") << "42" << 10 << "0000000042";
}

void TestConsiste::ajustaPadsCodeToWidth()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, adjusted);
    QCOMPARE(Ajusta(text, width), adjusted);
}

void TestConsiste::mensErroShowsTextThenEndsAction()
{
    ScriptedInteraction person;
    bool after = false;
    bool outerAfter = false;
    const bool completed = Fw::runHandler([&] {
        // The nested lambda adds a second call level, so the test shows that the abort unwinds
        // past the immediate caller up to runHandler, which turns it into a false result.
        [&] {
            MensErro(QStringLiteral("Filial deve ser informada."), true);
            after = true;
        }();
        outerAfter = true;
    });

    QVERIFY(!completed);
    QVERIFY(!after);
    QVERIFY(!outerAfter);
    // Shown once, by MensErro; the abort itself is silent.
    QCOMPARE(person.errors, QStringList{QStringLiteral("Filial deve ser informada.")});
    // Without runHandler the EAbort reaches the caller. This call also records "x", so it has to
    // follow the comparison of person.errors.
    QVERIFY_THROWS_EXCEPTION(EAbort, MensErro(QStringLiteral("x"), true));
}

void TestConsiste::mensErroWithoutAbortReturns()
{
    ScriptedInteraction person;
    // With false the same kind of message is shown, but control returns here; an exception would
    // end the test as a failure.
    MensErro(QStringLiteral("Aviso."), false);
    QCOMPARE(person.errors, QStringList{QStringLiteral("Aviso.")});
}

void TestConsiste::checkResultServPassesPacketOn()
{
    TRemoteValue value;
    value.kind = TRemoteValue::Kind::Packet;
    // One column and two rows, so value(1, 0) below is the second row's code, 0002, and proves
    // that the rows arrive in order.
    value.packet = packet({column(QStringLiteral("CDFILIAL"), TFieldType::String, 4)},
                          {{QStringLiteral("0001")}, {QStringLiteral("0002")}});
    const TDataPacket passed = CheckResultServ(value, true, 0);
    QCOMPARE(passed.columnCount(), 1);
    QCOMPARE(passed.rowCount(), 2);
    QCOMPARE(passed.value(1, 0).toString(), QStringLiteral("0002"));
}

void TestConsiste::checkResultServRaisesReasonOfFailure_data()
{
    QTest::addColumn<TRemoteValue::Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("raised");

    // Raised in place of an empty message, so a failure without a text still carries a reason.
    const QString fallback = QStringLiteral("O servidor de aplicação não retornou dados.");
    QTest::newRow("server error") << TRemoteValue::Kind::ServerError << "Banco de dados indisponível."
                                  << "Banco de dados indisponível.";
    QTest::newRow("transport error") << TRemoteValue::Kind::TransportError << "Não foi possível conectar ao servidor."
                                     << "Não foi possível conectar ao servidor.";
    QTest::newRow("malformed packet") << TRemoteValue::Kind::MalformedPacket << "Pacote de dados inválido."
                                      << "Pacote de dados inválido.";
    QTest::newRow("no message") << TRemoteValue::Kind::ServerError << "" << fallback;
}

void TestConsiste::checkResultServRaisesReasonOfFailure()
{
    QFETCH(TRemoteValue::Kind, kind);
    QFETCH(QString, message);
    QFETCH(QString, raised);

    TRemoteValue value;
    value.kind = kind;
    // The code is the same in all rows and no expected text contains it: the raised message comes
    // from value.message or, when that is empty, from the fallback.
    value.code = -32000;
    value.message = message;
    try {
        CheckResultServ(value, true, 0);
        QFAIL("the failure passed as a packet");
    } catch (const EFrameworkError& e) {
        QCOMPARE(e.message(), raised);
    }
}

void TestConsiste::msgGivesTextOfKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("receipt type") << "CONTACLIENTE" << "Ct. Cliente";
    QTest::newRow("key that prefixes another") << "CANCELADO" << "Ca.";
    QTest::newRow("the longer key") << "CANCELADA" << "Cancelada";
    QTest::newRow("key that is a prefix of a key") << "Cliente" << "Cliente";
    QTest::newRow("prefixed key") << "Cliente_NC" << "Não há cliente cadastrado.";
    QTest::newRow("text holding a bar") << "Titulo" << "Cliente|Não há cliente cadastrado.";
    QTest::newRow("empty text") << "Vazio" << "";
    QTest::newRow("keys are exact in case") << "contacliente" << "contacliente";
    // An unknown key comes back as its own text, which separates it from Vazio, a known key whose
    // text is empty.
    QTest::newRow("missing key gives the key") << "NAOEXISTE" << "NAOEXISTE";
}

void TestConsiste::msgGivesTextOfKey()
{
    QFETCH(QString, key);
    QFETCH(QString, text);

    TMessages messages;
    // Cliente_NC stands before Cliente, so a lookup by prefix would find the wrong line; the key
    // has to match in full up to the bar. The split is at the first bar: the Titulo line gives the
    // key Titulo and keeps its second bar in the text.
    messages.Messages = {
        QStringLiteral("Cliente_NC|Não há cliente cadastrado."),
        QStringLiteral("Cliente|Cliente"),
        QStringLiteral("CANCELADA|Cancelada"),
        QStringLiteral("CANCELADO|Ca."),
        QStringLiteral("CONTACLIENTE|Ct. Cliente"),
        QStringLiteral("Titulo|Cliente|Não há cliente cadastrado."),
        QStringLiteral("Vazio|"),
    };
    QCOMPARE(messages.Msg(key), text);
}

void TestConsiste::valuesAndSetValuesKeepNameValueLines_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("after");

    const QStringList two{QStringLiteral("chbPendente=S"), QStringLiteral("stCliente='0001','0002'")};
    QTest::newRow("adds") << QStringList{} << "rbtTodos" << "S" << QStringList{QStringLiteral("rbtTodos=S")};
    QTest::newRow("replaces in place") << two << "chbPendente" << "N"
                                       << QStringList{QStringLiteral("chbPendente=N"), QStringLiteral("stCliente='0001','0002'")};
    // The match ignores case, but the line is rewritten with the name as passed, so chbPendente=S
    // becomes CHBPENDENTE=N in the same position.
    QTest::newRow("names ignore case") << two << "CHBPENDENTE" << "N"
                                       << QStringList{QStringLiteral("CHBPENDENTE=N"), QStringLiteral("stCliente='0001','0002'")};
    // Setting an empty value deletes the line rather than leaving stCliente= behind.
    QTest::newRow("empty value removes") << two << "stCliente" << "" << QStringList{QStringLiteral("chbPendente=S")};
    QTest::newRow("empty value of a missing name") << two << "stConsumidor" << "" << two;
    // The name ends at the first =, so a=b=c reads back as name a with value b=c.
    QTest::newRow("value holding =") << QStringList{} << "a" << "b=c" << QStringList{QStringLiteral("a=b=c")};
    QTest::newRow("prefix name is another name") << two << "chb" << "X"
                                                 << (two + QStringList{QStringLiteral("chb=X")});
}

void TestConsiste::valuesAndSetValuesKeepNameValueLines()
{
    QFETCH(QStringList, before);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QStringList, after);

    TStrings strings;
    strings.Lines = before;
    strings.SetValues(name, value);
    QCOMPARE(strings.Lines, after);
    // Holds for the removing rows too: a name that is not in the list reads as an empty string,
    // and QCOMPARE treats null and empty QStrings as equal.
    QCOMPARE(strings.Values(name), value);
    QCOMPARE(strings.Values(QStringLiteral("naoexiste")), QString());
}

QTEST_MAIN(TestConsiste)
#include "tst_consiste.moc"
