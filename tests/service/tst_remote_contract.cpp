// The client data sets that receive the delivery module's packets declare exactly the columns
// that the contract gives those packets, in its order: a column the contract gains or loses, or
// one the screen forgets, fails here instead of on a screen at run time.

#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "contract/DeliveryContract.h"
#include "Field.h"
#include "wire/PacketCodec.h"

#include <QtTest>

#include <functional>

namespace {

QString described(const QString& name, TFieldType type, int size)
{
    return QStringLiteral("%1 %2 %3").arg(name, QLatin1String(Wire::typeName(type))).arg(size);
}

/// The data fields a data set declares; calculated fields never travel.
QStringList declaredFields(TDataSet* dataSet)
{
    QStringList fields;
    for (const TField* field : dataSet->Fields()) {
        if (!field->Calculated())
            fields.append(described(field->FieldName(), field->DataType(), field->Size()));
    }
    return fields;
}

QStringList contractColumns(const Contract::Method& method)
{
    QStringList columns;
    for (const TPacketField& field : Contract::packetFields(method))
        columns.append(described(field.name, field.type, field.size));
    return columns;
}

using DataSetOf = std::function<TClientDataSet*(TfrmConsDelivery*, TfrmFiltConsDelivery*)>;

} // namespace

Q_DECLARE_METATYPE(const Contract::Method*)
Q_DECLARE_METATYPE(DataSetOf)

class RemoteContractTest : public QObject {
    Q_OBJECT

private slots:
    void clientDataSetsDeclareTheirMethodsColumns_data();
    void clientDataSetsDeclareTheirMethodsColumns();
    void everyMethodHasItsClientDataSet();
};

void RemoteContractTest::clientDataSetsDeclareTheirMethodsColumns_data()
{
    QTest::addColumn<const Contract::Method*>("method");
    QTest::addColumn<DataSetOf>("dataSetOf");
    QTest::newRow("cdsDelivery") << &DeliveryContract::getDelivery
                                 << DataSetOf([](TfrmConsDelivery* screen, TfrmFiltConsDelivery*) { return screen->cdsDelivery; });
    QTest::newRow("cdsItens") << &DeliveryContract::getItens
                              << DataSetOf([](TfrmConsDelivery* screen, TfrmFiltConsDelivery*) { return screen->cdsItens; });
    QTest::newRow("cdsReceb") << &DeliveryContract::getReceb
                              << DataSetOf([](TfrmConsDelivery* screen, TfrmFiltConsDelivery*) { return screen->cdsReceb; });
    QTest::newRow("cdsConsumidor") << &DeliveryContract::getConsumidor
                                   << DataSetOf([](TfrmConsDelivery*, TfrmFiltConsDelivery* dialog) { return dialog->cdsConsumidor; });
}

void RemoteContractTest::clientDataSetsDeclareTheirMethodsColumns()
{
    QFETCH(const Contract::Method*, method);
    QFETCH(DataSetOf, dataSetOf);
    TfrmConsDelivery screen;
    TfrmFiltConsDelivery dialog;
    QCOMPARE(declaredFields(dataSetOf(&screen, &dialog)), contractColumns(*method));
}

void RemoteContractTest::everyMethodHasItsClientDataSet()
{
    // The table above covers the module: a method added to the contract needs its row there.
    QCOMPARE(Contract::methodNames(DeliveryContract::module),
             (QStringList{"getDelivery", "getItens", "getReceb", "getConsumidor"}));
}

QTEST_MAIN(RemoteContractTest)
#include "tst_remote_contract.moc"
