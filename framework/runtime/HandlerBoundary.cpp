/*
 * Stops exceptions at the edge of an event handler: a failure other than an abort is turned into
 * text by its type, and the current interaction shows that text over the window in use.
 */
#include "runtime/HandlerBoundary.h"

#include "runtime/Application.h"
#include "Errors.h"
#include "runtime/Interaction.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <new>

namespace Fw {

QWidget* dialogParent()
{
    // A modal dialog comes first, since it holds the input while it is open.
    if (QWidget* active = QApplication::activeModalWidget())
        return active;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return TApplication::instance() ? TApplication::instance()->MainForm() : nullptr;
}

QString failureMessage(const std::exception_ptr& failure)
{
    try {
        // Rethrowing lets the catch clauses sort the failure by type; the first match wins, so
        // std::bad_alloc must stand before its base std::exception.
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return QString();
    } catch (const EFrameworkError& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return QCoreApplication::translate("Fw", "Memória insuficiente para concluir a operação; os dados na tela ficaram como estavam.");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QCoreApplication::translate("Fw", "Erro inesperado.");
    }
}

bool runHandler(const std::function<void()>& handler)
{
    std::exception_ptr failure;
    try {
        handler();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (...) {
        // The pointer keeps the exception alive after this catch block ends, for the report below.
        failure = std::current_exception();
    }
    const QString message = failureMessage(failure);
    // Reporting runs outside the catch blocks, so a failure while showing the box cannot escape.
    try {
        TInteraction::current().showError(dialogParent(), message);
    } catch (...) {
    }
    return false;
}

} // namespace Fw
