// What the screen says about its lists beside the grids: the sort on each grid's titles, the
// count of orders and the totals of the order's items and receipts, the filter that narrows the
// order list, and the situation in full in its cell's tooltip.

#include "Cli_Pdx47200.h"

#include "ClientDataSet.h"
#include "grid/DBGrid.h"
#include "DataSource.h"
#include "grid/DBSummary.h"
#include "DeliveryService.h"
#include "Field.h"
#include "Formats.h"
#include "wire/ListText.h"
#include "services/Mrv_msg.h"
#include "forms/Panel.h"

#include <QDate>
#include <QHash>
#include <QLayout>

// Builds the text shown beside the three grids: record counts and totals under each list, the
// situation in words, and the line naming the filter in force. Handlers installed once here
// recompute each total from the rows of the dataset passed to them, so no running sums are stored.
// The wording comes from msgResumo, which the handlers, the filter line and the cancelled-query
// notes all read, so it has to be filled before any of them runs. The pages and their grids must
// exist already, because the summaries are placed in their panels. ShowFilterLine runs separately,
// whenever an order list has been loaded.
void TfrmConsDelivery::createSummaries()
{
    msgResumo = new TMessages(this);
    msgResumo->setObjectName(QStringLiteral("msgResumo"));
    // Each entry is a key, a bar and the text. Msg is asked for the key, and callers fill %1, %2
    // and so on, so a changed text must keep its placeholders.
    msgResumo->Messages = {
        QStringLiteral("PEDIDOS|Pedidos: %1"),
        QStringLiteral("PEDIDOS_SITUACOES|%1 — Pendentes %2 · Concluídos %3 · Cancelados %4"),
        QStringLiteral("PEDIDOS_VALOR|%1 — Valor: R$ %2"),
        QStringLiteral("FILTRO_PERIODO|%1 a %2"),
        QStringLiteral("FILTRO_DESDE|desde %1"),
        QStringLiteral("FILTRO_ATE|até %1"),
        QStringLiteral("TOTAL_ITENS|Quantidade total: %1    Valor total: %2"),
        QStringLiteral("TOTAL_TIPO|%1: %2"),
        QStringLiteral("SEM_TIPO|Sem tipo"),
        QStringLiteral("SIT_PENDENTE|Pendente"),
        QStringLiteral("SIT_CONCLUIDO|Concluído"),
        QStringLiteral("SIT_CANCELADO|Cancelado"),
        QStringLiteral("FILTRO|Filtro: %1"),
        QStringLiteral("FILTRO_CLIENTE|1 cliente"),
        QStringLiteral("FILTRO_CLIENTES|%1 clientes"),
        QStringLiteral("FILTRO_CONSUMIDOR|1 consumidor"),
        QStringLiteral("FILTRO_CONSUMIDORES|%1 consumidores"),
        QStringLiteral("CONSULTA_CANCELADA|Consulta cancelada."),
    };

    // Codes sort by value, names by the locale's collation.
    for (TField* code : {cdsDeliveryIDSITUVENDPV, cdsDeliveryNRSEQVENDAPV, cdsDeliveryCDLOJA, cdsItensNRSEQITPREV,
                         cdsItensCDARVPROD, cdsItensCDPRODUTO, cdsRecebNRSEQUMOVI2, cdsRecebIDTIPOMOVIVE2})
        code->IsCode = true;
    // Each grid sorts by a title's click, and the user chooses its columns from a title's menu.
    for (TDBGrid* grid : {dbgPadrao, dbgItens, dbgReceb}) {
        grid->SetSortOnTitleClick(true);
        grid->SetColumnChoice(true);
    }

    cdsDeliveryIDSITUVENDPV->OnGetHint = [this](TField* field) { return situationName(field->AsString()); };

    dbsPadrao->OnSummary = [this](TDataSet* orders) { return orderCountText(orders); };
    // This summary already exists here, unlike the two created below, so it is refreshed to show
    // the text of the handler just assigned.
    dbsPadrao->refresh();

    dbsItens = new TDBSummary(panItens);
    dbsItens->setObjectName(QStringLiteral("dbsItens"));
    dbsItens->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dbsItens->OnSummary = [this](TDataSet* items) {
        double quantity = 0;
        double value = 0;
        // The fields read belong to cdsItens and follow the record being visited. Rows of 2 at
        // 3.50 and 1.5 at 10.00 give quantity 3.5 and value 22.00.
        items->ForEachRecord([&] {
            quantity += cdsItensQTPRODVENDPV->AsFloat();
            value += cdsItensQTPRODVENDPV->AsFloat() * cdsItensVRUNIT->AsFloat();
        });
        // In the formats of the grid's cells above them, so that a total reads as its rows do.
        return msgResumo->Msg(QStringLiteral("TOTAL_ITENS"))
            .arg(FormatFloat(QStringLiteral("##0.000"), quantity), FormatFloat(QStringLiteral("###0.00"), value));
    };
    dbsItens->SetDataSource(dtsItens);
    // The panel's vertical layout already holds the scroll box, so the summary lands below the
    // grid and stays put while the rows scroll.
    panItens->layout()->addWidget(dbsItens);

    dbsReceb = new TDBSummary(panReceb);
    dbsReceb->setObjectName(QStringLiteral("dbsReceb"));
    dbsReceb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Money in, money out, cancellations and the client's account are different kinds: one
    // total per receipt type, in the types' order, any other code after them as it comes.
    dbsReceb->OnSummary = [this](TDataSet* receipts) {
        // This list fixes the order of the totals; the hash beside it has no order of its own.
        // Rows T 10, X 5, E 20, E 30 come out as E 50, T 10, X 5.
        QStringList types{QStringLiteral("E"), QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("T")};
        QHash<QString, double> totals;
        receipts->ForEachRecord([&] {
            const QString type = cdsRecebIDTIPOMOVIVE2->AsString();
            if (!types.contains(type))
                types.append(type);
            totals[type] += cdsRecebVRMOVIVEND2->AsFloat();
        });
        QStringList parts;
        for (const QString& type : std::as_const(types)) {
            // A type without rows is left out, while one whose receipts add up to zero is still
            // shown, since presence is tested and not the amount.
            if (!totals.contains(type))
                continue;
            const QString name = type.isEmpty() ? msgResumo->Msg(QStringLiteral("SEM_TIPO")) : receiptTypeText(type);
            parts.append(msgResumo->Msg(QStringLiteral("TOTAL_TIPO")).arg(name, FormatFloat(QStringLiteral("###0.00"), totals.value(type))));
        }
        return parts.join(QStringLiteral("    "));
    };
    dbsReceb->SetDataSource(dtsReceb);
    panReceb->layout()->addWidget(dbsReceb);
}

QString TfrmConsDelivery::situationName(const QString& code) const
{
    if (code == QLatin1String("P"))
        return msgResumo->Msg(QStringLiteral("SIT_PENDENTE"));
    if (code == QLatin1String("F"))
        return msgResumo->Msg(QStringLiteral("SIT_CONCLUIDO"));
    if (code == QLatin1String("C"))
        return msgResumo->Msg(QStringLiteral("SIT_CANCELADO"));
    // An unknown or empty code has no name, so its cell gets an empty hint.
    return QString();
}

QString TfrmConsDelivery::periodText(const QDate& from, const QDate& to) const
{
    // As the filter dialog takes the days.
    const QString first = from.toString(QStringLiteral("dd/MM/yyyy"));
    // An invalid date formats as an empty string, so both ends can be formatted before it is known
    // which of them is set.
    const QString last = to.toString(QStringLiteral("dd/MM/yyyy"));
    // A period of a single day is written as that day alone, not as a range.
    if (from.isValid() && to.isValid())
        return from == to ? first : msgResumo->Msg(QStringLiteral("FILTRO_PERIODO")).arg(first, last);
    if (from.isValid())
        return msgResumo->Msg(QStringLiteral("FILTRO_DESDE")).arg(first);
    if (to.isValid())
        return msgResumo->Msg(QStringLiteral("FILTRO_ATE")).arg(last);
    return QString();
}

QString TfrmConsDelivery::orderCountText(TDataSet* orders) const
{
    int pending = 0, concluded = 0, cancelled = 0;
    double value = 0;
    // The value adds up every order, cancelled ones included. An order with another situation code
    // counts in the total and the value but in none of the three situations, which may then add up
    // to less than the total.
    orders->ForEachRecord([&] {
        value += cdsDeliveryVRTOTVENDPV->AsFloat();
        const QString code = cdsDeliveryIDSITUVENDPV->AsString();
        if (code == QLatin1String("P"))
            ++pending;
        else if (code == QLatin1String("F"))
            ++concluded;
        else if (code == QLatin1String("C"))
            ++cancelled;
    });
    const auto number = [](int n) { return FormatFloat(QStringLiteral("#,##0"), n); };
    const QString count = msgResumo->Msg(QStringLiteral("PEDIDOS")).arg(number(orders->RecordCount()));
    // An empty list shows just its count, without a row of zeros.
    if (orders->IsEmpty())
        return count;
    const QString situations = msgResumo->Msg(QStringLiteral("PEDIDOS_SITUACOES"))
                                   .arg(count, number(pending), number(concluded), number(cancelled));
    return msgResumo->Msg(QStringLiteral("PEDIDOS_VALOR")).arg(situations, FormatFloat(QLatin1String(moneyFormat), value));
}

void TfrmConsDelivery::ShowFilterLine(const DeliveryService::TOrderFilter& filter)
{
    const QString& situations = filter.situations;
    const QString& clientList = filter.clients;
    const QString& consumerList = filter.consumers;
    // The match is on the exact text, letters in this order; any other value has its situations
    // spelled out one by one.
    const bool allSituations = situations == QLatin1String("PFC");
    if (allSituations && clientList.isEmpty() && consumerList.isEmpty() && !filter.hasPeriod()) {
        ShowActiveFilter(QString()); // the confirmed filter narrows nothing
        return;
    }
    // Only what narrows the list is named, so that the line fits beside the count.
    QStringList parts;
    if (filter.hasPeriod())
        parts.append(periodText(filter.from, filter.to));
    if (!allSituations) {
        QStringList names;
        for (const QChar code : situations)
            names.append(situationName(code));
        parts.append(names.join(QStringLiteral(", ")));
    }
    const auto count = [this](const QString& list, const char* one, const char* many) {
        // A list text that can't be parsed counts as one entry, the text itself, so the line still
        // says that the list is narrowed.
        const qsizetype chosen = Wire::parseListText(list).value_or(QStringList{list}).size();
        return chosen == 1 ? msgResumo->Msg(QLatin1String(one)) : msgResumo->Msg(QLatin1String(many)).arg(chosen);
    };
    if (!clientList.isEmpty())
        parts.append(count(clientList, "FILTRO_CLIENTE", "FILTRO_CLIENTES"));
    if (!consumerList.isEmpty())
        parts.append(count(consumerList, "FILTRO_CONSUMIDOR", "FILTRO_CONSUMIDORES"));
    // Situations PF with two clients and no period read "Filtro: Pendente, Concluído; 2 clientes":
    // commas within a part, semicolons between parts.
    ShowActiveFilter(msgResumo->Msg(QStringLiteral("FILTRO")).arg(parts.join(QStringLiteral("; "))));
}
