/*
 * Runs the remote calls of the delivery query and loads their answers into datasets. Call is the
 * path they take: busy indicator, arguments, observer, server, check of the result, dataset. The
 * other functions give it the texts for its messages, the window to cover and the observer, which
 * is kept in the current TContext and looked up again at each call.
 */
#include "DeliveryService.h"

#include "runtime/Application.h"
#include "ClientDataSet.h"
#include "services/Consiste.h"
#include "runtime/Context.h"
#include "remote/Netconnection.h"
#include "runtime/Showavi.h"

#include <QApplication>
#include <QCoreApplication>

namespace DeliveryService {

namespace {

// Returns a reference, so setCallObserver can assign through it and Call sees the change at once.
CallObserver& observer()
{
    return TContext::current().callObserver;
}

QWidget* mainForm()
{
    TApplication* application = TApplication::instance();
    return application ? application->MainForm() : nullptr;
}

/// Where the busy indicator stands: over the window the user is waiting in, a modal dialog
/// (the filter) or else the screen that owns the connection; the host's main form only when
/// neither is there.
QWidget* busyOver(TNetConnection* connection)
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (auto* screen = qobject_cast<QWidget*>(connection->parent()); screen && screen->isVisible())
        return screen;
    // May be null, when no application object exists.
    return mainForm();
}

} // namespace

QString whatIsFetched(const QString& method)
{
    if (method == QLatin1String(getDelivery))
        return QCoreApplication::translate("DeliveryService", "os pedidos da filial");
    if (method == QLatin1String(getItens))
        return QCoreApplication::translate("DeliveryService", "os itens do pedido");
    if (method == QLatin1String(getReceb))
        return QCoreApplication::translate("DeliveryService", "os recebimentos do pedido");
    if (method == QLatin1String(getConsumidor))
        return QCoreApplication::translate("DeliveryService", "os consumidores");
    return QCoreApplication::translate("DeliveryService", "os dados pedidos");
}

QStringList unfilteredDeliveryArguments(const QString& branch)
{
    return TOrderFilter().arguments(branch);
}

void setCallObserver(CallObserver callObserver)
{
    observer() = std::move(callObserver);
}

void Call(TNetConnection* connection, const QString& method, const std::function<QStringList()>& arguments,
          TClientDataSet* target, const std::function<void()>& afterLoad)
{
    // Lives until Call returns or an exception leaves it, so the indicator covers every step
    // below, afterLoad included.
    const TShowAviScope busy(busyOver(connection), saFetching);
    const QStringList values = arguments();
    if (observer())
        observer()(method, values);
    const TServerObject server = connection->AppServer();
    // The call and the check both finish before SetData starts. If either throws, the target keeps
    // its old data and afterLoad does not run.
    target->SetData(CheckResultServ(server.call(method, values, whatIsFetched(method)), true, 0));
    if (afterLoad)
        afterLoad();
}

} // namespace DeliveryService
