/*
 * Stands between Qt's event dispatch and the handlers: runHandler turns whatever a handler throws
 * into a false result, with an error box for everything but an abort.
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
    // A modal dialog comes first, so that the error box opens above the window that is blocking
    // the others.
    if (QWidget* active = QApplication::activeModalWidget())
        return active;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return TApplication::instance() ? TApplication::instance()->MainForm() : nullptr;
}

bool runHandler(const std::function<void()>& handler)
{
    // The catch blocks only pick the text. An empty message would still be shown, because only
    // EAbort returns early.
    QString message;
    try {
        handler();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const EFrameworkError& e) {
        // The specific types must stay ahead of std::exception: bad_alloc derives from it and
        // would otherwise show its what() text.
        message = e.message();
    } catch (const std::bad_alloc&) {
        message = QCoreApplication::translate("Fw", "Memória insuficiente para concluir a operação; os dados na tela ficaram como estavam.");
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QCoreApplication::translate("Fw", "Erro inesperado.");
    }
    // Reporting runs outside the catch blocks, so a failure while showing the box cannot escape.
    try {
        TInteraction::current().showError(dialogParent(), message);
    } catch (...) {
    }
    return false;
}

} // namespace Fw
