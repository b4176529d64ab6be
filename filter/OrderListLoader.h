#pragma once

#include "PackageExport.h"

class TNetConnection;
namespace DeliveryService {
struct TOrderFilter;
}

/// What the filter dialog needs of the screen whose order list it narrows: the connection its
/// consumer picker calls through, and the load of a confirmed filter. The screen hands itself
/// over at each opening, so the dialog knows no screen and the screen alone includes the other.
class PKG_API TOrderListLoader {
public:
    virtual ~TOrderListLoader() = default;

    /// The screen's connection to the application server.
    virtual TNetConnection* DeliveryConnection() const = 0;
    /// Loads the selected branch's orders that the filter lets through as the screen's list,
    /// with its pages, menus and focus in line; a failure leaves the list as it was.
    virtual void LoadFilteredOrders(const DeliveryService::TOrderFilter& filter) = 0;

protected:
    TOrderListLoader() = default;
    TOrderListLoader(const TOrderListLoader&) = default;
    TOrderListLoader& operator=(const TOrderListLoader&) = default;
};
