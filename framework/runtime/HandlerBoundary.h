#pragma once

#include "FrameworkExport.h"

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QString;
class QWidget;

namespace Fw {

/// Runs an event handler so that no exception crosses a Qt frame: an abort ends the action
/// silently (its message was already shown), any other failure is shown in an error box.
/// Returns false when the handler did not run to its end.
FW_API bool runHandler(const std::function<void()>& handler);

/// The text a failure is reported with, as runHandler words it; empty for an abort, whose
/// message was already shown.
FW_API QString failureMessage(const std::exception_ptr& failure);

namespace detail {

/// Calls a slot with the signal's arguments, or without them when it takes none. In a template
/// of its own the call that is not chosen depends on F and is never compiled; written inside a
/// lambda where F is already known, clang rightly refuses it.
template <typename F, typename... Args>
void callAsSlot(const F& f, Args&&... args)
{
    if constexpr (std::is_invocable_v<const F&, Args...>)
        f(std::forward<Args>(args)...);
    else
        f();
}

} // namespace detail

/// Wraps a callable for a Qt connection so that it runs inside the handler boundary. A callable
/// that takes none of the signal's arguments is called without them, as Qt does for slots.
template <typename F>
auto guarded(F f)
{
    return [f = std::move(f)](auto&&... args) {
        runHandler([&] { detail::callAsSlot(f, std::forward<decltype(args)>(args)...); });
    };
}

/// The window that error boxes belong to: the active window, else the application's main form.
FW_API QWidget* dialogParent();

} // namespace Fw
