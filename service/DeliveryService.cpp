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

/// How many rows of a list still arriving are shown at once: more than a grid shows on any screen.
constexpr int firstRowsShown = 100;

/// Whatever the call's outcome, no preview of its rows outlives it: a failed load leaves the
/// grids on the rows they showed before.
class PreviewEnd {
public:
    explicit PreviewEnd(TClientDataSet* target)
        : m_target(target)
    {
    }
    ~PreviewEnd() { m_target->EndPreview(); }
    PreviewEnd(const PreviewEnd&) = delete;
    PreviewEnd& operator=(const PreviewEnd&) = delete;

private:
    TClientDataSet* m_target;
};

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
          TClientDataSet* target, const std::function<void()>& afterLoad, TWhileArriving whileArriving)
{
    const TShowAviScope busy(busyOver(connection), saFetching);
    const QStringList values = arguments();
    if (observer())
        observer()(method, values);
    const TServerObject server = connection->AppServer();
    // A long list shows its first rows while the rest arrives; the set opens, and its events
    // run, only once the whole list is in.
    const TFirstRows firstRows{firstRowsShown, [target](TDataPacket rows) { target->ShowPreview(std::move(rows)); }};
    const PreviewEnd previewEnd(target);
    const bool showFirstRows = whileArriving == TWhileArriving::ShowFirstRows;
    target->SetData(CheckResultServ(server.call(method, values, whatIsFetched(method), showFirstRows ? &firstRows : nullptr), true, 0));
    if (afterLoad)
        afterLoad();
}

} // namespace DeliveryService
