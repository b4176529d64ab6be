#include "DeliveryService.h"

#include "runtime/Application.h"
#include "ClientDataSet.h"
#include "services/Consiste.h"
#include "runtime/Context.h"
#include "remote/Netconnection.h"
#include "runtime/Showavi.h"

namespace DeliveryService {

namespace {

CallObserver& observer()
{
    return TContext::current().callObserver;
}

QWidget* mainForm()
{
    TApplication* application = TApplication::instance();
    return application ? application->MainForm() : nullptr;
}

} // namespace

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
    const TShowAviScope busy(mainForm(), saFetching);
    const QStringList values = arguments();
    if (observer())
        observer()(method, values);
    const TServerObject server = connection->AppServer();
    target->SetData(CheckResultServ(server.call(method, values), true, 0));
    if (afterLoad)
        afterLoad();
}

} // namespace DeliveryService
