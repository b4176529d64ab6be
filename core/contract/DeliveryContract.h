#pragma once

#include "contract/RemoteContract.h"

/// The remote data module Pdx47200.rdmConsDelivery: the one place that names its methods,
/// their arguments and the columns of their packets. The server builds its packets from these
/// columns; the client data sets that receive them declare the same fields, and a test holds
/// the two together.
namespace DeliveryContract {

namespace detail {
using Contract::Column;
using enum TFieldType;

// The period (ISO dates, both inclusive, either one empty for an open side) came later, as two
// optional trailing arguments: a six-argument call lists the whole history as before.
inline constexpr std::string_view deliveryArguments[] = {"CdFilial",          "Situacoes",         "ListaClientes",
                                                         "TodosClientes",     "ListaConsumidores", "TodosConsumidores",
                                                         "DataInicial",       "DataFinal"};
inline constexpr int deliveryOptionalArguments = 2;
inline constexpr std::string_view orderArguments[] = {"CdFilial", "NrSeqVendaPV"};
inline constexpr std::string_view consumerArguments[] = {"ListaClientes", "TodosClientes"};

inline constexpr Column deliveryColumns[] = {
    {"IDSITUVENDPV", String, 1}, {"NRSEQVENDAPV", String, 10}, {"DTVENDAPV", DateTime, 0},
    {"CDLOJA", String, 10},      {"NMRAZSOCCLIE", String, 50}, {"NMCONSUMIDOR", String, 50},
    {"NMOPERADOR", String, 40},  {"DSOBSVENDAPV", String, 2000},
};
inline constexpr Column itemColumns[] = {
    {"NRSEQITPREV", String, 3}, {"CDARVPROD", String, 20},   {"CDPRODUTO", String, 10},   {"NMPRODUTO", String, 50},
    {"QTPRODVENDPV", Float, 0}, {"VRUNITVENDPV", Float, 0}, {"VRUNITCLIEPV", Float, 0},
};
inline constexpr Column receiptColumns[] = {
    {"NRSEQUMOVI2", String, 10}, {"IDTIPOMOVIVE2", String, 1}, {"DTHRINCMOV2", DateTime, 0},
    {"NMTIPORECE", String, 40},  {"VRMOVIVEND2", Float, 0},
};
inline constexpr Column consumerColumns[] = {
    {"IDMARCADO", String, 1},     {"CHAVE", String, 42}, {"NMRAZSOCCLIE", String, 50},
    {"CDCONSUMIDOR", String, 30}, {"NMCONSUMIDOR", String, 50},
};
} // namespace detail

/// A branch's delivery orders, by situation, clients and consumers, and within a period.
inline constexpr Contract::Method getDelivery{"getDelivery", detail::deliveryArguments, detail::deliveryColumns,
                                              detail::deliveryOptionalArguments};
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
