// The screen's data sets: declared fields, the calculated unit value, the situation texts,
// date-time texts in the user's locale, and the message catalogue.

#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "runtime/Context.h"
#include "DataSource.h"
#include "Field.h"
#include "Formats.h"
#include "services/Mrv_msg.h"

#include "PacketFor.h"

#include <QtTest>

namespace {

// Values stand in the declared order of cdsDelivery's fields, so a value's place decides which
// field it fills. The row has eight values and stops before the ninth field, VRTOTVENDPV, because
// no test here reads an order value. The default time has no seconds.
QVector<QVariant> order(const QVariant& situation, const QDateTime& when = QDateTime(QDate(2026, 12, 17), QTime(9, 5)))
{
    return {situation, QStringLiteral("0000000042"), when, QStringLiteral("01"), QStringLiteral("Padaria São José Ltda"),
            QStringLiteral("Maria"), QStringLiteral("João"), QStringLiteral("Tocar a campainha\nfundos")};
}

// Seven values for the fields of cdsItens that a packet carries. The eighth field, VRUNIT, is
// calculated from the last two and is therefore not passed. The fixed quantity 2.5 is the one that
// shows as "2,500" in the decimals test.
QVector<QVariant> item(const QVariant& sale, const QVariant& client)
{
    return {QStringLiteral("001"), QStringLiteral("01002003"), QStringLiteral("123"), QStringLiteral("Pão francês"), 2.5,
            sale, client};
}

} // namespace

// Each test fills a data set of an undisplayed screen straight from a packet made for that set's
// own fields, then reads the screen's field members. A loaded packet leaves the set on its first
// row, so one-row tests read the fields without moving.
class DeliveryDataSetsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row and not just once per function, so no row sees
    // records or settings of the data sets left by the row before.
    void init() { m_screen = std::make_unique<TfrmConsDelivery>(); }
    void cleanup()
    {
        // The screen goes first, so its destructor still runs under the context it was created in.
        // Resetting the context first would leave a live screen on top of a cleared one.
        m_screen.reset();
        TContext::current().reset();
    }

    void fieldsAreDeclaredInOrder_data();
    void fieldsAreDeclaredInOrder();
    void situationText_data();
    void situationText();
    void unitValueAddsBothValues_data();
    void unitValueAddsBothValues();
    void unitValueFollowsEveryMove();
    void unitValueTextShowsTwoDecimals();
    void dateTimeTextFollowsTheLocale_data();
    void dateTimeTextFollowsTheLocale();
    void emptyPacketLeavesTheSetOpenAndEmpty();
    void catalogueHoldsItsTenEntries_data();
    void catalogueHoldsItsTenEntries();
    void dataSourcesNeverEdit();

private:
    std::unique_ptr<TfrmConsDelivery> m_screen;
};

// The three lists of a row run in parallel: index i gives one field's name, label and visibility.
// They must keep equal lengths, since the test takes its loop bound from the names alone and
// indexes the other two with it.
void DeliveryDataSetsTest::fieldsAreDeclaredInOrder_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<bool>>("visible");
    QTest::newRow("cdsDelivery") << "cdsDelivery"
        << QStringList{"IDSITUVENDPV", "NRSEQVENDAPV", "DTVENDAPV", "CDLOJA", "NMRAZSOCCLIE", "NMCONSUMIDOR", "NMOPERADOR", "DSOBSVENDAPV", "VRTOTVENDPV"}
        << QStringList{"Sit.", "Nr. Pedido", "Data/Hora", "Loja", "Cliente", "Consumidor", "Operador", "Observações", "Valor"}
        << QList<bool>{false, true, false, true, true, true, true, true, true};
    QTest::newRow("cdsItens") << "cdsItens"
        << QStringList{"NRSEQITPREV", "CDARVPROD", "CDPRODUTO", "NMPRODUTO", "QTPRODVENDPV", "VRUNITVENDPV", "VRUNITCLIEPV", "VRUNIT"}
        << QStringList{"Sequencial", "Produto", "Produto", "Nome", "Quantidade", "Valor Unitário", "VRUNITCLIEPV", "Vr. Unit"}
        << QList<bool>{false, true, false, true, true, false, false, true};
    QTest::newRow("cdsReceb") << "cdsReceb"
        << QStringList{"NRSEQUMOVI2", "IDTIPOMOVIVE2", "DTHRINCMOV2", "NMTIPORECE", "VRMOVIVEND2"}
        << QStringList{"Sequencial", "Tipo", "Data", "Recebimento", "Valor"}
        << QList<bool>{false, false, false, true, true};
}

void DeliveryDataSetsTest::fieldsAreDeclaredInOrder()
{
    QFETCH(QString, dataSet);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, labels);
    QFETCH(QList<bool>, visible);
    // The set is looked up by object name, so the name in the data row must match it exactly. The
    // check that follows leaves the test before a null result could be used.
    auto* set = m_screen->findChild<TClientDataSet*>(dataSet);
    QVERIFY(set);
    // Comparing the counts first catches an extra field, which the loop would not reach, and keeps
    // the index within Fields() when one is missing.
    QCOMPARE(set->Fields().size(), fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        const TField* field = set->Fields()[i];
        QCOMPARE(field->FieldName(), fields[i]);
        QCOMPARE(field->DisplayName(), labels[i]);
        QCOMPARE(field->Visible, visible[i]);
        // Object names join the set and the field, for example "cdsItens" and "VRUNIT" to
        // "cdsItensVRUNIT", which is also how the screen's field members are spelled.
        QCOMPARE(field->objectName(), dataSet + fields[i]);
        // A calculated field such as VRUNIT is filled by the screen and not by a table column, so
        // it is exempt from the origin check.
        if (!field->Calculated())
            QVERIFY(field->Origin.startsWith(QLatin1String("VOZUZEDED.")));
    }
    // Orders expect no provider flags, while both detail sets expect update and where together.
    // The loop below covers the calculated field as well, so it needs the same flags as its
    // neighbours.
    const TProviderFlags expected = dataSet == QLatin1String("cdsDelivery") ? TProviderFlags() : TProviderFlags(pfInUpdate) | pfInWhere;
    for (const TField* field : set->Fields())
        QCOMPARE(field->ProviderFlags, expected);
}

// The lower-case row pins that codes are matched by case: "P" gives "Pe.", "p" gives nothing.
// Unknown, empty and null codes all end in an empty text, with no fallback to the code itself.
void DeliveryDataSetsTest::situationText_data()
{
    QTest::addColumn<QVariant>("situation");
    QTest::addColumn<QString>("text");
    QTest::newRow("pending") << QVariant(QStringLiteral("P")) << "Pe.";
    QTest::newRow("concluded") << QVariant(QStringLiteral("F")) << "Co.";
    QTest::newRow("cancelled") << QVariant(QStringLiteral("C")) << "Ca.";
    QTest::newRow("lower-case") << QVariant(QStringLiteral("p")) << "";
    QTest::newRow("other code") << QVariant(QStringLiteral("X")) << "";
    QTest::newRow("empty") << QVariant(QString()) << "";
    QTest::newRow("null") << QVariant() << "";
}

void DeliveryDataSetsTest::situationText()
{
    QFETCH(QVariant, situation);
    QFETCH(QString, text);
    m_screen->cdsDelivery->SetData(packetFor(m_screen->cdsDelivery, {order(situation)}));
    QCOMPARE(m_screen->cdsDeliveryIDSITUVENDPV->DisplayText(), text);
    QCOMPARE(m_screen->cdsDeliveryIDSITUVENDPV->Text(), text);
    // Only the shown texts are translated; the stored code stays readable through AsString. For
    // "X" the two texts are empty while AsString still gives "X", so logic that needs the
    // situation must read AsString.
    QCOMPARE(m_screen->cdsDeliveryIDSITUVENDPV->AsString(), situation.toString());
}

// A null part counts as zero and does not make the sum null: 10.5 with a null client value stays
// 10.5, and two nulls give 0.0.
void DeliveryDataSetsTest::unitValueAddsBothValues_data()
{
    QTest::addColumn<QVariant>("sale");
    QTest::addColumn<QVariant>("client");
    QTest::addColumn<double>("unit");
    QTest::newRow("both") << QVariant(10.5) << QVariant(1.25) << 11.75;
    QTest::newRow("sale only") << QVariant(10.5) << QVariant() << 10.5;
    QTest::newRow("client only") << QVariant() << QVariant(1.25) << 1.25;
    QTest::newRow("neither") << QVariant() << QVariant() << 0.0;
}

void DeliveryDataSetsTest::unitValueAddsBothValues()
{
    QFETCH(QVariant, sale);
    QFETCH(QVariant, client);
    QFETCH(double, unit);
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item(sale, client)}));
    // Checked apart from the number, because a null field could also read as 0.0 and would pass
    // the "neither" row unnoticed.
    QVERIFY(!m_screen->cdsItensVRUNIT->IsNull());
    QCOMPARE(m_screen->cdsItensVRUNIT->AsFloat(), unit);
}

void DeliveryDataSetsTest::unitValueFollowsEveryMove()
{
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item(1.0, 2.0), item(QVariant(), 5.5), item(7.25, QVariant())}));
    const QList<double> expected = {3.0, 5.5, 7.25};
    // The order goes forward, back and over a row, so a value calculated once and kept would show:
    // returning from row 1 to row 0 must give 3.0 again, not 5.5. The walk has to end on row 2, as
    // the last check expects that row's 7.25.
    for (int row : {0, 1, 2, 1, 0, 2}) {
        m_screen->cdsItens->MoveTo(row);
        QCOMPARE(m_screen->cdsItensVRUNIT->AsFloat(), expected[row]);
    }
    // A row read into view for painting gets its own value; the current one comes back after.
    {
        // The view lasts as long as the braces. While it exists the field answers for row 0 (1.0 +
        // 2.0), although row 2 is still the current one.
        TDataSet::RecordView view(m_screen->cdsItens, 0);
        QCOMPARE(m_screen->cdsItensVRUNIT->AsFloat(), 3.0);
    }
    QCOMPARE(m_screen->cdsItensVRUNIT->AsFloat(), 7.25);
}

void DeliveryDataSetsTest::unitValueTextShowsTwoDecimals()
{
    // Without a fixed locale the decimal separator would depend on the machine that runs the test.
    SetUserLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_screen->cdsItens->SetData(packetFor(m_screen->cdsItens, {item(10.5, 1.25)}));
    QCOMPARE(m_screen->cdsItensVRUNIT->DisplayFormat, QStringLiteral("0,00"));
    QCOMPARE(m_screen->cdsItensVRUNIT->DisplayText(), QStringLiteral("11,75"));
    QCOMPARE(m_screen->cdsItensVRUNIT->Text(), QStringLiteral("11,75"));
    QCOMPARE(m_screen->cdsItensQTPRODVENDPV->DisplayText(), QStringLiteral("2,500"));
}

// The time part disappears at exactly midnight, so a date without a time does not read as
// "00:00:00". Other times show seconds even when they are zero, as 9:05 becoming "09:05:00" does.
void DeliveryDataSetsTest::dateTimeTextFollowsTheLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("pt_BR with time") << brazil << QDateTime(QDate(2026, 12, 17), QTime(9, 5)) << "17/12/2026 09:05:00";
    QTest::newRow("pt_BR at midnight") << brazil << QDateTime(QDate(2026, 12, 17), QTime(0, 0)) << "17/12/2026";
    QTest::newRow("en_US with time") << us << QDateTime(QDate(2026, 12, 17), QTime(21, 5, 7)) << "12/17/26 9:05:07 PM";
    QTest::newRow("en_US at midnight") << us << QDateTime(QDate(2026, 12, 17), QTime(0, 0)) << "12/17/26";
}

void DeliveryDataSetsTest::dateTimeTextFollowsTheLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    SetUserLocale(locale);
    m_screen->cdsDelivery->SetData(packetFor(m_screen->cdsDelivery, {order(QStringLiteral("P"), when)}));
    QCOMPARE(m_screen->cdsDeliveryDTVENDAPV->DisplayText(), text);
    // Unlike the situation field, this one gives the localised text through AsString too, so that
    // string changes with the user's locale.
    QCOMPARE(m_screen->cdsDeliveryDTVENDAPV->AsString(), text);
}

// A packet without rows still opens the set. Callers can thus tell an empty answer from a set that
// was never loaded, which Active() would report as closed.
void DeliveryDataSetsTest::emptyPacketLeavesTheSetOpenAndEmpty()
{
    m_screen->cdsReceb->SetData(packetFor(m_screen->cdsReceb, {}));
    QVERIFY(m_screen->cdsReceb->Active());
    QVERIFY(m_screen->cdsReceb->IsEmpty());
    QCOMPARE(m_screen->cdsReceb->State(), TDataSetState::dsBrowse);
}

void DeliveryDataSetsTest::catalogueHoldsItsTenEntries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("Excl") << "Excl" << "Confirma exclusão?";
    QTest::newRow("CdFilial_NI") << "CdFilial_NI" << "Filial deve ser informada.";
    QTest::newRow("CdFilial_NC") << "CdFilial_NC" << "Filial não cadastrada.";
    QTest::newRow("PENDENTE") << "PENDENTE" << "Pe.";
    QTest::newRow("CONCLUIDO") << "CONCLUIDO" << "Co.";
    QTest::newRow("CANCELADO") << "CANCELADO" << "Ca.";
    QTest::newRow("ENTRADA") << "ENTRADA" << "Entrada";
    QTest::newRow("SAIDA") << "SAIDA" << "Saída";
    QTest::newRow("CANCELADA") << "CANCELADA" << "Cancelada";
    QTest::newRow("CONTACLIENTE") << "CONTACLIENTE" << "Ct. Cliente";
}

void DeliveryDataSetsTest::catalogueHoldsItsTenEntries()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    // The count and the ten distinct keys work together: each data row proves one entry present,
    // and a size of ten leaves no room for an eleventh.
    QCOMPARE(m_screen->msgPadrao->Messages.size(), 10);
    // Entries are kept as key, bar, text in one string, for example "PENDENTE|Pe.". Msg() has to
    // find the text by the key part alone.
    QVERIFY(m_screen->msgPadrao->Messages.contains(key + QLatin1Char('|') + text));
    QCOMPARE(m_screen->msgPadrao->Msg(key), text);
}

void DeliveryDataSetsTest::dataSourcesNeverEdit()
{
    // Each source must be tied to its own set, since the grids and data controls reach their
    // records through it.
    QCOMPARE(m_screen->dtsPadrao->DataSet(), m_screen->cdsDelivery);
    QCOMPARE(m_screen->dtsItens->DataSet(), m_screen->cdsItens);
    QCOMPARE(m_screen->dtsReceb->DataSet(), m_screen->cdsReceb);
    for (TDataSource* source : {m_screen->dtsPadrao, m_screen->dtsItens, m_screen->dtsReceb})
        QVERIFY(!source->AutoEdit);
}

QTEST_MAIN(DeliveryDataSetsTest)
#include "tst_delivery_datasets.moc"
