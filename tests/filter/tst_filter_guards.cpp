// Where the filter dialog guards the user against a fault its plain design would have, driven with
// the keyboard against a real application server: a store that cannot be written, a damaged saved
// list, a reset closed unconfirmed, consumers left behind by the client list.

#include "BranchPanel.h"
#include "controls/BtnPesquisa.h"
#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "CloseScreen.h"
#include "DataSet.h"
#include "DeliveryHarness.h"
#include "FilterScreen.h"
#include "Field.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

class FilterGuardsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savingToAStoreThatCannotBeWrittenSaysSo_data();
    void savingToAStoreThatCannotBeWrittenSaysSo();
    void damagedSavedListIsRefusedWhenLoaded_data();
    void damagedSavedListIsRefusedWhenLoaded();
    void argumentsTheServerRefusesAreToldInItsWords();
    void resetClosedUnconfirmedReopensOnTheDefaults();
    void consumersOfClientsLeftOutAreDropped_data();
    void consumersOfClientsLeftOutAreDropped();
    void consumerPickerAsksForTheClientsFirst();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    /// A key pressed where the focus is, as the keyboard sends it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    /// "Lista" of a group chosen with its access key, the focus left on it (where F2 opens the
    /// group's picker). An access key presses its button after showing it pressed a moment.
    static void chooseClientList(TfrmFiltConsDelivery* dialog);
    static void chooseConsumerList(TfrmFiltConsDelivery* dialog);
    /// Writes the dialog's saved options into the settings file as a hand or a cut-off write
    /// leaves them: the raw INI line after "frmFiltConsDelivery=".
    void storeRawOptions(const QByteArray& line);
    /// Answers the client picker with these codes, the consumer picker with the keys that
    /// `consumers` chooses from the rows offered.
    void answerPickers(const QStringList& clients,
                       const std::function<QStringList(TDataSet*)>& consumers = {});

    std::unique_ptr<DeliveryHarness> m_harness;
    QTemporaryDir m_files;
};

void FilterGuardsTest::init()
{
    openScreenOnFirstBranch(m_harness);
}

void FilterGuardsTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

void FilterGuardsTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

void FilterGuardsTest::chooseClientList(TfrmFiltConsDelivery* dialog)
{
    press(Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(dialog->rbtClieLista->isChecked() && dialog->btpCliente->isEnabled());
    QTRY_VERIFY(dialog->rbtClieLista->hasFocus());
}

void FilterGuardsTest::chooseConsumerList(TfrmFiltConsDelivery* dialog)
{
    press(Qt::Key_I, Qt::AltModifier);
    QTRY_VERIFY(dialog->rbtConsLista->isChecked() && dialog->btpConsumidor->isEnabled());
    QTRY_VERIFY(dialog->rbtConsLista->hasFocus());
}

void FilterGuardsTest::storeRawOptions(const QByteArray& line)
{
    QFile file(TSettings::filePath());
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n[filters]\nfrmFiltConsDelivery=" + line + "\n");
}

void FilterGuardsTest::answerPickers(const QStringList& clients, const std::function<QStringList(TDataSet*)>& consumers)
{
    m_harness->person().onPickList = [clients, consumers](TDataSet* rows, const QString& keyField, const QString&,
                                                          const QStringList&) -> std::optional<QStringList> {
        if (keyField == QLatin1String("CDCLIENTE"))
            return clients;
        if (consumers)
            return consumers(rows);
        return std::nullopt;
    };
}

namespace {

/// The consumer keys among the rows offered whose client is one of these, in the order offered.
QStringList consumerKeysOf(TDataSet* rows, const QStringList& clients)
{
    QStringList keys;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        TDataSet::RecordView view(rows, row);
        const QString key = rows->FieldByName(QStringLiteral("CHAVE"))->AsString();
        if (clients.contains(key.section(QLatin1Char('-'), 0, 0)))
            keys.append(key);
    }
    return keys;
}

QString quoted(const QStringList& values)
{
    QStringList each;
    for (const QString& value : values)
        each.append(QLatin1Char('\'') + value + QLatin1Char('\''));
    return each.join(QLatin1Char(','));
}

} // namespace

void FilterGuardsTest::savingToAStoreThatCannotBeWrittenSaysSo_data()
{
    // We run as root, for whom a read-only file is still writable: the store is made
    // unwritable by what stands at its path instead.
    QTest::addColumn<QString>("store");
    QTest::newRow("a folder where the file should be") << "folder.ini";
    QTest::newRow("a file where its folder should be") << "plain-file/retaguarda.ini";
}

void FilterGuardsTest::savingToAStoreThatCannotBeWrittenSaysSo()
{
    QFETCH(QString, store);
    QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("folder.ini")));
    QFile plain(m_files.filePath(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString writable = TSettings::filePath();
    const QString unwritable = m_files.filePath(store);
    answerPickers({QStringLiteral("000003")});
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        chooseClientList(dialog);
        press(TBtnPesquisa::LookUpKey);
        QCOMPARE(stCliente, QStringLiteral("'000003'"));
        press(Qt::Key_C, Qt::AltModifier); // Concluído off
        QTRY_VERIFY(!dialog->chbConcluido->isChecked());
        TSettings::setFilePath(unwritable);
        press(Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(m_harness->person().errors,
                 QStringList{QStringLiteral("Não foi possível salvar as opções: o arquivo de configurações %1 não pode ser gravado.")
                                 .arg(QDir::toNativeSeparators(unwritable))});
        // The dialog is as the user left it, and a save to a store that takes it goes through.
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->rbtClieLista->isChecked() && dialog->btpCliente->isEnabled());
        QVERIFY(!dialog->chbConcluido->isChecked());
        QCOMPARE(stCliente, QStringLiteral("'000003'"));
        QCOMPARE(dialog->lblQtCliente->text(), QStringLiteral("1 escolhido"));
        TSettings::setFilePath(writable);
        press(Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(TSettings::filterOptions(QStringLiteral("frmFiltConsDelivery")).contains(QStringLiteral("stCliente='000003'")));
        QCOMPARE(m_harness->person().errors.size(), 1);
        press(Qt::Key_Escape);
    });
}

void FilterGuardsTest::damagedSavedListIsRefusedWhenLoaded_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("message");
    const QString clients = QStringLiteral("As opções salvas não foram carregadas: a lista de clientes guardada nelas está "
                                           "danificada. Escolha os clientes e salve as opções de novo.");
    const QString consumers = QStringLiteral("As opções salvas não foram carregadas: a lista de consumidores guardada nelas está "
                                             "danificada. Escolha os consumidores e salve as opções de novo.");
    // An unterminated double quote runs the client list into the entries after it.
    QTest::newRow("quote left open before the client list")
        << QByteArray(R"(chbConcluido=S, "stCliente='000001','000002', stConsumidor='000001-0001')") << clients;
    QTest::newRow("client list without its closing quote")
        << QByteArray(R"(chbConcluido=S, stCliente='000001, stConsumidor='000001-0001')") << clients;
    QTest::newRow("consumer list without its closing quote")
        << QByteArray(R"(chbConcluido=S, stCliente='000001', stConsumidor='000001-0001)") << consumers;
}

void FilterGuardsTest::damagedSavedListIsRefusedWhenLoaded()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, message);
    storeRawOptions(stored);
    answerPickers({QStringLiteral("000004")});
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        chooseClientList(dialog);
        press(TBtnPesquisa::LookUpKey);
        press(Qt::Key_C, Qt::AltModifier); // Concluído off: the load would tick it again
        QTRY_VERIFY(!dialog->chbConcluido->isChecked());
        press(Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(m_harness->person().errors, QStringList{message});
        // Nothing of the options was applied.
        QVERIFY(!dialog->chbConcluido->isChecked());
        QCOMPARE(stCliente, QStringLiteral("'000004'"));
        QVERIFY(stConsumidor.isEmpty());
        QCOMPARE(dialog->lblQtCliente->text(), QStringLiteral("1 escolhido"));
        // The list the user picked is what the confirm sends, and the server takes it.
        m_harness->person().errors.clear();
        press(Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    });
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PC", "'000004'", "", "", "T", "", "", "S"}}}));
}

void FilterGuardsTest::argumentsTheServerRefusesAreToldInItsWords()
{
    // A list that reads, with a code longer than any client's: the server refuses it and says why.
    const QString tooLong(22, QLatin1Char('9'));
    storeRawOptions("rbtClieLista=S, stCliente='" + tooLong.toLatin1() + "'");
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        press(Qt::Key_R, Qt::AltModifier);
        QTRY_VERIFY(dialog->rbtClieLista->isChecked());
        QCOMPARE(m_harness->person().errors, QStringList());
        press(Qt::Key_Return);
        QCOMPARE(m_harness->person().errors.size(), 1);
        QVERIFY(dialog->isVisible());
        press(Qt::Key_Escape);
    });
    QCOMPARE(m_harness->person().errors,
             QStringList{QStringLiteral("Não foi possível buscar os pedidos da filial: o servidor de aplicação recusou a consulta "
                                        "(código -32602). ListaClientes tem um valor com mais de 21 caracteres (\"%1\").")
                             .arg(tooLong)});
}

void FilterGuardsTest::resetClosedUnconfirmedReopensOnTheDefaults()
{
    answerPickers({QStringLiteral("000002")});
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        chooseClientList(dialog);
        press(TBtnPesquisa::LookUpKey);
        press(Qt::Key_P, Qt::AltModifier); // Pendente off
        QTRY_VERIFY(!dialog->chbPendente->isChecked());
        press(Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    });
    QVERIFY(Situacao.boClieLista);
    loadBranchInActiveWindow(QStringLiteral("0001")); // a branch change: the next opening resets
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QVERIFY(dialog->rbtClieTodos->isChecked());
        press(Qt::Key_Escape); // closed without confirming
    });
    m_harness->takeCalls();
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        // The defaults the screen's list stands on, not the confirm before the branch change.
        QVERIFY(dialog->rbtClieTodos->isChecked() && !dialog->btpCliente->isEnabled());
        QVERIFY(dialog->rbtConsTodos->isChecked() && !dialog->btpConsumidor->isEnabled());
        QVERIFY(dialog->chbPendente->isChecked() && dialog->chbConcluido->isChecked() && dialog->chbCancelado->isChecked());
        QVERIFY(stCliente.isEmpty());
        press(Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    });
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "S"}}}));
}

void FilterGuardsTest::consumersOfClientsLeftOutAreDropped_data()
{
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("consumersLeft");
    QTest::newRow("one of the two clients kept") << QStringList{QStringLiteral("000001")} << true;
    QTest::newRow("neither client kept") << QStringList{QStringLiteral("000005")} << false;
}

void FilterGuardsTest::consumersOfClientsLeftOutAreDropped()
{
    QFETCH(QStringList, kept);
    QFETCH(bool, consumersLeft);
    const QStringList both{QStringLiteral("000001"), QStringLiteral("000002")};
    QStringList chosen;
    answerPickers(both, [&](TDataSet* rows) {
        chosen = consumerKeysOf(rows, both);
        return chosen;
    });
    QStringList stayed;
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        chooseClientList(dialog);
        press(TBtnPesquisa::LookUpKey);
        chooseConsumerList(dialog);
        press(TBtnPesquisa::LookUpKey);
        QVERIFY(!consumerKeysOf(dialog->cdsConsumidor, {both[0]}).isEmpty());
        QVERIFY(!consumerKeysOf(dialog->cdsConsumidor, {both[1]}).isEmpty());
        QCOMPARE(stConsumidor, quoted(chosen));
        QCOMPARE(dialog->lblQtConsumidor->text(), QStringLiteral("%1 escolhidos").arg(chosen.size()));

        // The clients change: the consumers of the clients left out go with them.
        answerPickers(kept);
        chooseClientList(dialog);
        press(TBtnPesquisa::LookUpKey);
        for (const QString& key : chosen) {
            if (kept.contains(key.section(QLatin1Char('-'), 0, 0)))
                stayed.append(key);
        }
        QCOMPARE(stConsumidor, quoted(stayed));
        const int dropped = int(chosen.size() - stayed.size());
        const QString droppedText = dropped == 1 ? QStringLiteral("1 retirado") : QStringLiteral("%1 retirados").arg(dropped);
        const QString left = stayed.size() == 1 ? QStringLiteral("1 escolhido") : QStringLiteral("%1 escolhidos").arg(stayed.size());
        QCOMPARE(dialog->lblQtConsumidor->text(), droppedText);
        QVERIFY(dialog->lblQtConsumidor->toolTip().contains(QStringLiteral("saíram da lista de clientes")));
        QVERIFY(dialog->lblQtConsumidor->toolTip().endsWith(
            consumersLeft ? QStringLiteral("Ficaram: %1.").arg(left) : QStringLiteral("Nenhum consumidor ficou escolhido.")));
        press(Qt::Key_Return);
        if (!consumersLeft) {
            // Nothing is left to narrow by: the user is told, not shown an empty list.
            QCOMPARE(m_harness->person().errors, QStringList{QStringLiteral("Consumidor deve ser informado.")});
            QVERIFY(dialog->isVisible());
            press(Qt::Key_Escape);
        }
    });
    if (consumersLeft) {
        QCOMPARE(m_harness->person().errors, QStringList());
        QCOMPARE(m_harness->calls.last(),
                 (RecordedCall{"getDelivery", {"0001", "PFC", quoted(kept), "", quoted(stayed), "", "", "", "S"}}));
    }
}

void FilterGuardsTest::consumerPickerAsksForTheClientsFirst()
{
    bool consumersOffered = false;
    answerPickers({QStringLiteral("000003")}, [&](TDataSet* rows) {
        consumersOffered = true;
        return consumerKeysOf(rows, {QStringLiteral("000003")});
    });
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        chooseClientList(dialog);
        chooseConsumerList(dialog);
        press(TBtnPesquisa::LookUpKey);
        QCOMPARE(m_harness->person().errors,
                 QStringList{QStringLiteral("Escolha primeiro os clientes: os consumidores listados são os dos clientes escolhidos.")});
        QVERIFY(!consumersOffered);
        QVERIFY(m_harness->calls.isEmpty()); // the server is not asked for consumers of no client
        // The focus waits on the client picker: Enter opens it, and then the consumers come.
        QTRY_VERIFY(dialog->btpCliente->hasFocus());
        press(Qt::Key_Return);
        QCOMPARE(stCliente, QStringLiteral("'000003'"));
        chooseConsumerList(dialog);
        press(TBtnPesquisa::LookUpKey);
        QVERIFY(consumersOffered);
        QVERIFY(!stConsumidor.isEmpty());
        press(Qt::Key_Escape);
    });
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getConsumidor", {"'000003'", "N"}}}));
    QCOMPARE(m_harness->person().errors.size(), 1);
}

QTEST_MAIN(FilterGuardsTest)
#include "tst_filter_guards.moc"
