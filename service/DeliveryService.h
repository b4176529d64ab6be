#pragma once

#include "runtime/Context.h"
#include "contract/DeliveryContract.h"
#include "PackageExport.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class TClientDataSet;
class TNetConnection;

/// The remote data module that answers every delivery call, and its methods.
namespace DeliveryService {

// The contract's texts are literals, so their data end in a NUL and read as C strings.
inline constexpr const char* ServerName = DeliveryContract::module.name.data();
inline constexpr const char* getDelivery = DeliveryContract::getDelivery.name.data();
inline constexpr const char* getItens = DeliveryContract::getItens.name.data();
inline constexpr const char* getReceb = DeliveryContract::getReceb.name.data();
inline constexpr const char* getConsumidor = DeliveryContract::getConsumidor.name.data();

/// What narrows a branch's order list, as getDelivery takes it: the situation set, the client
/// and consumer choices and the period (days, both inclusive; a null day leaves that end open).
/// The default is the unfiltered list: every situation, client and consumer, the whole history.
/// The screen always asks for each order's value (ComValores "S"), so it sends all nine
/// arguments, the period's two empty when there is none.
struct TOrderFilter {
    QString situations = QStringLiteral("PFC");
    QString clients;
    QString allClients = QStringLiteral("T");
    QString consumers;
    QString allConsumers = QStringLiteral("T");
    QDate from;
    QDate to;

    bool hasPeriod() const { return from.isValid() || to.isValid(); }

    /// getDelivery's arguments for the branch, the orders' values asked for.
    QStringList arguments(const QString& branch) const
    {
        return {branch, situations, clients, allClients, consumers, allConsumers,
                from.toString(Qt::ISODate), to.toString(Qt::ISODate), QStringLiteral("S")};
    }
};

/// What a method fetches, in the user's words ("os itens do pedido"), for its messages.
PKG_API QString whatIsFetched(const QString& method);

/// The unfiltered order list as the screen asks for it: every situation, every client, every
/// consumer, the whole history, with the orders' values.
PKG_API QStringList unfilteredDeliveryArguments(const QString& branch);

/// What the grids of the target show while a long list arrives: its first rows at once (the
/// user waits for the list), or the rows they showed before until the whole list is in (a
/// reload that keeps the user's place and sort).
enum class TWhileArriving { ShowFirstRows, KeepShownRows };

/// One remote call, as every call of the screen and the dialog runs it: the busy indicator
/// (kind 6) over the window the user waits in (the dialog, else the screen), the arguments read, the server object taken anew, the
/// method called, its result checked and loaded whole into the target, `afterLoad` (if any),
/// and the indicator hidden. On any failure the indicator is hidden and the failure goes on.
PKG_API void Call(TNetConnection* connection, const QString& method, const std::function<QStringList()>& arguments,
                  TClientDataSet* target, const std::function<void()>& afterLoad = {},
                  TWhileArriving whileArriving = TWhileArriving::ShowFirstRows);

/// Tests and tools watch the calls made: method and arguments, before each call goes out.
using CallObserver = TCallObserver;
PKG_API void setCallObserver(CallObserver observer);

} // namespace DeliveryService
