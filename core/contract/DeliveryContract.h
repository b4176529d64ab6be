#pragma once

#include "contract/RemoteContract.h"

/// The remote data module Pdx47200.rdmConsDelivery: the one place that names its methods,
/// their arguments and the columns of their packets. The server builds its packets from these
/// columns; the client data sets that receive them declare the same fields, and a test holds
/// the two together.
namespace DeliveryContract {

/// The arguments, each with the most characters it takes. Codes and keys are as long as the
/// columns that hold them: a branch's code (FILIAL.CDFILIAL), an order's number, a client's
/// code (CLIENTE.CDCLIENTE), a consumer's key CHAVE (client code, '-', consumer code).
namespace argument {
using Contract::Argument;
using enum Contract::Presence;
inline constexpr int orderNumberLength = 10;
inline constexpr int consumerKeyLength = 42;

inline constexpr Argument CdFilial{"CdFilial", 4};
inline constexpr Argument Situacoes{"Situacoes", 3};
inline constexpr Argument ListaClientes{"ListaClientes", 21, Required, true};
inline constexpr Argument TodosClientes{"TodosClientes", 1};
inline constexpr Argument ListaConsumidores{"ListaConsumidores", consumerKeyLength, Required, true};
inline constexpr Argument TodosConsumidores{"TodosConsumidores", 1};
// The period (ISO dates, both inclusive, either one empty for an open side) came later, as two
// optional trailing arguments sent together: a six-argument call lists the whole history.
inline constexpr Argument DataInicial{"DataInicial", 10, OptionalWithNext};
inline constexpr Argument DataFinal{"DataFinal", 10, Optional};
// Later still: "S" asks for each order's value as a trailing column, "N" (or leaving it out)
// for the packet as it always was.
inline constexpr Argument ComValores{"ComValores", 1, Optional};
inline constexpr Argument NrSeqVendaPV{"NrSeqVendaPV", orderNumberLength};
} // namespace argument

namespace detail {
using Contract::Column;
using enum TFieldType;
using namespace argument;

inline constexpr Contract::Argument deliveryArguments[] = {CdFilial,          Situacoes,         ListaClientes,
                                                           TodosClientes,     ListaConsumidores, TodosConsumidores,
                                                           DataInicial,       DataFinal,         ComValores};
inline constexpr Contract::Argument orderArguments[] = {CdFilial, NrSeqVendaPV};
inline constexpr Contract::Argument consumerArguments[] = {ListaClientes, TodosClientes};

inline constexpr Column deliveryColumns[] = {
    {"IDSITUVENDPV", String, 1}, {"NRSEQVENDAPV", String, orderNumberLength}, {"DTVENDAPV", DateTime, 0},
    {"CDLOJA", String, 10},      {"NMRAZSOCCLIE", String, 50}, {"NMCONSUMIDOR", String, 50},
    {"NMOPERADOR", String, 40},  {"DSOBSVENDAPV", String, 2000},
    // Asked for with ComValores "S": the order's value as its items total it, the quantity
    // times the unit value plus the client's unit value, nulls as zero.
    {"VRTOTVENDPV", Float, 0},
};
inline constexpr int deliveryAskedColumns = 1;
inline constexpr Column itemColumns[] = {
    {"NRSEQITPREV", String, 3}, {"CDARVPROD", String, 20},   {"CDPRODUTO", String, 10},   {"NMPRODUTO", String, 50},
    {"QTPRODVENDPV", Float, 0}, {"VRUNITVENDPV", Float, 0}, {"VRUNITCLIEPV", Float, 0},
};
inline constexpr Column receiptColumns[] = {
    {"NRSEQUMOVI2", String, 10}, {"IDTIPOMOVIVE2", String, 1}, {"DTHRINCMOV2", DateTime, 0},
    {"NMTIPORECE", String, 40},  {"VRMOVIVEND2", Float, 0},
};
inline constexpr Column consumerColumns[] = {
    {"IDMARCADO", String, 1},     {"CHAVE", String, consumerKeyLength}, {"NMRAZSOCCLIE", String, 50},
    {"CDCONSUMIDOR", String, 30}, {"NMCONSUMIDOR", String, 50},
};
} // namespace detail

/// A branch's delivery orders, by situation, clients and consumers, within a period, with their
/// values when asked.
inline constexpr Contract::Method getDelivery{"getDelivery", detail::deliveryArguments, detail::deliveryColumns,
                                              detail::deliveryAskedColumns};
/// The items of one order.
inline constexpr Contract::Method getItens{"getItens", detail::orderArguments, detail::itemColumns};
/// The receipts of one order.
inline constexpr Contract::Method getReceb{"getReceb", detail::orderArguments, detail::receiptColumns};
/// The consumers of the chosen clients, or of all.
inline constexpr Contract::Method getConsumidor{"getConsumidor", detail::consumerArguments, detail::consumerColumns};

namespace detail {
inline constexpr Contract::Method methods[] = {getDelivery, getItens, getReceb, getConsumidor};
}

inline constexpr Contract::Module module{"Pdx47200.rdmConsDelivery", detail::methods};

} // namespace DeliveryContract
